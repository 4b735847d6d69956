/* The public header is plain C: this file is compiled as C into the API tests. */
#include <vornic.h>

int vornic_c_header_check(void);

int vornic_c_header_check(void) {
    vornic_format f = VORNIC_FORMAT_6V;
    uint32_t length = 0;
    const unsigned char header[6] = {'6', 'V', 3, 0, 0, 0};
    size_t i;
    for (i = 0; i < vornic_format_count(); ++i)
        if (vornic_format_name(vornic_format_at(i)) == NULL) return 0;
    return vornic_read_header(header, sizeof header, &f, &length) == VORNIC_OK && length == 3 &&
           vornic_compress_bound(f, 0) > 0 && vornic_format_from_name("6") == f &&
           vornic_decoder_memory(VORNIC_FORMAT_ANY) > 0;
}
