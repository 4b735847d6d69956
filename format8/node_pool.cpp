#include "format8/node_pool.h"

namespace vornic::v8 {

void NodePool::init() {
    for (int b = 0; b < ROOTS; ++b) {
        nodes_[static_cast<std::size_t>(b)] =
            PoolNode{NO_SLOT, static_cast<std::uint16_t>(b), static_cast<std::uint8_t>(b), 0, 0, 0};
    }
    for (std::size_t n = ROOTS; n < POOL_SIZE; ++n) {
        const auto slot = static_cast<std::uint8_t>((n - ROOTS) % SLOTS_PER_RANGE);
        nodes_[n] = PoolNode{0, static_cast<std::uint16_t>(n),      0, 0,
                             0, static_cast<std::uint8_t>(slot + 1)};  // slot 254 ends with NO_SLOT
    }
}

int NodePool::insertSorted(std::uint16_t p, std::uint8_t b, std::uint8_t s, std::uint8_t x) {
    PoolNode* const range = &nodes_[slotBase(b)];
    PoolNode& parent = nodes_[p];
    int position = 1;
    std::uint8_t before = NO_SLOT;
    auto after = static_cast<std::uint8_t>(parent.link);
    if (after == NO_SLOT) {
        parent.link = s;
    } else if (range[after].byteValue > x) {
        parent.link = s;
        range[after].leftSlot = s;
    } else {
        // Format tie-break: the new node goes after every sibling with an equal byte.
        do {
            ++position;
            before = after;
            after = range[before].rightSlot;
        } while (after != NO_SLOT && range[after].byteValue <= x);
        range[before].rightSlot = s;
        if (after != NO_SLOT) range[after].leftSlot = s;
    }
    PoolNode& node = range[s];
    node.byteValue = x;
    node.link = NO_SLOT;
    node.leftSlot = before;
    node.rightSlot = after;
    node.parentIndex = p;
    return position;
}

void NodePool::insertFirst(std::uint16_t p, std::uint8_t b, std::uint8_t s, std::uint8_t x) {
    PoolNode* const range = &nodes_[slotBase(b)];
    PoolNode& parent = nodes_[p];
    const auto old = static_cast<std::uint8_t>(parent.link);
    parent.link = s;
    if (old != NO_SLOT) range[old].leftSlot = s;
    PoolNode& node = range[s];
    node.byteValue = x;
    node.link = NO_SLOT;
    node.leftSlot = NO_SLOT;
    node.rightSlot = old;
    node.parentIndex = p;
}

void NodePool::unlinkSlot(std::uint8_t b, std::uint8_t s) {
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
    if (r != NO_SLOT) range[r].leftSlot = l;
}

}  // namespace vornic::v8
