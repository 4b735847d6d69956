#include "format8/node_recycling.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "format8_test_support.h"

namespace vornic::core::v8 {
namespace {

using test8::expectConsistentRange;

constexpr int ROOT = -1;
constexpr std::uint8_t FILLER = 0xF0;

struct Placed {
    int slot;
    int parent;  // a slot of the range, or ROOT
    std::uint8_t byte;
};

// A full range of head byte B: every slot but `reserved` in use. The slots named in `placed`
// are linked where they say; all others form one chain from the root, in slot order, whose
// last node is the current phrase's final node (keep), a protected leaf. The chain's nodes all
// have a child, so a sweep frees nothing of it.
class FullRange {
  public:
    static constexpr std::uint8_t B = 'm';

    FullRange(std::uint8_t reserved, const std::vector<Placed>& placed) : reserved_(reserved) {
        NodePool& pool = model_->pool;
        int lastFiller = ROOT;
        for (int s = 0; s < 255; ++s) {
            EXPECT_EQ(pool.takeSlot(B), s);
            if (s == reserved) continue;
            const Placed* pl = nullptr;
            for (const Placed& c : placed)
                if (c.slot == s) pl = &c;
            const int parent = pl != nullptr ? pl->parent : lastFiller;
            pool.insertSorted(indexOf(parent), B, static_cast<std::uint8_t>(s),
                              pl != nullptr ? pl->byte : FILLER);
            if (pl == nullptr) lastFiller = s;
        }
        EXPECT_EQ(pool.freeHead(B), NO_SLOT);
        keep_ = static_cast<std::uint8_t>(lastFiller);
    }

    static std::uint16_t indexOf(int slot) {
        return slot == ROOT ? B : static_cast<std::uint16_t>(slotBase(B) + slot);
    }
    PoolNode& node(int slot) { return model_->pool[indexOf(slot)]; }
    Model& model() { return *model_; }

    // Turns the leaf in `slot` into a holder of `text` with the given use count.
    void makeHolder(int slot, std::string_view text, std::uint8_t hits) {
        std::vector<std::uint8_t> bytes(text.rbegin(), text.rend());
        ASSERT_EQ(model_->aux.spill(bytes.data(), static_cast<int>(bytes.size()), node(slot)),
                  Status::Ok);
        model_->pool.noteHolder(indexOf(slot));
        node(slot).hits = hits;
    }

    Status sweep() { return recycleRange(*model_, B, keep_, reserved_, true); }

    std::vector<int> freeList() const {
        std::vector<int> out;
        const NodePool& pool = model_->pool;
        for (std::uint8_t s = pool.freeHead(B); s != NO_SLOT; s = pool[slotBase(B) + s].rightSlot)
            out.push_back(s);
        return out;
    }

    std::string stringOf(int slot) {
        std::uint8_t buf[AuxDictionary::MAX_STRING];
        const int n = model_->aux.copyString(node(slot), buf);
        return std::string(buf, buf + n);
    }

    // Consistency once the taken slot is settled: given back, or linked under keep.
    void expectConsistent() {
        if (freeList().empty()) {
            model_->pool.giveBack(B, reserved_);
        } else {
            model_->pool.insertSorted(indexOf(keep_), B, reserved_, 'z');
        }
        EXPECT_EQ(expectConsistentRange(*model_, B, true), 0);
    }

    std::uint8_t keep() const { return keep_; }

