// The node index space of both formats' phrase tries: one trie per head byte, the roots at
// indexes 0..255 and each head byte's nodes in a range of 255 slots after them. A slot is an
// 8-bit number within its range, so a stream names a node by its head byte and one byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornic::core {

inline constexpr unsigned ROOTS = 256;
inline constexpr unsigned SLOTS_PER_RANGE = 255;
// The roots and every range: a 16-bit index.
inline constexpr std::size_t TRIE_NODES = ROOTS + ROOTS * SLOTS_PER_RANGE;
static_assert(TRIE_NODES == 65536, "the ranges fill a 16-bit index space");

// An 8-bit slot field that names no node: slots are 0..254.
inline constexpr std::uint8_t NO_SLOT = 255;
static_assert(NO_SLOT == SLOTS_PER_RANGE);

// Nodes in use in a range at most: one of its slots always waits for the next new node.
inline constexpr unsigned RANGE_NODES = SLOTS_PER_RANGE - 1;
// Longest phrase: a root and a path of at most RANGE_NODES nodes below it.
inline constexpr unsigned MAX_PHRASE = RANGE_NODES + 1;

// Index of slot 0 of head byte h's range.
constexpr std::uint16_t slotBase(std::uint8_t h) {
    return static_cast<std::uint16_t>(ROOTS + SLOTS_PER_RANGE * h);
}

}  // namespace vornic::core
