// Recycling of a full slot range: releases holders whose use count has run down, halves the
// others, and frees up to 31 leaves, moving unbranched tails into the auxiliary dictionary.
// Which slots are freed, and the order of the rebuilt free list, decide the slot numbers written
// later, so every step here is part of the format.
#pragma once

#include <array>
#include <cstdint>

#include "common/status.h"
#include "format8/model8.h"

namespace vornic::core::v8 {

// Entries 1..32 hold slots: leaves from the front, released holders from the back.
inline constexpr int SWEEP_LAST = 32;
using SweepBuffer = std::array<std::uint8_t, SWEEP_LAST + 1>;
// A spill's leaf and appended nodes sit in entries 1 .. SWEEP_LAST - 1.
static_assert(SWEEP_LAST - 1 == AuxDictionary::MAX_STRING);

enum class SpillResult : std::uint8_t { None, Spilled, Spent };

// Sweeps b's range after takeSlot emptied its free list and rebuilds the free list from what it
// freed; b's freeHead is NO_SLOT afterwards exactly when nothing was freed. curSlot is the slot of
// the current phrase's final node (endsOnSlot) or the head byte (a one-byte phrase ends on the
// root); that node is never touched. reservedSlot is the slot just taken.
Status recycleRange(Model& model, std::uint8_t b, std::uint8_t curSlot, std::uint8_t reservedSlot,
                    bool endsOnSlot);

// Moves the leaf in sweep[i] and the chain of only children above it (stopping below a root,
// below keepNode and when sweep would pass limit) into a new string, if the chain has at least
// two nodes. The moved nodes other than the leaf are appended after entry i, and i is advanced
// past them.
SpillResult spillChain(Model& model, std::uint8_t b, std::uint16_t keepNode, SweepBuffer& sweep,
                       int limit, int& i);

}  // namespace vornic::core::v8
