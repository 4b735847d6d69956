/*
 * Puts the node table into its empty state, with each range's slots chained into a free list
 * headed at its root, and finds where a new child belongs among siblings kept in byte order.
 */
#include "format8/node_pool.h"

namespace vornic::core::v8 {

void NodePool::initialize() {
    for (unsigned b = 0; b < ROOTS; ++b) {
        nodes_[b] =
            PoolNode{NO_SLOT, static_cast<std::uint16_t>(b), static_cast<std::uint8_t>(b), 0, 0, 0};
    }
    for (std::size_t n = ROOTS; n < TRIE_NODES; ++n) {
        const auto slot = static_cast<std::uint8_t>((n - ROOTS) % SLOTS_PER_RANGE);
        nodes_[n] = PoolNode{0, static_cast<std::uint16_t>(n),      0, 0,
                             0, static_cast<std::uint8_t>(slot + 1)};  // slot 254 ends with NO_SLOT
    }
    // Cleared along with the links, because childBytes answers for a root from these sets without
    // walking its list.
    rootBytes_.fill(ByteSet{});
    sharedByte_.fill(0);
}

int NodePool::insertSorted(std::uint16_t p, std::uint8_t b, std::uint8_t s, std::uint8_t x) {
    const PoolNode* const range = &nodes_[slotBase(b)];
    int position = 1;
    std::uint8_t before = NO_SLOT;
    // p must not be a holder: the cast would cut its string link down to a false slot number.
    auto after = static_cast<std::uint8_t>(nodes_[p].link);
    // Format tie-break: the new node goes after every sibling with an equal byte.
    while (after != NO_SLOT && range[after].byteValue <= x) {
        ++position;
        before = after;
        after = range[before].rightSlot;
    }
    linkAfter(p, b, s, x, before);
    return position;
}

}  // namespace vornic::core::v8
