// The phrase dictionary of the 6V model: one trie per head byte, each in its own range of 255
// node slots, with a recency order per range that picks the node to recycle when a range is
// full. Encoder and decoder make the same calls in the same order, so their tables stay equal.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/slot_ranges.h"

namespace vornic::core::v6 {

// Slot fields are slots of the head's range. A root keeps its range's held slot in
// nextSibling and its recency ends in older and newer.
struct TrieNode {
    std::uint8_t byteValue;     // last byte of the node's phrase; a root's own byte
    std::uint8_t firstChild;    // newest child
    std::uint8_t prevSibling;   // sibling added just after this one
    std::uint8_t nextSibling;   // sibling added just before this one; root: the held slot
    std::uint16_t parentIndex;  // full index; a root names itself
    std::uint8_t older;         // less recently used neighbour; root: least recent of the range
    std::uint8_t newer;         // more recently used neighbour; root: most recent of the range
};
static_assert(sizeof(TrieNode) == 8);

class PhraseTrie {
  public:
    PhraseTrie() { initialize(); }

    // Empty ranges, every range filling from slot 0.
    void initialize();

    // Slot of the child of node `parent` (an index in the range that starts at base, or a
    // root) whose byte is value, or NO_SLOT.
    std::uint8_t childOf(std::uint32_t parent, std::uint32_t base, std::uint8_t value) const {
        if (parent < ROOTS) return rootChild(static_cast<std::uint8_t>(parent), value);
        // Children are few below the roots: a scan of the list, newest first.
        std::uint8_t k = nodes_[parent].firstChild;
        while (k != NO_SLOT && nodes_[base + k].byteValue != value)
            k = nodes_[base + k].nextSibling;
        return k;
    }

    // Slot of the two-byte phrase head, value, or NO_SLOT.
    std::uint8_t rootChild(std::uint8_t head, std::uint8_t value) const {
        return rootChildren_[head * ROOTS + value];
    }

    // The whole update after one phrase. base is slotBase(head) for a phrase of two or more
    // bytes and 0 for a single byte; slot is its node slot, or the byte itself, so base + slot
    // is the phrase's node either way. With newNodeWanted the phrase followed by nextByte is
    // added (when the range can free a slot); protectA and protectB are not evicted for it.
    void learnPhrase(std::uint8_t head, std::uint16_t base, std::uint8_t slot, bool newNodeWanted,
                     std::uint8_t nextByte, std::uint8_t protectA, std::uint8_t protectB) {
        std::uint8_t newSlot = NO_SLOT;
        // Eviction first, so that the neighbours touchNode remembers are live nodes.
        if (newNodeWanted) newSlot = reserveSlot(head, protectA, protectB);
        touchNode(base, slot, head);
        if (newNodeWanted)
            addChild(head, static_cast<std::uint16_t>(base + slot), newSlot, nextByte);
    }

    // The three steps of learnPhrase, for a caller that must look at the table between them.
    // reserveSlot returns the slot the next addChild of the range will fill.
    std::uint8_t reserveSlot(std::uint8_t head, std::uint8_t protectA, std::uint8_t protectB);
    void touchNode(std::uint16_t base, std::uint8_t slot, std::uint8_t head);
    void addChild(std::uint8_t head, std::uint16_t parentNode, std::uint8_t newSlot,
                  std::uint8_t value);

    // Writes the phrase of node index into buffer, last byte first, and returns its length
    // (1..MAX_PHRASE). index must be a root or a live node, whose ancestors are all live, so
    // the walk ends at a root within MAX_PHRASE steps. buffer needs room for MAX_PHRASE bytes.
    unsigned spellPhrase(std::uint32_t index, std::uint8_t* buffer) const {
        unsigned count = 0;
        for (;;) {
            const TrieNode& n = nodes_[index];
            buffer[count++] = n.byteValue;
            if (n.parentIndex == index) return count;
            index = n.parentIndex;
        }
    }

    // While filling: the next slot to hand out. Afterwards: the free slot kept for the next new
    // node, or NO_SLOT between a failed eviction and the addChild that restores the spare.
    std::uint8_t heldSlot(std::uint8_t head) const { return nodes_[head].nextSibling; }
    bool filling(std::uint8_t head) const { return filling_[head] != 0; }
    const TrieNode& node(std::uint32_t index) const { return nodes_[index]; }

  private:
    std::uint8_t evictLeaf(std::uint8_t protectA, std::uint8_t protectB, std::uint8_t head);
    void linkAtSavedPlace(std::uint16_t base, std::uint8_t slot, std::uint8_t head);

    std::array<TrieNode, TRIE_NODES> nodes_{};
    // Index of the roots' children by byte, kept in step with their child lists: a root can
    // have up to 254 children, too many to scan on every lookup.
    std::array<std::uint8_t, ROOTS * ROOTS> rootChildren_{};
    std::array<std::uint8_t, ROOTS> filling_{};

    // Eviction hint, per range: every node less recently used than scanFrom_ has children, so
    // the search for a victim may start there (NO_SLOT: start at the least recent end). The
    // stamps keep the hint exact: they increase along each recency list, so comparing two
    // stamps tells which node is older. A range's clock advances at most once per phrase, so
    // 32 bits are enough for any input the length field can announce.
    std::array<std::uint8_t, ROOTS> scanFrom_{};
    std::array<std::uint32_t, ROOTS> clock_{};
    std::array<std::uint32_t, TRIE_NODES> stamp_{};
    std::uint32_t savedStamp_ = 0;  // stamp for the node that addChild links next
    // Recency neighbours remembered by touchNode for the node that addChild links next.
    std::uint8_t savedOlder_ = NO_SLOT;
    std::uint8_t savedNewer_ = NO_SLOT;
};

// Turns a phrase spelled by spellPhrase into reading order.
inline void reversePhrase(std::uint8_t* buffer, unsigned n) {
    std::reverse(buffer, buffer + n);
}

}  // namespace vornic::core::v6
