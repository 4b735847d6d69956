// A size and a program (synth.h) make a large compressible input: the production encoder and
// the plain one must write the same stream for it, and the production decoder must restore it.
// Inputs of megabytes fill every slot range, evict and recycle in them, spill strings around the
// whole 8V dictionary and make the 6V decoder sweep its window's positions.
//   2 bytes: the size, (b0 + 1) * (b1 + 1) * 96 bytes (96 bytes to 6 MiB)
//   the rest: the program
// An odd number of fuzz bytes codes with two threads: the encoder's two stages, from 64 KiB on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/differential.h"
#include "fuzz/synth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vornic::fuzz;
    if (size < 2) return 0;
    const std::size_t n = (data[0] + 1u) * (data[1] + 1u) * 96u;
    const Bytes input = Synth::make({data + 2, size - 2}, n);
    static vornic::reference::FUZZ_REFERENCE_CODER reference;
    const Produced& produced = expectSameEncoding(
        FUZZ_FORMAT, reference, input, size % 2 != 0 ? twoThreadCompress : productionCompress);
    if (produced.outcome != Outcome::Ok) return 0;
    const Bytes& file = produced.bytes;
    static vornic_decoder* const decoder = vornic_decoder_create(FUZZ_FORMAT);
    static Bytes restored;
    restored.resize(input.size() + 1);
    std::size_t m = 0;
    if (vornic_decompress_with(decoder, file.data(), file.size(), restored.data(), restored.size(),
                               &m) != VORNIC_OK ||
        m != input.size() || (m > 0 && std::memcmp(restored.data(), input.data(), m) != 0))
        std::abort();
    return 0;
}