  private:
    std::unique_ptr<Model> model_ = std::make_unique<Model>();
    std::uint8_t reserved_;
    std::uint8_t keep_ = 0;
};

TEST(NodeRecycling, AnUnbranchedRangeFreesNothing) {
    FullRange r(254, {});
    ASSERT_EQ(r.keep(), 253);
    ASSERT_EQ(r.sweep(), Status::Ok);
    EXPECT_TRUE(r.freeList().empty());
    EXPECT_EQ(r.model().stats.idleSweeps, 1u);
    EXPECT_EQ(r.node(253).link, NO_SLOT);  // the final node, a leaf, is not collected
    r.expectConsistent();
}

TEST(NodeRecycling, TheMergeBiasesSlotOrderByTheReservedSlot) {
    // Leaves 101, 150 and 3 are found in that order (the scan starts after 100 and wraps); the
    // holder 120 is released. The back candidate 120 is taken once it is not greater than the
    // front one and not below 100.
    FullRange r(100, {{3, 2, 'l'}, {101, 99, 'l'}, {120, 119, 'h'}, {150, 149, 'l'}});
    r.makeHolder(120, "xy", 0);
    ASSERT_EQ(r.sweep(), Status::Ok);
    EXPECT_EQ(r.freeList(), (std::vector<int>{101, 120, 150, 3}));
    EXPECT_EQ(r.model().stats.releases, 1u);
    EXPECT_EQ(r.model().stats.dropped, 3u);
    EXPECT_EQ(r.model().aux.liveCells(), 0);
    r.expectConsistent();
}

TEST(NodeRecycling, TheScanStartsAfterTheReservedSlotAndSkipsSlot255) {
    struct Case {
        std::uint8_t reserved;
        std::vector<int> freed;
    };
    const Case cases[] = {
        {254, {5, 250}}, {100, {250, 5}}, {4, {5, 250}}, {249, {250, 5}}, {250, {5}}};
    for (const Case& c : cases) {
        std::vector<Placed> leaves;
        for (int s : {5, 250})
            if (s != c.reserved) leaves.push_back({s, ROOT, static_cast<std::uint8_t>(s)});
        // In the last case slot 250 is the reserved one and not in the trie.
        FullRange r(c.reserved, leaves);
        ASSERT_EQ(r.sweep(), Status::Ok);
        EXPECT_EQ(r.freeList(), c.freed) << int{c.reserved};
        r.expectConsistent();
    }
}

TEST(NodeRecycling, HoldersAreHalvedUntilTheirCountRunsOut) {
    const std::pair<std::uint8_t, std::vector<std::uint8_t>> cases[] = {
        {5, {2, 1, 0}},  // hits after each sweep, then released by the next
        {1, {0}},
        {0, {}},
    };
    for (const auto& [hits, after] : cases) {
        FullRange r(254, {{0, ROOT, 'h'}});
        r.makeHolder(0, "abc", hits);
        for (std::uint8_t h : after) {
            ASSERT_EQ(r.sweep(), Status::Ok);
            EXPECT_TRUE(r.freeList().empty());
            EXPECT_EQ(r.node(0).hits, h);
        }
        ASSERT_EQ(r.sweep(), Status::Ok);
        EXPECT_EQ(r.freeList(), std::vector<int>{0}) << int{hits};
        EXPECT_EQ(r.model().aux.liveCells(), 0);
        r.expectConsistent();
    }
}

TEST(NodeRecycling, ALeafLeftAloneByItsSiblingSpillsWithItsParent) {
    // G (slot 0) under the root, P (1) its only child, leaves 2 and 3 under P. Leaf 2 is
    // dropped; leaf 3 is then P's only child and moves with P into a string; G holds it.
    FullRange r(254, {{0, ROOT, 'g'}, {1, 0, 'p'}, {2, 1, 'a'}, {3, 1, 'b'}});
    ASSERT_EQ(r.sweep(), Status::Ok);
    EXPECT_TRUE(r.node(0).isHolder());
    EXPECT_EQ(r.node(0).hits, 2);
    EXPECT_EQ(r.stringOf(0), "pb");
    EXPECT_EQ(r.freeList(), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(r.model().stats.spills, 1u);
    EXPECT_EQ(r.model().stats.dropped, 1u);
    r.expectConsistent();
}

TEST(NodeRecycling, ShortChainsAreDropped) {
    struct Case {
        const char* name;
        std::vector<Placed> placed;
        std::vector<int> freed;
    };
    const Case cases[] = {
        {"leaf under the root", {{0, ROOT, 'a'}}, {0}},
        // One node would move: a string needs two.
        {"leaf under an only child of the root", {{0, ROOT, 'a'}, {1, 0, 'b'}}, {1}},
        {"leaf beside the chain", {{10, 9, 'c'}}, {10}},
        // The walk may not pass the final node: filler 0 .. 250 ends in it, c = 251 is its
        // only child and l = 252 c's only child.
        {"leaf below the final node",
         {{251, 250, 'c'}, {252, 251, 'l'}, {253, ROOT, 'x'}},
         {252, 253}},
    };
    for (const Case& c : cases) {
        FullRange r(254, c.placed);
        ASSERT_EQ(r.sweep(), Status::Ok);
        EXPECT_EQ(r.freeList(), c.freed) << c.name;
        EXPECT_EQ(r.model().stats.spills, 0u) << c.name;
        r.expectConsistent();
    }
}

TEST(NodeRecycling, ASpillTakesAtMost31Nodes) {
    // Slots 0 .. 40 form one unbranched chain under the root, 40 the leaf. The sweep buffer
    // bounds the chain to the leaf and 30 ancestors: slots 10 .. 40 move, 9 holds them.
    std::vector<Placed> chain;
    for (int s = 0; s <= 40; ++s)
        chain.push_back({s, s == 0 ? ROOT : s - 1, static_cast<std::uint8_t>('A' + s)});
    FullRange r(254, chain);
    ASSERT_EQ(r.sweep(), Status::Ok);
    std::vector<int> freed;
    for (int s = 40; s >= 10; --s)
        freed.push_back(s);
    EXPECT_EQ(r.freeList(), freed);
    EXPECT_TRUE(r.node(9).isHolder());
    EXPECT_EQ(r.node(9).hits, 31);
    std::string text;
    for (int s = 10; s <= 40; ++s)
        text.push_back(static_cast<char>('A' + s));
    EXPECT_EQ(r.stringOf(9), text);
    r.expectConsistent();
}

TEST(NodeRecycling, ASpillOverwritesTheNextLeafWhichStays) {
    // Leaves 2 (under P = 1, under G = 0, under the root) and 3 (under the root) are collected;
    // 2 spills with P and P's slot overwrites 3's entry, so leaf 3 stays in the trie.
    FullRange r(254, {{0, ROOT, 'g'}, {1, 0, 'p'}, {2, 1, 'l'}, {3, ROOT, 'x'}});
    ASSERT_EQ(r.sweep(), Status::Ok);
    EXPECT_EQ(r.freeList(), (std::vector<int>{2, 1}));
    EXPECT_TRUE(r.node(0).isHolder());
    EXPECT_EQ(r.stringOf(0), "pl");
    EXPECT_EQ(r.node(3).parentIndex, FullRange::B);
    r.expectConsistent();
}

TEST(NodeRecycling, AFullBufferEndsTheScan) {
    // 40 leaves under the root, then a holder: only the first 31 leaves are freed, and the
    // holder beyond them is not halved.
    std::vector<Placed> placed;
    for (int s = 0; s < 40; ++s)
        placed.push_back({s, ROOT, static_cast<std::uint8_t>(s)});
    placed.push_back({45, 44, 'h'});
    FullRange r(254, placed);
    r.makeHolder(45, "ab", 6);
    ASSERT_EQ(r.sweep(), Status::Ok);
    std::vector<int> freed;
    for (int s = 0; s < 31; ++s)
        freed.push_back(s);
    EXPECT_EQ(r.freeList(), freed);
    EXPECT_EQ(r.node(45).hits, 6);
    r.expectConsistent();
}

}  // namespace
}  // namespace vornic::core::v8
