#include "format8/node_recycling.h"

namespace vornic::core::v8 {

SpillResult spillChain(Model& model, std::uint8_t b, std::uint16_t keepNode, SweepBuffer& sweep,
                       int limit, int& i) {
    NodePool& pool = model.pool;
    const std::uint16_t base = slotBase(b);
    std::array<std::uint8_t, AuxDictionary::MAX_STRING> bytes;
    int n = 0;
    int pos = i;
    std::uint8_t s = sweep[static_cast<std::size_t>(i)];
    std::uint16_t p = pool[base + s].parentIndex;
    // Climb while s is the only child of a slot node other than keepNode; the buffer bound keeps
    // the chain within MAX_STRING nodes.
    while (p >= ROOTS && p != keepNode && pool[p].link == s &&
           pool[base + s].rightSlot == NO_SLOT && pos < limit) {
        bytes[static_cast<std::size_t>(n)] = pool[base + s].byteValue;
        if (n > 0) sweep[static_cast<std::size_t>(++pos)] = s;  // the leaf is in the buffer already
        ++n;
        s = static_cast<std::uint8_t>(p - base);
        p = pool[base + s].parentIndex;
    }
    if (n < 2) return SpillResult::None;
    // base + s, where the climb stopped, keeps its phrase as a holder of the moved bytes.
    if (model.aux.spill(bytes.data(), n, pool[base + s]) != Status::Ok) return SpillResult::Spent;
    pool.noteHolder(static_cast<std::uint16_t>(base + s));
    ++model.stats.spills;
    i = pos;
    return SpillResult::Spilled;
}

Status recycleRange(Model& model, std::uint8_t b, std::uint8_t curSlot, std::uint8_t reservedSlot,
                    bool endsOnSlot) {
    NodePool& pool = model.pool;
    const std::uint16_t base = slotBase(b);
    const auto keepNode = static_cast<std::uint16_t>(endsOnSlot ? base + curSlot : curSlot);
    const std::uint8_t protectedSlot = endsOnSlot ? curSlot : NO_SLOT;
    ++model.stats.sweeps;

    // Scan from the slot after the one just taken, wrapping and skipping NO_SLOT, until the two
    // ends of the buffer meet. Every slot but the reserved one is in use here.
    SweepBuffer sweep{};
    int lo = 1;
    int hi = SWEEP_LAST;
    for (auto s = static_cast<std::uint8_t>(reservedSlot + 1); hi > lo && s != reservedSlot; ++s) {
        if (s == NO_SLOT || s == protectedSlot) continue;
        PoolNode& node = pool[base + s];
        // Leaves, inner nodes and holders come in no pattern, so the step has no branch: both
        // ends of the buffer are written (lo < hi) and kept only for a leaf or a spent holder,
        // whose string is released below.
        const std::int32_t link = node.link;
        const bool holder = link >= HOLDER_LINK;
        const bool spent = holder && node.hits == 0;
        sweep[static_cast<std::size_t>(lo)] = s;
        sweep[static_cast<std::size_t>(hi)] = s;
        lo += link == NO_SLOT ? 1 : 0;
        hi -= spent ? 1 : 0;
        node.hits = static_cast<std::uint8_t>(holder ? node.hits / 2 : node.hits);
    }

    // Released in scan order; a holder has no children, so no unlink depends on another.
    for (int j = SWEEP_LAST; j > hi; --j) {
        const std::uint8_t s = sweep[static_cast<std::size_t>(j)];
        model.aux.release(pool[base + s]);
        ++model.stats.releases;
        pool.unlinkSlot(b, s);
    }

    // Leaves in buffer order; each sees the trie as the earlier ones left it. A spill overwrites
    // the entries after its leaf, and the leaves that were there stay in the trie.
    int i = 1;
    while (i < lo) {
        // Most leaves are not the only child of a slot node: spillChain's first test, here, saves
        // the call for them.
        const std::uint8_t s = sweep[static_cast<std::size_t>(i)];
        const PoolNode& leaf = pool[base + s];
        const std::uint16_t p = leaf.parentIndex;
        const bool onlyChild = p >= ROOTS && p != keepNode && pool[p].link == s &&
                               leaf.rightSlot == NO_SLOT && i < hi - 1;
        const SpillResult r =
            onlyChild ? spillChain(model, b, keepNode, sweep, hi - 1, i) : SpillResult::None;
        if (r == SpillResult::Spent) return Status::AuxSpent;
        if (r == SpillResult::None) {
            pool.dropLeaf(b, s);
            ++model.stats.dropped;
        }
        ++i;
    }
    if (i > lo) lo = i;
    sweep[static_cast<std::size_t>(lo)] = NO_SLOT;
    sweep[static_cast<std::size_t>(hi)] = NO_SLOT;

    // Merge the front part (1 .. lo-1) and the back part (32 down to hi+1) into the free list.
    // Format tie-break: a plain comparison of slot numbers with reservedSlot as a bias, not a
    // circular order.
    std::size_t fi = 1;
    std::size_t bj = SWEEP_LAST;
    std::uint8_t f = sweep[fi];
    std::uint8_t k = sweep[bj];
    const auto frontLimit = static_cast<std::size_t>(lo);
    const auto backLimit = static_cast<std::size_t>(hi);
    auto frontFirst = [&] { return (k > f || k < reservedSlot) && fi < frontLimit; };
    pool[b].rightSlot = frontFirst() ? f : k;
    while (fi < frontLimit || bj > backLimit) {
        std::uint8_t t;
        if (frontFirst()) {
            t = f;
            f = sweep[++fi];
        } else {
            t = k;
            k = sweep[--bj];
        }
        PoolNode& freed = pool[base + t];
        freed.rightSlot = frontFirst() ? f : k;
        freed.parentIndex = static_cast<std::uint16_t>(base + t);
    }
    if (pool[b].rightSlot == NO_SLOT) ++model.stats.idleSweeps;
    return Status::Ok;
}

}  // namespace vornic::core::v8
