// The encoder's index from (node, byte) to child for the nodes below non-root nodes, so that its
// searches never scan sibling lists. The decoder does without: it looks up one child per token.
#pragma once

#include <array>
#include <cstdint>

#include "format6/phrase_trie.h"

namespace vornic::v6 {

// One open-addressing table of 1024 cells per range, linear probing, never more than a quarter
// full (a range holds at most 254 nodes), so most probes end at their first cell. A cell holds
// only the child's slot: the child's own record in the trie says which parent and byte it
// belongs to, so the table stays at 256 KiB.
class ChildIndex {
  public:
    static constexpr unsigned CELLS = 1024;
    static constexpr unsigned CELL_MASK = CELLS - 1;

    ChildIndex() { initialize(); }

    void initialize() { cells_.fill(NO_SLOT); }

    // Slot of the child with byte value of the node in slot parent of range head, or NO_SLOT.
    std::uint8_t find(const PhraseTrie& trie, std::uint8_t head, std::uint8_t parent,
                      std::uint8_t value) const {
        const std::uint32_t base = slotBase(head);
        const std::uint8_t* range = &cells_[head * CELLS];
        for (unsigned i = home(parent, value);; i = (i + 1) & CELL_MASK) {
            const std::uint8_t child = range[i];
            if (child == NO_SLOT) return NO_SLOT;
            const TrieNode& n = trie.node(base + child);
            if (n.byteValue == value && n.parentIndex == base + parent) return child;
        }
    }

    // The cells and nodes of one range, for a walk that makes many lookups in it.
    class Range {
      public:
        Range(const std::uint8_t* cells, const TrieNode* nodes, std::uint16_t base)
            : cells_(cells), nodes_(nodes), base_(base) {}

        // find() within this range.
        std::uint8_t find(std::uint8_t parent, std::uint8_t value) const {
            const auto parentIndex = static_cast<std::uint16_t>(base_ + parent);
            for (unsigned i = home(parent, value);; i = (i + 1) & CELL_MASK) {
                const std::uint8_t child = cells_[i];
                if (child == NO_SLOT) return NO_SLOT;
                const TrieNode& n = nodes_[child];
                if (n.byteValue == value && n.parentIndex == parentIndex) return child;
            }
        }

      private:
        const std::uint8_t* cells_;
        const TrieNode* nodes_;  // the range's slot 0
        std::uint16_t base_;
    };

    Range range(const PhraseTrie& trie, std::uint8_t head) const {
        const std::uint16_t base = slotBase(head);
        return Range(&cells_[head * CELLS], &trie.node(base), base);
    }

    // Asks for the cache line where find(.., head, parent, value) begins.
    void prefetch(std::uint8_t head, std::uint8_t parent, std::uint8_t value) const {
#if defined(__GNUC__)
        __builtin_prefetch(&cells_[head * CELLS + home(parent, value)]);
#else
        (void)head;
        (void)parent;
        (void)value;
#endif
    }

    // Records child, a node just linked below the non-root node in slot parent.
    void insert(std::uint8_t head, std::uint8_t parent, std::uint8_t value, std::uint8_t child) {
        std::uint8_t* range = &cells_[head * CELLS];
        unsigned i = home(parent, value);
        while (range[i] != NO_SLOT)
            i = (i + 1) & CELL_MASK;
        range[i] = child;
    }

    // Forgets child, a node about to be unlinked from below the non-root node in slot parent;
    // its record must still name that parent and value. Later cells of the probe run move back
    // so that no probe meets a hole before its key.
    void erase(const PhraseTrie& trie, std::uint8_t head, std::uint8_t child) {
        const std::uint32_t base = slotBase(head);
        std::uint8_t* range = &cells_[head * CELLS];
        const TrieNode& gone = trie.node(base + child);
        unsigned i = home(static_cast<std::uint8_t>(gone.parentIndex - base), gone.byteValue);
        while (range[i] != child)
            i = (i + 1) & CELL_MASK;
        for (unsigned j = (i + 1) & CELL_MASK; range[j] != NO_SLOT; j = (j + 1) & CELL_MASK) {
            const TrieNode& n = trie.node(base + range[j]);
            const unsigned k = home(static_cast<std::uint8_t>(n.parentIndex - base), n.byteValue);
            // The entry at j may fill the hole at i unless its home lies cyclically in (i, j].
            if (((j - k) & CELL_MASK) >= ((j - i) & CELL_MASK)) {
                range[i] = range[j];
                i = j;
            }
        }
        range[i] = NO_SLOT;
    }

  private:
    static unsigned home(std::uint8_t parent, std::uint8_t value) {
        const std::uint32_t key = (static_cast<std::uint32_t>(parent) << 8) | value;
        return ((key * 0x9E3779B1u) >> 22) & CELL_MASK;
    }

    std::array<std::uint8_t, ROOTS * CELLS> cells_{};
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

}  // namespace vornic::v6
