/* Compresses a file in every format through buffers of a fixed size, as an event loop or a
 * network service would: input arrives a piece at a time and output leaves a piece at a time,
 * with no callbacks. All the compressed files go one after another into one temporary file,
 * which is then restored piece by piece by one decoder for any format: each file ends where the
 * decoder says, and the input after it, already read, starts the next one.
 *
 *   incremental FILE [PIECE]
 *
 * PIECE (default 4096, at least 1) is the size of the input and output buffers. Exit code 0 when
 * every file comes back. */
#include <vornic.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Input read from a file into a buffer of `size` bytes; what the library did not take stays in
 * front for the next call. */
struct input {
    FILE* file;
    unsigned char* buf;
    size_t size;
    vornic_in_buffer in;
};

/* Tops the buffer up when the library has taken all of it; returns 1 once no input follows
 * what the buffer holds. */
static int refill(struct input* s) {
    if (s->in.pos == s->in.size) {
        s->in.src = s->buf;
        s->in.size = fread(s->buf, 1, s->size, s->file);
        s->in.pos = 0;
    }
    return feof(s->file) != 0;
}

static int compress_file(vornic_format format, FILE* original, long length, FILE* packed,
                         size_t piece) {
    vornic_encoder* enc = vornic_encoder_create(format);
    unsigned char* in_buf = malloc(piece);
    unsigned char* out_buf = malloc(piece);
    int failed = 1;
    vornic_result r = VORNIC_OUT_OF_MEMORY;
    if (enc != NULL && in_buf != NULL && out_buf != NULL &&
        (r = vornic_compress_begin(enc, (uint64_t)length)) == VORNIC_OK) {
        struct input s = {original, in_buf, piece, {in_buf, 0, 0}};
        long written = 0;
        do {
            refill(&s);
            vornic_out_buffer out = {out_buf, piece, 0};
            r = vornic_compress_next(enc, &out, &s.in);
            if (fwrite(out_buf, 1, out.pos, packed) != out.pos) r = VORNIC_WRITE_FAILED;
            written += (long)out.pos;
        } while (r == VORNIC_PENDING);
        if (r == VORNIC_OK) {
            printf("%s: %ld -> %ld bytes in pieces of %zu\n", vornic_format_name(format), length,
                   written, piece);
            failed = 0;
        }
    }
    if (failed) fprintf(stderr, "compress: %s\n", vornic_result_name(r));
    free(out_buf);
    free(in_buf);
    vornic_encoder_free(enc);
    return failed;
}

/* Restores the next file from s, comparing with `original` as the output comes. */
static int restore_file(vornic_decoder* dec, struct input* s, FILE* original, size_t piece) {
    unsigned char* out_buf = malloc(piece);
    unsigned char* expected = malloc(piece);
    vornic_result r = VORNIC_OUT_OF_MEMORY;
    int same = 1;
    rewind(original);
    if (out_buf != NULL && expected != NULL && (r = vornic_decompress_begin(dec)) == VORNIC_OK) {
        do {
            const int ended = refill(s);
            vornic_out_buffer out = {out_buf, piece, 0};
            r = vornic_decompress_next(dec, &out, &s->in, ended);
            if (fread(expected, 1, out.pos, original) != out.pos ||
                memcmp(expected, out_buf, out.pos) != 0)
                same = 0;
        } while (r == VORNIC_PENDING);
    }
    free(expected);
    free(out_buf);
    vornic_format format = 0;
    uint32_t length = 0;
    if (r != VORNIC_OK) {
        fprintf(stderr, "decompress: %s\n", vornic_result_name(r));
        return 1;
    }
    if (!same || fgetc(original) != EOF) {
        fprintf(stderr, "the restored bytes differ\n");
        return 1;
    }
    vornic_decoder_header(dec, &format, &length);
    printf("restored a %s file of %llu bytes to %lu bytes; %zu bytes after it in the buffer\n",
           vornic_format_name(format), (unsigned long long)vornic_decoder_consumed(dec),
           (unsigned long)length, s->in.size - s->in.pos);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: %s FILE [PIECE]\n", argv[0]);
        return 2;
    }
    const size_t piece = argc == 3 ? (size_t)strtoul(argv[2], NULL, 10) : 4096;
    FILE* original = fopen(argv[1], "rb");
    FILE* packed = tmpfile();
    if (piece == 0 || original == NULL || packed == NULL) {
        fprintf(stderr, "%s\n", piece == 0 ? "PIECE must be at least 1" : "cannot open files");
        return 2;
    }
    fseek(original, 0, SEEK_END);
    const long length = ftell(original);
    int failures = 0;
    const size_t count = vornic_format_count();
    for (size_t i = 0; i < count; ++i) {
        rewind(original);
        failures += compress_file(vornic_format_at(i), original, length, packed, piece);
    }

    rewind(packed);
    unsigned char* in_buf = malloc(piece);
    vornic_decoder* dec = vornic_decoder_create(VORNIC_FORMAT_ANY);
    if (in_buf == NULL || dec == NULL) {
        fprintf(stderr, "out of memory\n");
        failures++;
    } else {
        struct input s = {packed, in_buf, piece, {in_buf, 0, 0}};
        for (size_t i = 0; i < count && failures == 0; ++i)
            failures += restore_file(dec, &s, original, piece);
    }
    vornic_decoder_free(dec);
    free(in_buf);
    fclose(packed);
    fclose(original);
    return failures == 0 ? 0 : 1;
}
