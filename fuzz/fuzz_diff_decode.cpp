// Arbitrary bytes as a compressed file: the production decoder and the plain one must restore
// the same bytes and end with the same outcome. The first two bytes are replaced by the format's
// magic and the length field is cut to LENGTH_LIMIT, so every input reaches the token stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/differential.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vornic::fuzz;
    if (size < VORNIC_HEADER_SIZE || size > INPUT_LIMIT) return 0;
    Bytes file(data, data + size);
    const std::uint8_t magic[2] = {FUZZ_FORMAT == VORNIC_FORMAT_6V ? '6' : '8', 'V'};
    const std::uint32_t length = (std::uint32_t{file[2]} | std::uint32_t{file[3]} << 8 |
                                  std::uint32_t{file[4]} << 16 | std::uint32_t{file[5]} << 24) &
                                 LENGTH_LIMIT;
    file[0] = magic[0];
    file[1] = magic[1];
    for (int i = 0; i < 4; ++i)
        file[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));

    static vornic::reference::FUZZ_REFERENCE_CODER reference;
    expectSameDecoding(FUZZ_FORMAT, reference, file, length);
    return 0;
}
