// The container around every format: two magic bytes, the uncompressed length as a signed
// 32-bit little-endian integer, then the bit stream of the format to the end of the file. The
// header is read in one place, lib/format_table.cpp, which knows the magics.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vornic::core {

inline constexpr std::size_t HEADER_SIZE = 6;
inline constexpr std::size_t MAGIC_SIZE = 2;
// The length field is signed: longer inputs cannot be announced.
inline constexpr std::uint64_t MAX_INPUT_SIZE = 0x7FFFFFFF;

using Magic = std::array<std::uint8_t, MAGIC_SIZE>;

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

}  // namespace vornic::core
