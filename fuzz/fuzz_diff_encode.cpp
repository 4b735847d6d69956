// Arbitrary bytes as an input file: the production encoder and the plain one must end the same
// way and, when they succeed, write the same stream bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/differential.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vornic::fuzz;
    if (size > INPUT_LIMIT) return 0;
    const std::span<const std::uint8_t> input(data, size);
    const Produced production = productionCompress(FUZZ_FORMAT, input);
    static vornic::reference::FUZZ_REFERENCE_CODER reference;
    const vornic::reference::Encoded plain = reference.encode(input);
    if (production.outcome != plain.outcome) std::abort();
    if (plain.outcome != Outcome::Ok) return 0;
    if (production.bytes.size() != VORNIC_HEADER_SIZE + plain.stream.size()) std::abort();
    for (std::size_t i = 0; i < plain.stream.size(); ++i) {
        if (production.bytes[VORNIC_HEADER_SIZE + i] != plain.stream[i]) std::abort();
    }
    return 0;
}
