/* What vornic.js calls in the WebAssembly module, beside the library's own functions: whole
 * buffers coded through the streaming API, so that the caller hears of progress once per block
 * and a restored file takes memory as it grows, not as much as its header announces. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "vornic.h"

/* Supplied by vornic.js: the bytes done so far of a run's total, once per block. */
__attribute__((import_module("env"), import_name("progress"))) extern void vornic_web_progress(
    double done, double total);

/* A run's output, read by vornic.js after the call; data is the caller's to free. */
typedef struct {
    uint8_t* data;
    size_t size;
} web_output;

typedef struct {
    const uint8_t* src;
    size_t n;
    size_t pos;
    double total; /* what the progress counts against */
} source;

typedef struct {
    web_output* out;
    size_t capacity;
    size_t limit; /* the output never grows past this */
    int out_of_memory;
    int counts_progress; /* decompression: the restored bytes are the progress */
    double total;
} sink;

static int read_source(void* user, void* buf, size_t n, size_t* got) {
    source* s = (source*)user;
    size_t k = s->n - s->pos;
    if (k > n) k = n;
    memcpy(buf, s->src + s->pos, k);
    s->pos += k;
    *got = k;
    if (s->total > 0) vornic_web_progress((double)s->pos, s->total);
    return 0;
}

static int write_sink(void* user, const void* buf, size_t n) {
    sink* s = (sink*)user;
    web_output* out = s->out;
    if (n > s->limit - out->size) return 1; /* more than the header announced: not written */
    if (n > s->capacity - out->size) {
        /* Doubling, from 64 KiB, up to the limit. */
        size_t want = s->capacity < 65536 ? 65536 : s->capacity;
        while (want < s->limit && want - out->size < n)
            want = want > s->limit / 2 ? s->limit : 2 * want;
        if (want > s->limit) want = s->limit;
        uint8_t* grown = (uint8_t*)realloc(out->data, want);
        if (grown == NULL) {
            s->out_of_memory = 1;
            return 1;
        }
        out->data = grown;
        s->capacity = want;
    }
    memcpy(out->data + out->size, buf, n);
    out->size += n;
    if (s->counts_progress) vornic_web_progress((double)out->size, s->total);
    return 0;
}

static vornic_result finish(vornic_result r, const sink* s) {
    if (r == VORNIC_OK) return r;
    if (s->out_of_memory) return VORNIC_OUT_OF_MEMORY;
    return r;
}

vornic_result vornic_web_compress(vornic_encoder* enc, const uint8_t* src, size_t n,
                                  web_output* out) {
    source in = {src, n, 0, (double)n};
    sink s = {out, 0, 0, 0, 0, 0};
    out->data = NULL;
    out->size = 0;
    if (enc == NULL) return VORNIC_INVALID_ARGUMENT;
    /* 0: the input is too large for the format, or its bound for this address space. */
    s.limit = vornic_compress_bound(vornic_encoder_format(enc), n);
    if (s.limit == 0) return VORNIC_INPUT_TOO_LARGE;
    return finish(vornic_compress_stream(enc, n, read_source, &in, write_sink, &s), &s);
}

vornic_result vornic_web_decompress(vornic_decoder* dec, const uint8_t* src, size_t n,
                                    web_output* out) {
    uint32_t length = 0;
    const vornic_result r = vornic_read_header(src, n, NULL, &length);
    source in = {src, n, 0, 0};
    sink s = {out, 0, length, 0, 1, (double)length};
    out->data = NULL;
    out->size = 0;
    if (r != VORNIC_OK) return r;
    if (dec == NULL) return VORNIC_INVALID_ARGUMENT;
    /* The whole output at once, unless the header announces far more than the data can hold
     * (a run of one byte value shrinks about 220 times): then it grows as it comes. */
    size_t reserve = n < (SIZE_MAX >> 8) ? n << 8 : SIZE_MAX;
    if (reserve < (1u << 20)) reserve = 1u << 20;
    if (reserve > length) reserve = length;
    out->data = (uint8_t*)malloc(reserve);
    if (out->data != NULL) s.capacity = reserve;
    return finish(vornic_decompress_stream(dec, read_source, &in, write_sink, &s), &s);
}
