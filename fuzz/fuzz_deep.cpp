// A fuzz input after the format's deep prefix (deep_prefix.h), under the checks of
// decode_checks.h: the decoder meets the fuzzed bits with full trie ranges, a window that has
// wrapped and (8V) a dictionary whose ring has lapped. The prefix must restore the same bytes
// every time, whatever follows it, also from a context that decoded something else before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/decode_checks.h"
#include "fuzz/deep_prefix.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vornic::fuzz;
    static const DeepPrefix& prefix = deepPrefix(FUZZ_FORMAT);
    static vornic_decoder* const dec = vornic_decoder_create(FUZZ_FORMAT);
    static std::vector<std::uint8_t> dst(prefix.restored + DeepPrefix::EXTRA_LIMIT + 1);
    static Bytes file;
    if (dec == nullptr) std::abort();
    std::uint32_t length = 0;
    if (!prefix.assemble({data, size}, file, length)) return 0;
    std::size_t written = 0;
    // Streaming reads of varying size, a few KiB at most: the prefix is large.
    const std::size_t step = 1 + (size * 2654435761u) % 4096;
    checkDecoding(dec, FUZZ_FORMAT, file, dst, dst.size() - 1, step, &written);
    if (written < prefix.restored ||
        std::memcmp(dst.data(), prefix.restoredBytes.data(), prefix.restored) != 0)
        std::abort();
    return 0;
}
