// Arbitrary bytes as an input file: compressing and restoring gives them back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/container.h"
#include FUZZ_CODEC_HEADER

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vornic;
    const std::span<const std::uint8_t> input(data, size);
    const MemoryResult packed = compressMemory(FUZZ_CODEC, input);
    if (packed.status != Status::Ok) std::abort();
    const MemoryResult restored = decompressMemory(FUZZ_CODEC, packed.bytes);
    if (restored.status != Status::Ok) std::abort();
    if (restored.bytes.size() != size) std::abort();
    for (std::size_t i = 0; i < size; ++i) {
        if (restored.bytes[i] != data[i]) std::abort();
    }
    return 0;
}
