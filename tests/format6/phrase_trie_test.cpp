#include "format6/phrase_trie.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vornic::core::v6 {
namespace {

constexpr std::uint8_t H = 'h';
const std::uint16_t BASE = slotBase(H);

// Slots of range head from least to most recently used.
std::vector<unsigned> recency(const PhraseTrie& trie, std::uint8_t head) {
    std::vector<unsigned> order;
    for (std::uint8_t d = trie.node(head).older; d != NO_SLOT && order.size() <= SLOTS_PER_RANGE;
         d = trie.node(slotBase(head) + d).newer) {
        order.push_back(d);
    }
    return order;
}

std::string spell(const PhraseTrie& trie, std::uint32_t index) {
    std::uint8_t buffer[MAX_PHRASE];
    const unsigned n = trie.spellPhrase(index, buffer);
    reversePhrase(buffer, n);
    return std::string(buffer, buffer + n);
}

// Root h learns h followed by each of 0..count-1: one child per value, slots in order.
std::unique_ptr<PhraseTrie> rootWithChildren(unsigned count) {
    auto trie = std::make_unique<PhraseTrie>();
    for (unsigned v = 0; v < count; ++v)
        trie->learnPhrase(H, 0, H, true, static_cast<std::uint8_t>(v), NO_SLOT, NO_SLOT);
    return trie;
}

// Range h holds the chain h, hh, hhh, ... of `count` nodes, each learned from the one before.
std::unique_ptr<PhraseTrie> chain(unsigned count) {
    auto trie = std::make_unique<PhraseTrie>();
    trie->learnPhrase(H, 0, H, true, H, NO_SLOT, NO_SLOT);
    for (unsigned s = 0; s + 1 < count; ++s) {
        const auto slot = static_cast<std::uint8_t>(s);
        trie->learnPhrase(H, BASE, slot, true, H, slot, NO_SLOT);
    }
    return trie;
}

TEST(PhraseTrie, FreshTrieHasEmptyRanges) {
    PhraseTrie trie;
    for (unsigned h : {0u, 97u, 255u}) {
        const auto head = static_cast<std::uint8_t>(h);
        EXPECT_TRUE(trie.filling(head));
        EXPECT_EQ(trie.heldSlot(head), 0);
        EXPECT_EQ(trie.childOf(head, slotBase(head), 0), NO_SLOT);
        EXPECT_EQ(spell(trie, head), std::string(1, static_cast<char>(h)));
    }
}

TEST(PhraseTrie, SpellsPathsRootByteFirst) {
    PhraseTrie trie;
    const std::uint8_t a = 'a';
    const std::uint16_t base = slotBase(a);
    trie.learnPhrase(a, 0, a, true, 'b', NO_SLOT, NO_SLOT);  // slot 0: ab
    trie.learnPhrase(a, base, 0, true, 'c', 0, NO_SLOT);     // slot 1: abc
    trie.learnPhrase(a, base, 1, true, 'd', 1, NO_SLOT);     // slot 2: abcd
    trie.learnPhrase(a, 0, a, true, 'x', NO_SLOT, NO_SLOT);  // slot 3: ax
    EXPECT_EQ(spell(trie, base + 2), "abcd");
    EXPECT_EQ(spell(trie, base + 3), "ax");
    std::uint8_t raw[MAX_PHRASE];
    ASSERT_EQ(trie.spellPhrase(base + 2, raw), 4u);
    EXPECT_EQ(std::string(raw, raw + 4), "dcba") << "spelled last byte first";
    EXPECT_EQ(trie.childOf(a, base, 'b'), 0);
    EXPECT_EQ(trie.childOf(a, base, 'x'), 3);
    EXPECT_EQ(trie.childOf(base + 0, base, 'c'), 1);
    EXPECT_EQ(trie.childOf(base + 0, base, 'd'), NO_SLOT);
    // No learning without newNodeWanted: only the recency order changes.
    trie.learnPhrase(a, base, 2, false, 'e', 2, NO_SLOT);
    EXPECT_EQ(trie.childOf(base + 2, base, 'e'), NO_SLOT);
    EXPECT_EQ(trie.heldSlot(a), 4);
}

TEST(PhraseTrie, RecencyPlacesNewNodesWhereTheirParentWas) {
    // A child of a root becomes the newest, also in an empty range.
    auto trie = chain(1);
    EXPECT_EQ(recency(*trie, H), (std::vector<unsigned>{0}));
    // Touching the newest moves nothing; the new node goes directly in front of it.
    trie->learnPhrase(H, BASE, 0, true, H, 0, NO_SLOT);
    EXPECT_EQ(recency(*trie, H), (std::vector<unsigned>{1, 0}));
    // Otherwise the parent moves to the newest end and the child takes the place it left.
    trie->learnPhrase(H, BASE, 1, true, H, 1, NO_SLOT);
    EXPECT_EQ(recency(*trie, H), (std::vector<unsigned>{2, 0, 1}));
    trie->learnPhrase(H, BASE, 0, true, 'x', 0, NO_SLOT);
    EXPECT_EQ(recency(*trie, H), (std::vector<unsigned>{2, 3, 1, 0}));
    trie->learnPhrase(H, 0, H, true, 'y', NO_SLOT, NO_SLOT);
    EXPECT_EQ(recency(*trie, H), (std::vector<unsigned>{2, 3, 1, 0, 4}));
}

TEST(PhraseTrie, FullRangeRecyclesLeastRecentlyUsedChildlessNode) {
    auto full = rootWithChildren(RANGE_NODES);
    EXPECT_FALSE(full->filling(H));
    EXPECT_EQ(full->heldSlot(H), 254);

    struct Case {
        const char* name;
        std::uint8_t touched;   // node used just before the new one, or NO_SLOT
        std::uint8_t protectB;  // next phrase's node
        std::uint8_t freed;     // the slot that becomes the spare
    };
    const Case cases[] = {
        {"oldest goes", NO_SLOT, NO_SLOT, 0},
        {"protected oldest stays", NO_SLOT, 0, 1},
        {"touched oldest stays", 0, NO_SLOT, 1},
        {"touched and protected", 0, 1, 2},
    };
    for (const Case& c : cases) {
        auto trie = std::make_unique<PhraseTrie>(*full);
        if (c.touched != NO_SLOT)
            trie->learnPhrase(H, BASE, c.touched, false, 0, c.touched, NO_SLOT);
        trie->learnPhrase(H, 0, H, true, 254, NO_SLOT, c.protectB);
        EXPECT_EQ(trie->heldSlot(H), c.freed) << c.name;
        EXPECT_EQ(trie->childOf(H, BASE, 254), 254) << c.name << ": the new node takes the spare";
        for (unsigned v = 0; v <= 254; ++v) {
            const std::uint8_t expected = v == c.freed ? NO_SLOT : static_cast<std::uint8_t>(v);
            EXPECT_EQ(trie->childOf(H, BASE, static_cast<std::uint8_t>(v)), expected)
                << c.name << ", child " << v;
        }
        EXPECT_EQ(recency(*trie, H).size(), RANGE_NODES) << c.name;
        EXPECT_FALSE(trie->filling(H)) << "a range never goes back to filling";
    }
}

TEST(PhraseTrie, FullRangeWithOnlyProtectedLeavesAddsNothing) {
    // A chain of 254 nodes spells 255 bytes; its only childless node is the deepest, 253.
    auto full = chain(RANGE_NODES);
    EXPECT_EQ(spell(*full, BASE + 253), std::string(MAX_PHRASE, 'h'));
    EXPECT_EQ(full->heldSlot(H), 254);
    EXPECT_EQ(recency(*full, H).front(), 253u);

    struct Case {
        std::uint8_t slot, protectA, protectB;
    };
    const Case cases[] = {{253, 253, NO_SLOT}, {252, 252, 253}};
    for (const Case& c : cases) {
        auto trie = std::make_unique<PhraseTrie>(*full);
        trie->learnPhrase(H, BASE, c.slot, true, 'x', c.protectA, c.protectB);
        EXPECT_EQ(trie->heldSlot(H), 254) << "the old spare is kept";
        EXPECT_EQ(trie->childOf(BASE + c.slot, BASE, 'x'), NO_SLOT);
        EXPECT_EQ(spell(*trie, BASE + 253), std::string(MAX_PHRASE, 'h')) << "nothing evicted";
        // Only the touched phrase moved, to the newest end.
        std::vector<unsigned> expected = recency(*full, H);
        std::erase(expected, c.slot);
        expected.push_back(c.slot);
        EXPECT_EQ(recency(*trie, H), expected);
    }
    // The chain stops growing: the deepest node can never learn its successor.
    auto trie = std::make_unique<PhraseTrie>(*full);
    trie->learnPhrase(H, BASE, 253, true, H, 253, NO_SLOT);
    EXPECT_EQ(trie->childOf(BASE + 253, BASE, H), NO_SLOT);
}

TEST(PhraseTrie, EvictionUnlinksAMiddleSibling) {
    // Touching slot 0 makes slot 1 the victim, a sibling with neighbours on both sides.
    auto trie = rootWithChildren(RANGE_NODES);
    trie->learnPhrase(H, BASE, 0, false, 0, 0, NO_SLOT);
    trie->learnPhrase(H, 0, H, true, 254, NO_SLOT, NO_SLOT);
    ASSERT_EQ(trie->heldSlot(H), 1);
    const TrieNode& newer = trie->node(BASE + 2);
    const TrieNode& older = trie->node(BASE + 0);
    EXPECT_EQ(newer.nextSibling, 0);
    EXPECT_EQ(older.prevSibling, 2);
    // The freed slot is reused by the next node, which becomes the first child.
    trie->learnPhrase(H, BASE, 5, true, 'q', 5, NO_SLOT);
    EXPECT_EQ(trie->childOf(BASE + 5, BASE, 'q'), 1);
    EXPECT_EQ(spell(*trie, BASE + 1), std::string{"h"} + static_cast<char>(5) + "q");
}

// The victim as the recency order defines it: the least recently used childless node that is
// not protected, found by a plain walk from the least recent end.
std::uint8_t expectedVictim(const PhraseTrie& trie, std::uint8_t head, std::uint8_t protectA,
                            std::uint8_t protectB) {
    for (unsigned d : recency(trie, head)) {
        if (d != protectA && d != protectB && trie.node(slotBase(head) + d).firstChild == NO_SLOT)
            return static_cast<std::uint8_t>(d);
    }
    return NO_SLOT;
}

TEST(PhraseTrie, RandomLearningEvictsAsTheRecencyOrderSays) {
    // Phrases of a small alphabet in two ranges: full ranges, deep paths, and parents that lose
    // their last child, in every order.
    auto trie = std::make_unique<PhraseTrie>();
    std::mt19937 rng(99);
    const std::uint8_t heads[] = {'a', 'b'};
    int evictions = 0;
    for (int step = 0; step < 60000; ++step) {
        const std::uint8_t head = heads[rng() % 2];
        const std::uint16_t base = slotBase(head);
        const std::vector<unsigned> live = recency(*trie, head);
        // The phrase: the root, or a live node, preferring recent ones now and then.
        const bool single = live.empty() || rng() % 5 == 0;
        std::uint8_t slot = head;
        if (!single) {
            const std::size_t pick =
                rng() % 3 == 0 ? live.size() - 1 - rng() % std::min<std::size_t>(live.size(), 8)
                               : rng() % live.size();
            slot = static_cast<std::uint8_t>(live[pick]);
        }
        const auto next = static_cast<std::uint8_t>('a' + rng() % 3);
        const std::uint32_t index = single ? head : base + slot;
        const bool wanted = trie->childOf(index, base, next) == NO_SLOT;
        const std::uint8_t protectA = single ? NO_SLOT : slot;
        const std::uint8_t protectB = live.empty() || rng() % 2 == 0
                                          ? NO_SLOT
                                          : static_cast<std::uint8_t>(live[rng() % live.size()]);
        const bool recycling = wanted && !trie->filling(head);
        const std::uint8_t spare = trie->heldSlot(head);
        const std::uint8_t victim =
            recycling ? expectedVictim(*trie, head, protectA, protectB) : NO_SLOT;

        trie->learnPhrase(head, single ? 0 : base, slot, wanted, next, protectA, protectB);

        if (recycling) {
            ++evictions;
            ASSERT_EQ(trie->heldSlot(head), victim == NO_SLOT ? spare : victim) << "step " << step;
            if (victim != NO_SLOT) {
                ASSERT_EQ(trie->childOf(index, base, next), spare);
            }
        }
        ASSERT_LE(recency(*trie, head).size(), RANGE_NODES);
    }
    EXPECT_GT(evictions, 10000);
}

}  // namespace
}  // namespace vornic::core::v6
