// A fuzz input after the format's deep prefix (deep_prefix.h): the production decoder and the
// plain one must restore the same bytes and end with the same outcome, from model states that
// only megabytes of data reach.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/deep_prefix.h"
#include "fuzz/differential.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vornic::fuzz;
    static const DeepPrefix& prefix = deepPrefix(FUZZ_FORMAT);
    static Bytes file;
    std::uint32_t length = 0;
    if (!prefix.assemble({data, size}, file, length)) return 0;
    static vornic::reference::FUZZ_REFERENCE_CODER reference;
    expectSameDecoding(FUZZ_FORMAT, reference, file, length);
    return 0;
}
