#include "format6/child_index.h"

#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace vornic::core::v6 {
namespace {

constexpr std::uint8_t H = 'h';
const std::uint16_t BASE = slotBase(H);

struct IndexedTrie {
    PhraseTrie trie;
    ChildIndex index;
};

// Live non-root nodes of range H, found through the child lists.
std::vector<std::uint8_t> liveSlots(const PhraseTrie& trie) {
    std::vector<std::uint8_t> live;
    std::vector<std::uint32_t> todo{H};
    while (!todo.empty()) {
        const std::uint32_t n = todo.back();
        todo.pop_back();
        for (std::uint8_t k = trie.node(n).firstChild; k != NO_SLOT;
             k = trie.node(BASE + k).nextSibling) {
            live.push_back(k);
            todo.push_back(BASE + k);
        }
    }
    return live;
}

// Learning in a full range recycles nodes all the time; the index must name exactly the
// children the sibling lists hold, for every node and byte, after every step. A four-letter
// alphabet makes long sibling lists and many keys with the same home cell.
TEST(ChildIndex, FollowsTheTrieThroughRecycling) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        auto t = std::make_unique<IndexedTrie>();
        std::mt19937 rng(seed);
        const std::uint8_t letters[] = {'a', 'b', 'c', H};
        std::vector<std::uint8_t> live;
        for (int step = 0; step < 4000; ++step) {
            // The phrase: the root or a random live node; the byte after it: a random letter.
            const bool multi = !live.empty() && rng() % 8 != 0;
            const std::uint8_t slot = multi ? live[rng() % live.size()] : H;
            const std::uint8_t next = letters[rng() % 4];
            const std::uint32_t node = multi ? BASE + slot : H;
            const bool wanted = t->trie.childOf(node, BASE, next) == NO_SLOT;
            learnIndexed(t->trie, t->index, H, multi, slot, wanted, next, multi ? slot : NO_SLOT,
                         NO_SLOT);
            live = liveSlots(t->trie);
            for (const std::uint8_t p : live) {
                for (const std::uint8_t v : letters) {
                    ASSERT_EQ(t->index.find(t->trie, H, p, v), t->trie.childOf(BASE + p, BASE, v))
                        << "seed " << seed << " step " << step << " node " << int{p} << " byte "
                        << int{v};
                }
            }
        }
        EXPECT_FALSE(t->trie.filling(H)) << "the range must have been full";
    }
}

}  // namespace
}  // namespace vornic::core::v6
