// Arbitrary bytes as an input file: the production encoder and the plain one must end the same
// way and, when they succeed, write the same stream bit for bit.
#include <cstddef>
#include <cstdint>

#include "fuzz/differential.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vornic::fuzz;
    if (size > INPUT_LIMIT) return 0;
    static vornic::reference::FUZZ_REFERENCE_CODER reference;
    expectSameEncoding(FUZZ_FORMAT, reference, {data, size});
    return 0;
}
