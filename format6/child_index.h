// The encoder's index from (node, byte) to child for the nodes below non-root nodes, so that its
// searches never scan sibling lists. The decoder does without: it looks up one child per token.
#pragma once

#include <array>
#include <cstdint>

#include "format6/phrase_trie.h"

namespace vornic::core::v6 {

// One open-addressing table of 2048 cells per range, linear probing, never more than an eighth
// full (a range holds at most 254 nodes), so most probes end at their first cell. Whether a
// walk's step meets another key first has no pattern: at a quarter full (1024 cells) those
// mispredicted probes cost the encoder 7 % of its time. A cell holds only the child's slot;
// the index keeps each indexed child's key (parent slot, byte) beside it, so a lookup reads
// 512 bytes of keys per range, not the trie's 2 KiB of node records.
class ChildIndex {
  public:
    static constexpr unsigned CELLS = 2048;
    static constexpr unsigned CELL_MASK = CELLS - 1;

    ChildIndex() { initialize(); }

    void initialize() {
        cells_.fill(NO_SLOT);
        keys_.fill(0);
    }

    // Slot of the child with byte value of the node in slot parent of range head, or NO_SLOT.
    std::uint8_t find(const PhraseTrie& trie, std::uint8_t head, std::uint8_t parent,
                      std::uint8_t value) const {
        return range(trie, head).find(parent, value);
    }

    // The cells and keys of one range, for a walk that makes many lookups in it.
    class Range {
      public:
        Range(const std::uint8_t* cells, const std::uint16_t* keys) : cells_(cells), keys_(keys) {}

        // find() within this range.
        std::uint8_t find(std::uint8_t parent, std::uint8_t value) const {
            const std::uint16_t key = keyOf(parent, value);
            for (unsigned i = home(key);; i = (i + 1) & CELL_MASK) {
                const std::uint8_t child = cells_[i];
                if (child == NO_SLOT) return NO_SLOT;
                if (keys_[child] == key) return child;
            }
        }

      private:
        const std::uint8_t* cells_;
        const std::uint16_t* keys_;
    };

    Range range(const PhraseTrie& /*trie*/, std::uint8_t head) const {
        return Range(&cells_[head * CELLS], &keys_[head * ROOTS]);
    }

    // Asks for the cache line where find(.., head, parent, value) begins.
    void prefetch(std::uint8_t head, std::uint8_t parent, std::uint8_t value) const {
#if defined(__GNUC__)
        __builtin_prefetch(&cells_[head * CELLS + home(keyOf(parent, value))]);
#else
        (void)head;
        (void)parent;
        (void)value;
#endif
    }

    // Records child, a node just linked below the non-root node in slot parent.
    void insert(std::uint8_t head, std::uint8_t parent, std::uint8_t value, std::uint8_t child) {
        std::uint8_t* range = &cells_[head * CELLS];
        const std::uint16_t key = keyOf(parent, value);
        unsigned i = home(key);
        while (range[i] != NO_SLOT)
            i = (i + 1) & CELL_MASK;
        range[i] = child;
        keys_[head * ROOTS + child] = key;
    }

    // Forgets child, an indexed node about to be unlinked. Later cells of the probe run move
    // back so that no probe meets a hole before its key.
    void erase(const PhraseTrie& /*trie*/, std::uint8_t head, std::uint8_t child) {
        std::uint8_t* range = &cells_[head * CELLS];
        const std::uint16_t* keys = &keys_[head * ROOTS];
        unsigned i = home(keys[child]);
        while (range[i] != child)
            i = (i + 1) & CELL_MASK;
        for (unsigned j = (i + 1) & CELL_MASK; range[j] != NO_SLOT; j = (j + 1) & CELL_MASK) {
            const unsigned k = home(keys[range[j]]);
            // The entry at j may fill the hole at i unless its home lies cyclically in (i, j].
            if (((j - k) & CELL_MASK) >= ((j - i) & CELL_MASK)) {
                range[i] = range[j];
                i = j;
            }
        }
        range[i] = NO_SLOT;
    }

  private:
    static std::uint16_t keyOf(std::uint8_t parent, std::uint8_t value) {
        return static_cast<std::uint16_t>((parent << 8) | value);
    }
    static unsigned home(std::uint16_t key) {
        return ((key * 0x9E3779B1u) >> 21) & CELL_MASK;  // the product's top 11 bits
    }

    std::array<std::uint8_t, ROOTS * CELLS> cells_{};
    // keys_[head * 256 + slot]: the key of the indexed child in that slot of range head.
    std::array<std::uint16_t, ROOTS * ROOTS> keys_{};
};

// PhraseTrie::learnPhrase for the phrase of node slot of range head (multi: two or more bytes;
// else slot is the head byte), keeping index in step with the nodes it unlinks and links.
inline void learnIndexed(PhraseTrie& trie, ChildIndex& index, std::uint8_t head, bool multi,
                         std::uint8_t slot, bool newNodeWanted, std::uint8_t nextByte,
                         std::uint8_t protectA, std::uint8_t protectB) {
    const std::uint16_t base = slotBase(head);
    std::uint8_t newSlot = NO_SLOT;
    if (newNodeWanted) {
        const bool evicting = !trie.filling(head);
        newSlot = trie.reserveSlot(head, protectA, protectB);
        // The victim's record still names its parent and byte until its slot is filled again.
        const std::uint8_t victim = trie.heldSlot(head);
        if (evicting && victim != NO_SLOT && trie.node(base + victim).parentIndex >= ROOTS)
            index.erase(trie, head, victim);
    }
    trie.touchNode(multi ? base : 0, slot, head);
    if (newNodeWanted) {
        // A failed eviction leaves no held slot, and addChild then adds nothing.
        const bool adding = trie.heldSlot(head) != NO_SLOT;
        trie.addChild(head, static_cast<std::uint16_t>(multi ? base + slot : head), newSlot,
                      nextByte);
        if (adding && multi) index.insert(head, slot, nextByte, newSlot);
    }
}

}  // namespace vornic::core::v6
