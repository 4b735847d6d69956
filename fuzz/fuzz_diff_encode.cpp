// Arbitrary bytes as an input file: the production encoder and the plain one must end the same
// way and, when they succeed, write the same stream bit for bit. Inputs of an odd size are coded
// in two stages, the second started at the first token (the library starts it only from 64 KiB
// on), so that the queue between them meets every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/container.h"
#include "fuzz/differential.h"
#include "lib/format_table.h"

namespace {

using namespace vornic::fuzz;

Produced twoStagesFromStart(vornic_format format, std::span<const std::uint8_t> input) {
    using namespace vornic::core;
    static const std::unique_ptr<RunEncoder> encoder = [format] {
        auto e = findFormat(format)->makeEncoder();
        e->setStages(2, 0);
        return e;
    }();
    const auto header =
        makeHeader(findFormat(format)->magic, static_cast<std::int32_t>(input.size()));
    Produced p{Outcome::Ok, Bytes(header.begin(), header.end())};
    InputSource in = InputSource::memory(input);
    OutputSink out = OutputSink::memory(p.bytes);
    switch (encoder->encode(in, out)) {
        case Status::Ok:
            break;
        case Status::AuxSpent:
            p.outcome = Outcome::AuxSpent;
            break;
        default:
            std::abort();  // nothing else ends an encoding in memory
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > INPUT_LIMIT) return 0;
    static vornic::reference::FUZZ_REFERENCE_CODER reference;
    expectSameEncoding(FUZZ_FORMAT, reference, {data, size},
                       size % 2 != 0 ? twoStagesFromStart : productionCompress);
    return 0;
}
