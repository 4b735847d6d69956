// The node pool of the 8V model: one trie of earlier phrases per head byte, all in one table.
//
// The nodes are indexed as in common/slot_ranges.h: the roots, then the 255 slots of each head
// byte's range. Sibling and free-list links hold slot numbers.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/slot_ranges.h"

namespace vornic::core::v8 {

// A `link` of HOLDER_LINK or more marks a holder: its string starts at cell link - HOLDER_LINK.
inline constexpr std::int32_t HOLDER_LINK = 256;

// A set of byte values.
class ByteSet {
  public:
    void clear() { words_ = {}; }
    void add(std::uint8_t b) { words_[b >> 6] |= std::uint64_t{1} << (b & 63); }
    // Adds b when `yes`, without a branch.
    void addIf(std::uint8_t b, bool yes) {
        words_[b >> 6] |= std::uint64_t{yes ? 1u : 0u} << (b & 63);
    }
    void remove(std::uint8_t b) { words_[b >> 6] &= ~(std::uint64_t{1} << (b & 63)); }
    bool contains(std::uint8_t b) const { return (words_[b >> 6] >> (b & 63)) & 1; }
    // Bits 64k .. 64k+63 of the set, k in 0..3.
    std::uint64_t word(std::size_t k) const { return words_[k]; }
    void setWord(std::size_t k, std::uint64_t bits) { words_[k] = bits; }

    // The largest member not above b, or -1.
    int highestAtMost(std::uint8_t b) const {
        int w = b >> 6;
        const unsigned bit = b & 63u;
        std::uint64_t m = words_[static_cast<std::size_t>(w)] &
                          (bit == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (bit + 1)) - 1);
        for (;;) {
            if (m != 0) return w * 64 + 63 - std::countl_zero(m);
            if (--w < 0) return -1;
            m = words_[static_cast<std::size_t>(w)];
        }
    }

  private:
    std::array<std::uint64_t, 4> words_{};
};

struct PoolNode {
    // 0..254 first child's slot, NO_SLOT no child, HOLDER_LINK+ a holder (no children).
    std::int32_t link;
    // Parent's node index; a root and a free slot hold their own index.
    std::uint16_t parentIndex;
    std::uint8_t byteValue;  // the byte this node adds to its parent's phrase
    std::uint8_t hits;       // use count of a holder; stale for other nodes
    std::uint8_t leftSlot;   // previous sibling
    // Next sibling; for a root the first free slot of its range (freeHead); for a free slot the
    // next free slot.
    std::uint8_t rightSlot;

    bool isHolder() const { return link >= HOLDER_LINK; }
};

class NodePool {
  public:
    NodePool() { initialize(); }

    // Every trie empty, every range's free list 0, 1, ... 254.
    void initialize();

    PoolNode& operator[](std::size_t i) { return nodes_[i]; }
    const PoolNode& operator[](std::size_t i) const { return nodes_[i]; }

    std::uint8_t freeHead(std::uint8_t b) const { return nodes_[b].rightSlot; }

    // A slot node is in use exactly when it is not its own parent. Roots count as in use.
    bool inUse(std::uint16_t n) const { return n < ROOTS || nodes_[n].parentIndex != n; }

    // Removes the first free slot of b's range and returns it. The free list must not be empty.
    std::uint8_t takeSlot(std::uint8_t b) {
        PoolNode& root = nodes_[b];
        const std::uint8_t s = root.rightSlot;
        root.rightSlot = nodes_[slotBase(b) + s].rightSlot;
        return s;
    }

    // Makes s the only free slot again, after a sweep that freed nothing. s still ends the list.
    void giveBack(std::uint8_t b, std::uint8_t s) { nodes_[b].rightSlot = s; }

    // Encoder: links slot s of b's range under p in byte order (after every sibling whose byte is
    // not greater than x) and returns its 1-based position among p's children.
    int insertSorted(std::uint16_t p, std::uint8_t b, std::uint8_t s, std::uint8_t x);

    // Decoder: links slot s of b's range as p's first child.
    void insertFirst(std::uint16_t p, std::uint8_t b, std::uint8_t s, std::uint8_t x) {
        linkAfter(p, b, s, x, NO_SLOT);
    }

    // Links slot s of b's range under p right after p's child `before` (NO_SLOT: as the first
    // child) and makes it a childless node of byte x.
    void linkAfter(std::uint16_t p, std::uint8_t b, std::uint8_t s, std::uint8_t x,
                   std::uint8_t before);

    // Removes slot s of b's range from its parent's child list; its own fields stay.
    void unlinkSlot(std::uint8_t b, std::uint8_t s);

