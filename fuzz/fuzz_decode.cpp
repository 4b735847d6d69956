// Arbitrary bytes as a compressed file: the decoder must stop cleanly, never write more than the
// header announces, and report success only when it restored exactly that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/container.h"
#include FUZZ_CODEC_HEADER

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vornic;
    const std::span<const std::uint8_t> file(data, size);
    const MemoryResult result = decompressMemory(FUZZ_CODEC, file);
    if (size < HEADER_SIZE) {
        if (result.status == Status::Ok || !result.bytes.empty()) std::abort();
        return 0;
    }
    const std::int32_t length = readLength(data + MAGIC_SIZE);
    if (length < 0) {
        if (result.status != Status::InvalidFormat || !result.bytes.empty()) std::abort();
        return 0;
    }
    if (result.bytes.size() > static_cast<std::size_t>(length)) std::abort();
    if (result.status == Status::Ok && result.bytes.size() != static_cast<std::size_t>(length)) {
        std::abort();
    }
    return 0;
}
