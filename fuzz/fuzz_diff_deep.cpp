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
    const Produced production = productionDecompress(FUZZ_FORMAT, file, length);
    static vornic::reference::FUZZ_REFERENCE_CODER reference;
    const vornic::reference::Decoded plain =
        reference.decode(std::span<const std::uint8_t>(file).subspan(VORNIC_HEADER_SIZE),
                         static_cast<std::int32_t>(length));
    if (production.outcome != plain.outcome) std::abort();
    if (production.bytes != plain.bytes) std::abort();
    return 0;
}
