/* What vornic.js calls in the WebAssembly module, beside the library's own functions: one run
 * of the streaming API whose reads and writes go to vornic.js, block by block. The data thus
 * stays in JavaScript: the module's memory holds the models and one block, however large the
 * file, and vornic.js can tell the progress at every block. */
#include <stddef.h>
#include <stdint.h>

#include "vornic.h"

/* Supplied by vornic.js for the running call: read copies up to n bytes of the input to buf
 * and returns how many (0 at the end); write takes n bytes from buf and returns 0, or 1 when
 * it cannot keep them. */
__attribute__((import_module("env"), import_name("read"))) extern size_t js_read(void* buf,
                                                                                 size_t n);
__attribute__((import_module("env"), import_name("write"))) extern int js_write(const void* buf,
                                                                                size_t n);

static int read_js(void* user, void* buf, size_t n, size_t* got) {
    (void)user;
    *got = js_read(buf, n);
    return 0;
}

static int write_js(void* user, const void* buf, size_t n) {
    (void)user;
    return js_write(buf, n);
}

vornic_result vornic_web_compress(vornic_encoder* enc, uint32_t length) {
    return vornic_compress_stream(enc, length, read_js, NULL, write_js, NULL);
}

vornic_result vornic_web_decompress(vornic_decoder* dec) {
    return vornic_decompress_stream(dec, read_js, NULL, write_js, NULL);
}
