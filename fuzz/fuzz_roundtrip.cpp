// Arbitrary bytes as an input file, through the public API with one encoder and one decoder
// context reused for every input: the compressed size stays within the bound, and restoring
// gives the input back exactly.
#include <vornic.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vornic_encoder* const enc = vornic_encoder_create(FUZZ_FORMAT);
    static vornic_decoder* const dec = vornic_decoder_create(FUZZ_FORMAT);
    static std::vector<std::uint8_t> packed;
    static std::vector<std::uint8_t> restored;
    if (enc == nullptr || dec == nullptr) std::abort();

    packed.resize(vornic_compress_bound(FUZZ_FORMAT, size));
    std::size_t n = 0;
    if (vornic_compress_with(enc, data, size, packed.data(), packed.size(), &n) != VORNIC_OK)
        std::abort();
    restored.resize(size + 1);
    std::size_t m = 0;
    if (vornic_decompress_with(dec, packed.data(), n, restored.data(), restored.size(), &m) !=
        VORNIC_OK)
        std::abort();
    if (m != size || (size > 0 && std::memcmp(restored.data(), data, size) != 0)) std::abort();
    return 0;
}
