/*
 * Exercises the pool's child lists through its own calls: slots come off a range's free list, are
 * linked under a parent, unlinked again, and the result is read back. childrenOf does the reading
 * and checks the back links on the way, so a list with a wrong neighbour or parent fails in
 * whichever test reads it. Neighbours and first children are named by slot within a range, parents
 * by full node index, and slotBase converts between the two. ByteSet is tested separately at the
 * end.
 */
#include "format8/node_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vornic::core::v8 {
namespace {

// p's child list as slots, checking that leftSlot mirrors rightSlot and parentIndex points back.
std::vector<std::uint8_t> childrenOf(const NodePool& pool, std::uint16_t p, std::uint8_t b) {
    std::vector<std::uint8_t> out;
    const std::uint16_t base = slotBase(b);
    std::uint8_t prev = NO_SLOT;
    // The parent's link gives the first child's slot, relative to the range of b even when p is a
    // root. With prev starting at NO_SLOT, the first child must have no left neighbour.
    for (auto d = static_cast<std::uint8_t>(pool[p].link); d != NO_SLOT;
         d = pool[base + d].rightSlot) {
        EXPECT_EQ(pool[base + d].leftSlot, prev);
        EXPECT_EQ(pool[base + d].parentIndex, p);
        out.push_back(d);
        prev = d;
    }
    return out;
}

std::vector<std::uint8_t> bytesOfChildren(const NodePool& pool, std::uint16_t p, std::uint8_t b) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t d : childrenOf(pool, p, b))
        out.push_back(pool[slotBase(b) + d].byteValue);
    return out;
}

TEST(NodePool, StartsWithEmptyTriesAndFreeListsInSlotOrder) {
    const auto pool = std::make_unique<NodePool>();
    EXPECT_EQ(slotBase(0), 256);
    // The 256 roots come first, then 255 slots for each byte: 256 + 255 * 255 + 254 = 65535, the
    // highest index 16 bits can hold.
    EXPECT_EQ(slotBase(255) + 254, 65535);
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the
    // loop.
    for (int b = 0; b < 256; ++b) {
        const auto h = static_cast<std::uint8_t>(b);
        EXPECT_EQ((*pool)[h].link, NO_SLOT);
        EXPECT_EQ(pool->freeHead(h), 0);
        EXPECT_FALSE(pool->inUse(slotBase(h)));
    }
    for (int s = 0; s < 255; ++s)
        EXPECT_EQ(pool->takeSlot('q'), s);
    EXPECT_EQ(pool->freeHead('q'), NO_SLOT);
    EXPECT_EQ(pool->freeHead('r'), 0);  // other ranges untouched
}

TEST(NodePool, InsertSortedGoesAfterEveryByteNotAboveIt) {
    struct Case {
        std::vector<std::uint8_t> existing;
        std::uint8_t x;
        // The 1-based place where x lands: one more than the number of existing bytes not above
        // it. For 'm' among l, m, n that is 3, after the equal byte.
        int position;
        std::vector<std::uint8_t> order;
    };
    const Case cases[] = {
        {{}, 'm', 1, {'m'}},
        {{'l', 'm', 'n'}, 'm', 3, {'l', 'm', 'm', 'n'}},
        {{'d'}, 'b', 1, {'b', 'd'}},
        {{'b'}, 'd', 2, {'b', 'd'}},
        {{'b', 'b'}, 'b', 3, {'b', 'b', 'b'}},
        {{'a', 'c', 'e'}, 'z', 4, {'a', 'c', 'e', 'z'}},
    };
    for (const Case& c : cases) {
        const auto pool = std::make_unique<NodePool>();
        const std::uint8_t h = 'h';
        for (std::uint8_t e : c.existing)
            pool->insertSorted(h, h, pool->takeSlot(h), e);
        const std::uint8_t s = pool->takeSlot(h);
        EXPECT_EQ(pool->insertSorted(h, h, s, c.x), c.position);
        EXPECT_EQ(bytesOfChildren(*pool, h, h), c.order);
        const PoolNode& node = (*pool)[slotBase(h) + s];
        EXPECT_EQ(node.link, NO_SLOT);
        EXPECT_TRUE(pool->inUse(static_cast<std::uint16_t>(slotBase(h) + s)));
        EXPECT_TRUE(pool->childBytes(h).contains(c.x));
        if (c.existing.empty()) {
            EXPECT_EQ(node.leftSlot, NO_SLOT);
            EXPECT_EQ(node.rightSlot, NO_SLOT);
        }
    }
}

TEST(NodePool, InsertFirstAndUnlinkKeepTheListConsistent) {
    const auto pool = std::make_unique<NodePool>();
    const std::uint8_t h = 7;
    const std::uint16_t base = slotBase(h);
    // A child of a slot node, to check both kinds of parent.
    const std::uint8_t mid = pool->takeSlot(h);
    pool->insertFirst(h, h, mid, 'p');
    const auto parent = static_cast<std::uint16_t>(base + mid);
    // Kept in insertion order, so slots[0] is 'a', while the list runs the other way.
    std::vector<std::uint8_t> slots;
    for (std::uint8_t x : {'a', 'b', 'c', 'd'}) {
        slots.push_back(pool->takeSlot(h));
        pool->insertFirst(parent, h, slots.back(), x);
    }
    EXPECT_EQ(bytesOfChildren(*pool, parent, h), (std::vector<std::uint8_t>{'d', 'c', 'b', 'a'}));

    pool->unlinkSlot(h, slots[1]);  // 'b', in the middle
    EXPECT_EQ(bytesOfChildren(*pool, parent, h), (std::vector<std::uint8_t>{'d', 'c', 'a'}));
    pool->unlinkSlot(h, slots[3]);  // 'd', the first
    EXPECT_EQ(bytesOfChildren(*pool, parent, h), (std::vector<std::uint8_t>{'c', 'a'}));
    // Besides unlinking the node, dropLeaf takes its byte out of the parent's childBytes.
    pool->dropLeaf(h, slots[0]);  // 'a', the last
    EXPECT_EQ(bytesOfChildren(*pool, parent, h), (std::vector<std::uint8_t>{'c'}));
    EXPECT_FALSE(pool->childBytes(parent).contains('a'));
    EXPECT_TRUE(pool->childBytes(parent).contains('c'));
    (*pool)[base + slots[2]].link = HOLDER_LINK;  // as a spill leaves it
    // A holder's byte leaves childBytes too, though no call here unlinks the node.
    pool->noteHolder(static_cast<std::uint16_t>(base + slots[2]));
    EXPECT_FALSE(pool->childBytes(parent).contains('c'));
}

TEST(ByteSet, FindsTheLargestMemberNotAbove) {
    ByteSet set;
    EXPECT_EQ(set.highestAtMost(255), -1);
    for (int b : {3, 64, 127, 200})
        set.add(static_cast<std::uint8_t>(b));
    // Queries fall on and just beside members: 126 gives 64 because 127 is already above it.
    const std::pair<int, int> cases[] = {{2, -1},   {3, 3},     {63, 3},    {64, 64},
                                         {126, 64}, {127, 127}, {199, 127}, {255, 200}};
    for (auto [at, want] : cases)
        EXPECT_EQ(set.highestAtMost(static_cast<std::uint8_t>(at)), want) << at;
}

}  // namespace
}  // namespace vornic::core::v8
