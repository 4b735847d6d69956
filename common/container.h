// The container around both formats: two magic bytes, the uncompressed length as a signed 32-bit
// little-endian integer, then the bit stream of the format to the end of the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/byte_io.h"
#include "common/status.h"

namespace vornic::core {

inline constexpr std::size_t HEADER_SIZE = 6;
inline constexpr std::size_t MAGIC_SIZE = 2;
// The length field is signed: longer inputs cannot be announced.
inline constexpr std::uint64_t MAX_INPUT_SIZE = 0x7FFFFFFF;

using Magic = std::array<std::uint8_t, MAGIC_SIZE>;

// A format's magic and its two one-run coder loops. The loops get the data after the header and
// report how the run ended.
struct FormatCodec {
    Magic magic;
    Status (*encode)(InputSource& in, OutputSink& out);
    Status (*decode)(InputSource& in, OutputSink& out, std::int32_t uncompressedLength);
};

inline std::array<std::uint8_t, HEADER_SIZE> makeHeader(const Magic& magic, std::int32_t length) {
    const auto u = static_cast<std::uint32_t>(length);
    return {magic[0],
            magic[1],
            static_cast<std::uint8_t>(u),
            static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 24)};
}

inline std::int32_t readLength(const std::uint8_t* p) {
    const std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                            std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    return static_cast<std::int32_t>(u);
}

// Whole-file coding in memory with a fresh model, for tests and tools. The input of
// compressMemory is at most MAX_INPUT_SIZE bytes.
struct MemoryResult {
    Status status = Status::Ok;
    std::vector<std::uint8_t> bytes;  // what a file run would have left in the output file
};

MemoryResult compressMemory(const FormatCodec& codec, std::span<const std::uint8_t> input);
// A header cut short gives UnexpectedEnd; a wrong magic or a negative length InvalidFormat.
MemoryResult decompressMemory(const FormatCodec& codec, std::span<const std::uint8_t> file);

}  // namespace vornic::core