    // Unlinks the ordinary leaf in slot s of b's range.
    void dropLeaf(std::uint8_t b, std::uint8_t s) {
        const PoolNode& leaf = nodes_[slotBase(b) + s];
        if (leaf.parentIndex < ROOTS) rootBytes_[leaf.parentIndex].remove(leaf.byteValue);
        unlinkSlot(b, s);
    }

    // Node n has just become a holder: its parent no longer counts it as an ordinary child.
    void noteHolder(std::uint16_t n) {
        if (nodes_[n].parentIndex < ROOTS)
            rootBytes_[nodes_[n].parentIndex].remove(nodes_[n].byteValue);
    }

    // The bytes of n's ordinary children (not holders). A root's are kept beside its list (up to
    // 254 children), so that the rank code's exclusions cost no long walk; a slot node has few
    // children in one range, and its list is walked. Ordinary siblings never share a byte in what
    // an encoder writes (the greedy parse only adds a child for a byte that no ordinary child
    // continues); where a damaged stream made a root's share one, its list is walked too.
    // Meaningless for a holder.
    ByteSet childBytes(std::uint16_t n) const {
        if (keepsChildSet(n)) return rootBytes_[n];
        return walkChildBytes(n);
    }

    // Whether childBytes(n) is the set kept beside a root's list rather than a walk.
    bool keepsChildSet(std::uint16_t n) const { return n < ROOTS && sharedByte_[n] == 0; }

    // Slot 0 of the range that holds n's children.
    const PoolNode* rangeOf(std::uint16_t n) const {
        return &nodes_[n < ROOTS ? slotBase(static_cast<std::uint8_t>(n))
                                 : static_cast<std::uint16_t>(n - (n - ROOTS) % SLOTS_PER_RANGE)];
    }

  private:
    std::array<PoolNode, TRIE_NODES> nodes_;
    PoolNode spare_{};  // takes the sibling-link writes of a list's last node

    // The node in slot s of a range, or the spare for NO_SLOT. Whether a sibling follows has no
    // pattern, so the choice is made on the address, without a branch.
    PoolNode& followerOf(PoolNode* range, std::uint8_t s) {
        const auto none = std::uintptr_t{0} - static_cast<std::uintptr_t>(s == NO_SLOT);
        const auto node = reinterpret_cast<std::uintptr_t>(range + s);
        const auto spare = reinterpret_cast<std::uintptr_t>(&spare_);
        return *reinterpret_cast<PoolNode*>((node & ~none) | (spare & none));
    }

    ByteSet walkChildBytes(std::uint16_t n) const {
        ByteSet bytes;
        if (nodes_[n].isHolder()) return bytes;
        const PoolNode* const range = rangeOf(n);
        for (auto c = static_cast<std::uint8_t>(nodes_[n].link); c != NO_SLOT;
             c = range[c].rightSlot) {
            bytes.addIf(range[c].byteValue, !range[c].isHolder());
        }
        return bytes;
    }

    std::array<ByteSet, ROOTS> rootBytes_;
    std::array<std::uint8_t, ROOTS> sharedByte_{};  // 1: two ordinary children share a byte
};

// Linking and unlinking run once or more per phrase: here so that the coder loops can inline them.
// Forcibly inline: the encoder's two loops (one stage, and the parse of two) both call it.
[[gnu::always_inline]] inline void NodePool::linkAfter(std::uint16_t p, std::uint8_t b,
                                                       std::uint8_t s, std::uint8_t x,
                                                       std::uint8_t before) {
    const std::uint16_t base = slotBase(b);
    PoolNode* const range = &nodes_[base];
    PoolNode& parent = nodes_[p];
    std::uint8_t after;
    if (before == NO_SLOT) {
        after = static_cast<std::uint8_t>(parent.link);
        parent.link = s;
    } else {
        after = range[before].rightSlot;
        range[before].rightSlot = s;
    }
    followerOf(range, after).leftSlot = s;
    PoolNode& node = range[s];
    node.byteValue = x;
    node.link = NO_SLOT;
    node.leftSlot = before;
    node.rightSlot = after;
    node.parentIndex = p;  // `hits` keeps its stale value
    if (p < ROOTS) {
        // A second ordinary child with the same byte only comes from a damaged stream; from then
        // on the set cannot follow removals, so the root's children are walked instead.
        if (rootBytes_[p].contains(x)) sharedByte_[p] = 1;
        rootBytes_[p].add(x);
    }
}

inline void NodePool::unlinkSlot(std::uint8_t b, std::uint8_t s) {
    PoolNode* const range = &nodes_[slotBase(b)];
    const PoolNode& node = range[s];
    const std::uint8_t r = node.rightSlot;
    const std::uint8_t l = node.leftSlot;
    PoolNode& parent = nodes_[node.parentIndex];
    if (parent.link == s) {
        parent.link = r;
    } else {
        range[l].rightSlot = r;
    }
    followerOf(range, r).leftSlot = l;
}

}  // namespace vornic::core::v8
