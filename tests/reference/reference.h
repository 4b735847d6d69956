// Plain encoders of both formats, kept only for the differential test: the bit stream after the
// container header, computed without any of the production coders' shortcuts.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vornic::reference {

std::vector<std::uint8_t> encodeStream6(std::span<const std::uint8_t> input);
// Throws when the auxiliary dictionary has no room.
std::vector<std::uint8_t> encodeStream8(std::span<const std::uint8_t> input);

}  // namespace vornic::reference
