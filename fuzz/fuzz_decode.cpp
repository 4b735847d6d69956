// Arbitrary bytes as a compressed file, through the public API with one decoder context reused
// for every input, under the checks of decode_checks.h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/decode_checks.h"

namespace {

// The largest output looked at: a stream can announce up to 2 GiB.
constexpr std::size_t CAPACITY = std::size_t{4} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vornic_decoder* const dec = vornic_decoder_create(FUZZ_FORMAT);
    static std::vector<std::uint8_t> dst(CAPACITY + 1);
    if (dec == nullptr) std::abort();
    std::size_t written = 0;
    vornic::fuzz::checkDecoding(dec, FUZZ_FORMAT, {data, size}, dst, CAPACITY, 1 + size % 7,
                                &written);
    return 0;
}
