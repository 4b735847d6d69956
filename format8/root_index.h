// The encoder's index of the roots' child lists. A root can have up to 254 children, and a walk
// of its byte-ordered list would cost about half of them per phrase; the index finds a byte's
// place at once. It never changes which node is found or where a node goes.
#pragma once

#include <array>
#include <cstdint>

#include "format8/node_pool.h"

namespace vornic::core::v8 {

class RootIndex {
  public:
    RootIndex() {
        for (auto& row : first_)
            row.fill(NO_SLOT);
    }

    // The first child of root r, in list order, whose byte is y; NO_SLOT if none.
    std::uint8_t firstWith(std::uint8_t r, std::uint8_t y) const { return first_[r][y]; }

    // The child of root r after which a new node of byte x goes: the last child whose byte is
    // at most x, NO_SLOT to go first.
    std::uint8_t placeFor(const NodePool& pool, std::uint8_t r, std::uint8_t x) const {
        const int below = present_[r].highestAtMost(x);
        if (below < 0) return NO_SLOT;
        const PoolNode* const range = &pool[slotBase(r)];
        const auto v = static_cast<std::uint8_t>(below);
        std::uint8_t d = first_[r][v];
        for (std::uint8_t next = range[d].rightSlot; next != NO_SLOT && range[next].byteValue == v;
             next = range[d].rightSlot) {
            d = next;
        }
        return d;
    }

    // Slot s of byte x was linked under root r at the place placeFor gave.
    void noteLinked(std::uint8_t r, std::uint8_t x, std::uint8_t s) {
        if (first_[r][x] == NO_SLOT) {
            first_[r][x] = s;
            present_[r].add(x);
        }
    }

    // Reads root r's list again, after a sweep of its range may have unlinked children.
    void rebuild(const NodePool& pool, std::uint8_t r) {
        first_[r].fill(NO_SLOT);
        present_[r].clear();
        const PoolNode* const range = &pool[slotBase(r)];
        for (auto d = static_cast<std::uint8_t>(pool[r].link); d != NO_SLOT; d = range[d].rightSlot)
            noteLinked(r, range[d].byteValue, d);
    }

  private:
    std::array<std::array<std::uint8_t, 256>, ROOTS> first_;
    std::array<ByteSet, ROOTS> present_;  // the bytes of all children, holders included
};

}  // namespace vornic::core::v8
