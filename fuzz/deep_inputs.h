// The fixed large inputs behind the deep harnesses and their seeds, made at fuzz time from code
// alone: the same bytes on every machine.
//
// 6V: an input whose stream fills the trie ranges of many heads and evicts in them, fills one
// range with a single chain (nothing left to evict, then the newest node evicted), restores more
// than 4 MiB (the window slides, and its positions are swept, old ones set back) and then
// repeats text from the start, whose phrases are too old for the window and are spelled from the
// trie.
//
// 8V: a stream written phrase by phrase (craft8.h) that spills tens of thousands of strings,
// releases most of them and keeps some for good, so that the dictionary's ring laps onto live
// strings; it restores several MiB, names nodes last written megabytes earlier, and ends on a
// range whose sweeps free nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "fuzz/craft8.h"
#include "fuzz/synth.h"

namespace vornic::fuzz {

using Bytes = std::vector<std::uint8_t>;

// An input and where, in it, the part ends that a deep harness decodes before the fuzzed bits.
struct DeepInput {
    Bytes data;              // 6V: the input to compress; 8V: a whole compressed file
    std::uint32_t boundary;  // bytes restored by the part before the fuzzed bits begin
};

inline DeepInput deepInput6() {
    // Sizes are (p0 + 1) * 16 << (p1 % 12) bytes, distances three bytes, little-endian.
    static constexpr std::uint8_t PROGRAM[] = {
        TEXT, 15, 10, 1,      // 256 KiB of text: full ranges, evictions
        RUN, 'r', 17, 8,      // 72 KiB of one byte: a chain of 254 nodes, nothing to evict
        HEADS, 0, 1, 255, 0,  // 4 KiB over every byte value: the newest node evicted
        TEXT, 0, 9, 2,        // 8 KiB of other text
        RUN, 'q', 127, 11,    // 4 MiB: the window slides, twice 32 times, and is swept twice,
                              // the second time with positions of the first text 4 MiB old
        COPY, 0x60, 0xC9, 0x43, 2, 10,  // 48 KiB of the first text: spelled from the trie
        // After the boundary: what the seeds go on with.
        COPY, 0xE0, 0xC1, 0x45, 0, 10,  // 16 KiB more of it
        TEXT, 0, 10, 3,                 // 16 KiB of new text
        RUN, 'r', 0, 9,                 // the full chain again
    };
    constexpr std::uint32_t BOUNDARY = 262144 + 73728 + 4096 + 8192 + 4194304 + 49152;
    constexpr std::uint32_t SIZE = BOUNDARY + 16384 + 16384 + 8192;
    return {Synth::make(PROGRAM, SIZE), BOUNDARY};
}

namespace craft8 {

// Range 255 is kept apart from the churn: a chain there is written first and named again at the
// end, when its nodes were last written megabytes earlier.
inline constexpr std::uint8_t APART = 255;

// Grows the chain of the previous phrase: the node still pending from it is named, so every
// phrase is the previous one followed by the head byte. Stops after `steps` phrases or when the
// range has no slot left for the next node.
inline core::Status grow(Craft8& c, std::uint8_t head, int steps) {
    core::Status st = core::Status::Ok;
    for (int i = 0; i < steps && st == core::Status::Ok; ++i) {
        if (!c.pending() || c.prevHead() != head) break;
        if (c.model().pool.freeHead(head) == core::NO_SLOT) break;
        st = c.node(head, c.reservedSlot());
    }
    return st;
}

inline bool hasOrdinaryChild(const core::v8::NodePool& pool, std::uint16_t n, std::uint8_t b) {
    return pool[n].link < core::NO_SLOT && pool.childBytes(n).contains(b);
}

// A new unbranched chain of `length` nodes in head's range: a one-byte phrase of head, then one
// of a byte not yet under root head (their node, the root child, is the chain's first), then the
// chain grown from it. No node gets an ordinary sibling of its own byte, as in what an encoder
// writes. The range's sweeps spill such chains into strings.
inline core::Status newChain(Craft8& c, std::uint8_t head, int round, int length) {
    using namespace core::v8;
    using core::ROOTS, core::SLOTS_PER_RANGE, core::TRIE_NODES, core::slotBase;
    const NodePool& pool = c.model().pool;
    std::uint8_t second = 0;
    for (int j = 1; j < APART; ++j) {
        second = static_cast<std::uint8_t>((head + j + round) % APART);
        if (second != head && !hasOrdinaryChild(pool, head, second) &&
            !hasOrdinaryChild(pool, second, head))
            break;
    }
    core::Status st = c.single(head);
    const auto first = static_cast<std::uint16_t>(slotBase(head) + c.reservedSlot());
    if (st == core::Status::Ok) st = c.single(second);
    // Linked unless the sweep after head freed nothing.
    if (st != core::Status::Ok || !pool.inUse(first) || pool[first].byteValue != second) return st;
    st = c.node(head, static_cast<std::uint8_t>(first - slotBase(head)));
    if (st == core::Status::Ok) st = grow(c, head, length - 1);
    return st;
}

// Round after round, a new chain in every range but APART. Holders whose string starts in the
// first eighth of each 256 cells are named in every round, so that they stay; the others run
// out and are released. 44 rounds of 32 write more than the ring's 262144 cells.
inline core::Status churn(Craft8& c, int rounds, int length) {
    using namespace core::v8;
    using core::ROOTS, core::SLOTS_PER_RANGE, core::TRIE_NODES, core::slotBase;
    const NodePool& pool = c.model().pool;
    core::Status st = core::Status::Ok;
    std::vector<std::vector<std::uint8_t>> kept(ROOTS);  // per range, the slots of holders kept
    std::vector<std::uint8_t> isKept(TRIE_NODES);
    for (int round = 0; round < rounds && st == core::Status::Ok; ++round) {
        for (std::size_t n = ROOTS; n < TRIE_NODES; ++n) {
            const PoolNode& node = pool[n];
            const bool keep = node.isHolder() && (node.link - HOLDER_LINK) % 256 < 32;
            if (keep && isKept[n] == 0) {
                const std::size_t range = (n - ROOTS) / SLOTS_PER_RANGE;
                kept[range].push_back(static_cast<std::uint8_t>((n - ROOTS) % SLOTS_PER_RANGE));
            }
            isKept[n] = keep ? 1 : 0;
        }
        for (int h = 0; h < APART && st == core::Status::Ok; ++h) {
            const auto head = static_cast<std::uint8_t>(h);
            const std::uint16_t base = slotBase(head);
            std::erase_if(kept[h], [&](std::uint8_t s) { return !pool[base + s].isHolder(); });
            // Three times: a round may sweep a range twice, and each sweep halves the counts.
            for (int times = 0; times < 3; ++times) {
                for (std::size_t k = 0; k < kept[h].size() && st == core::Status::Ok; ++k)
                    st = c.node(head, kept[h][k]);
            }
            if (st == core::Status::Ok) st = newChain(c, head, round, length);
        }
    }
    return st;
}

// As churn, but every holder is named before its range's next chain, so that none is released
// and the ring fills up. Ends when a spill finds no room (AuxSpent).
inline core::Status fill(Craft8& c, int length) {
    using namespace core::v8;
    using core::ROOTS, core::SLOTS_PER_RANGE, core::TRIE_NODES, core::slotBase;
    const NodePool& pool = c.model().pool;
    core::Status st = core::Status::Ok;
    for (int round = 0; st == core::Status::Ok; ++round) {
        for (int h = 0; h < APART && st == core::Status::Ok; ++h) {
            const auto head = static_cast<std::uint8_t>(h);
            const std::uint16_t base = slotBase(head);
            for (int times = 0; times < 2; ++times) {
                for (unsigned s = 0; s < SLOTS_PER_RANGE && st == core::Status::Ok; ++s) {
                    if (pool[base + s].isHolder()) st = c.node(head, static_cast<std::uint8_t>(s));
                }
            }
            if (st == core::Status::Ok) st = newChain(c, head, round, length);
        }
    }
    return st;
}

}  // namespace craft8

// What the 8V stream does after the boundary.
enum class Continue8 {
    Chain,   // names the full chain a few more times
    Reject,  // then names the slot taken after a sweep that freed nothing, a node that cannot
             // exist (the decoder's InvalidFormat; no encoder writes it)
    Spend,   // keeps every string and adds more until the dictionary has no room (AuxSpent)
};

inline DeepInput deepInput8(Continue8 then = Continue8::Chain) {
    using namespace craft8;
    using core::NO_SLOT;
    Craft8 c;
    c.single(0);
    c.single(APART);
    grow(c, APART, 40);  // the chain that waits
    const std::uint8_t deepest = c.prevSlot();
    churn(c, 44, 32);
    // Nodes of the waiting chain, last written megabytes ago; each gets a leaf child.
    const core::v8::NodePool& pool = c.model().pool;
    for (std::uint8_t s = 0; s < deepest; ++s) {
        c.node(APART, s);
        c.single(static_cast<std::uint8_t>(s + 1));
    }
    // The chain grown until its range is full: the sweeps drop the leaves, then free nothing,
    // since the only leaf left is the phrase's own node, and the slot taken goes back.
    c.node(APART, deepest);
    grow(c, APART, 400);
    const std::uint32_t boundary = static_cast<std::uint32_t>(c.restored());
    // After the boundary: the whole chain, again and again, each time with nothing freed.
    const std::uint8_t leaf = c.prevSlot();
    for (int i = 0; i < 16; ++i)
        c.node(APART, leaf);
    std::uint32_t more = 0;  // announced beyond what the groups restore, for a stop before them
    if (then == Continue8::Reject && c.pending() && pool.freeHead(APART) == NO_SLOT) {
        c.writeOnly(APART, c.reservedSlot());
        more = 255;
    } else if (then == Continue8::Spend) {
        fill(c, 32);
        more = 255;
    }
    return {c.finish(static_cast<std::int32_t>(c.restored() + more)), boundary};
}

}  // namespace vornic::fuzz
