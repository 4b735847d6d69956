/* Compresses a file in both formats, restores it and checks that the bytes came back.
 *
 *   roundtrip FILE
 *
 * Shows the one-shot calls with a compress bound, the header reader, and contexts reused for
 * several runs. Exit code 0 when both round trips hold. */
#include <vornic.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Reads a whole file into memory; NULL on failure. */
static unsigned char* read_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return NULL;
    unsigned char* data = NULL;
    size_t used = 0, room = 0;
    int ok = 1;
    for (;;) {
        if (used == room) {
            room = room ? 2 * room : 65536;
            unsigned char* grown = realloc(data, room);
            if (grown == NULL) {
                ok = 0;
                break;
            }
            data = grown;
        }
        const size_t got = fread(data + used, 1, room - used, f);
        if (got == 0) break;
        used += got;
    }
    if (ferror(f)) ok = 0;
    fclose(f);
    if (!ok) {
        free(data);
        return NULL;
    }
    *size = used;
    return data;
}

/* One round trip through a pair of contexts; returns 0 when the bytes came back. */
static int round_trip(vornic_encoder* enc, vornic_decoder* dec, const unsigned char* data,
                      size_t size) {
    const vornic_format format = vornic_encoder_format(enc);
    const size_t bound = vornic_compress_bound(format, size);
    if (bound == 0) {
        fprintf(stderr, "input too large for one container\n");
        return 1;
    }
    unsigned char* packed = malloc(bound);
    unsigned char* restored = malloc(size > 0 ? size : 1);
    int failed = 1;
    size_t packed_size = 0, restored_size = 0;
    vornic_format found = format;
    uint32_t length = 0;
    vornic_result r;
    if (packed == NULL || restored == NULL) {
        fprintf(stderr, "out of memory\n");
    } else if ((r = vornic_compress_with(enc, data, size, packed, bound, &packed_size)) !=
               VORNIC_OK) {
        fprintf(stderr, "compress: %s\n", vornic_result_name(r));
    } else if ((r = vornic_read_header(packed, packed_size, &found, &length)) != VORNIC_OK) {
        fprintf(stderr, "header: %s\n", vornic_result_name(r));
    } else if ((r = vornic_decompress_with(dec, packed, packed_size, restored, length,
                                           &restored_size)) != VORNIC_OK) {
        fprintf(stderr, "decompress: %s\n", vornic_result_name(r));
    } else if (found != format || restored_size != size || memcmp(restored, data, size) != 0) {
        fprintf(stderr, "%dV: the restored bytes differ\n", (int)format);
    } else {
        printf("%dV: %zu -> %zu bytes, restored\n", (int)format, size, packed_size);
        failed = 0;
    }
    free(restored);
    free(packed);
    return failed;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    size_t size = 0;
    unsigned char* data = read_file(argv[1], &size);
    if (data == NULL) {
        perror(argv[1]);
        return 1;
    }
    printf("libvornic %s\n", vornic_version());
    int failures = 0;
    const vornic_format formats[] = {VORNIC_FORMAT_6V, VORNIC_FORMAT_8V};
    for (size_t i = 0; i < sizeof formats / sizeof formats[0]; ++i) {
        /* A context holds the model tables; it is reused here for two runs on the same input. */
        vornic_encoder* enc = vornic_encoder_create(formats[i]);
        vornic_decoder* dec = vornic_decoder_create(formats[i]);
        if (enc == NULL || dec == NULL) {
            fprintf(stderr, "out of memory\n");
            failures++;
        } else {
            failures += round_trip(enc, dec, data, size);
            failures += round_trip(enc, dec, data, size / 2);
        }
        vornic_encoder_free(enc);
        vornic_decoder_free(dec);
    }
    free(data);
    return failures == 0 ? 0 : 1;
}
