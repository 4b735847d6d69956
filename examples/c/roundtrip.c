/* Compresses a file in every format the library has, restores it and checks that the bytes
 * came back; then restores the files back to back from one stream with a decoder for any format.
 *
 *   roundtrip FILE
 *
 * Shows the list of formats, the one-shot calls with a compress bound, the header reader with a
 * capacity the caller limits, contexts reused for several runs, and the streaming callbacks.
 * Exit code 0 when every round trip holds. */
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
    } else if (length > size) {
        /* The header's length is only a claim: the capacity is what this program set aside. */
        fprintf(stderr, "the header announces more than the original\n");
    } else if ((r = vornic_decompress_with(dec, packed, packed_size, restored, size,
                                           &restored_size)) != VORNIC_OK) {
        fprintf(stderr, "decompress: %s\n", vornic_result_name(r));
    } else if (found != format || restored_size != size || memcmp(restored, data, size) != 0) {
        fprintf(stderr, "%s: the restored bytes differ\n", vornic_format_name(format));
    } else {
        printf("%s: %zu -> %zu bytes, restored\n", vornic_format_name(format), size, packed_size);
        failed = 0;
    }
    free(restored);
    free(packed);
    return failed;
}

/* A read callback over memory that hands out at most 1000 bytes a call, as a pipe might. */
struct memory_source {
    const unsigned char* data;
    size_t size, pos;
};

static int read_memory(void* user, void* buf, size_t n, size_t* got) {
    struct memory_source* s = user;
    size_t k = s->size - s->pos;
    if (k > n) k = n;
    if (k > 1000) k = 1000;
    memcpy(buf, s->data + s->pos, k);
    s->pos += k;
    *got = k;
    return 0;
}

/* A write callback that compares with the expected bytes instead of storing them. */
struct comparing_sink {
    const unsigned char* expected;
    size_t size, pos;
};

static int compare_output(void* user, const void* buf, size_t n) {
    struct comparing_sink* s = user;
    if (n > s->size - s->pos || memcmp(s->expected + s->pos, buf, n) != 0) return 1;
    s->pos += n;
    return 0;
}

/* The input compressed in every format, the files one after another in one buffer, restored
 * from a single stream by one decoder for any format: each file starts where the previous one's
 * consumed bytes end, though the decoder may have read ahead of it. Returns 0 when all held. */
static int back_to_back(const unsigned char* data, size_t size) {
    const size_t count = vornic_format_count();
    size_t total = 0, i;
    int failed = 0;
    for (i = 0; i < count; ++i)
        total += vornic_compress_bound(vornic_format_at(i), size);
    unsigned char* files = malloc(total);
    vornic_decoder* dec = vornic_decoder_create(VORNIC_FORMAT_ANY);
    if (files == NULL || dec == NULL) {
        fprintf(stderr, "out of memory\n");
        free(files);
        vornic_decoder_free(dec);
        return 1;
    }
    size_t used = 0;
    for (i = 0; i < count && !failed; ++i) {
        size_t n = 0;
        failed = vornic_compress(vornic_format_at(i), data, size, files + used, total - used, &n) !=
                 VORNIC_OK;
        used += n;
    }
    size_t start = 0;
    for (i = 0; i < count && !failed; ++i) {
        struct memory_source in = {files + start, used - start, 0};
        struct comparing_sink out = {data, size, 0};
        const vornic_result r =
            vornic_decompress_stream(dec, read_memory, &in, compare_output, &out);
        if (r != VORNIC_OK || out.pos != size) {
            fprintf(stderr, "file %zu of the stream: %s\n", i + 1,
                    r != VORNIC_OK ? vornic_result_name(r) : "short");
            failed = 1;
        } else {
            printf("stream: a %s file of %llu bytes, %zu read ahead\n",
                   vornic_format_name(vornic_format_at(i)),
                   (unsigned long long)vornic_decoder_consumed(dec),
                   in.pos - (size_t)vornic_decoder_consumed(dec));
            start += (size_t)vornic_decoder_consumed(dec);
        }
    }
    vornic_decoder_free(dec);
    free(files);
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
    for (size_t i = 0; i < vornic_format_count(); ++i) {
        const vornic_format format = vornic_format_at(i);
        /* A context holds the model tables; it is reused here for two runs on the same input. */
        printf("%s (%s files): contexts of %zu and %zu bytes\n", vornic_format_name(format),
               vornic_format_suffix(format), vornic_encoder_memory(format),
               vornic_decoder_memory(format));
        vornic_encoder* enc = vornic_encoder_create(format);
        vornic_decoder* dec = vornic_decoder_create(format);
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
    failures += back_to_back(data, size);
    free(data);
    return failures == 0 ? 0 : 1;
}
