/* The public header is plain C: this file is compiled as C into the API tests. */
#include <vornic.h>

int vornic_c_header_check(void);

int vornic_c_header_check(void) {
    vornic_format f = VORNIC_FORMAT_6V;
    uint32_t length = 0;
    const unsigned char header[6] = {'6', 'V', 3, 0, 0, 0};
    return vornic_read_header(header, sizeof header, &f, &length) == VORNIC_OK && length == 3 &&
           vornic_compress_bound(f, 0) > 0;
}
