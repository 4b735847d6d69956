#include "format8/recency_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "format8/byte_reader8.h"
#include "format8/node_pool.h"

namespace vornic::core::v8 {
namespace {

using Entries = RecencyLists::Entries;

// entries[1..9]; entries[0] is the searches' scratch cell.
std::vector<std::int16_t> listed(const Entries& e) {
    return {e.begin() + 1, e.end()};
}

std::string rankBits(unsigned v) {
    std::vector<std::uint8_t> out;
    OutputSink sink = OutputSink::memory(out);
    ByteWriter writer(sink);
    BitWriter bits(writer);
    putRank(bits, v);
    const unsigned n = bits.bitCount();  // bits in the partial last byte
    bits.finish();
    std::string s;
    for (std::uint8_t b : out)
        for (int i = 7; i >= 0; --i)
            s.push_back(((b >> i) & 1) ? '1' : '0');
    // Drop the padding of the last byte.
    if (n > 0) s.resize(s.size() - (8 - n));
    return s;
}

template <std::size_t N>
bool readRank(const std::array<std::uint8_t, N>& stream, unsigned& v) {
    InputSource in = InputSource::memory(stream);
    v8::ByteReader reader(in);
    BitReader<v8::ByteReader> bits(reader);
    return getRank(bits, v);
}

TEST(RankCode, GammaCodes) {
    const std::pair<unsigned, const char*> cases[] = {
        {1, "1"},     {2, "010"},     {3, "011"},     {4, "00100"},
        {7, "00111"}, {8, "0001000"}, {9, "0001001"}, {15, "0001111"},
    };
    for (auto [v, bits] : cases) {
        EXPECT_EQ(rankBits(v), bits) << v;
        unsigned back = 0;
        std::array<std::uint8_t, 2> stream{};
        for (std::size_t i = 0; bits[i] != '\0'; ++i)
            if (bits[i] == '1')
                stream[i / 8] = static_cast<std::uint8_t>(stream[i / 8] | 0x80 >> (i % 8));
        ASSERT_TRUE(readRank(stream, back));
        EXPECT_EQ(back, v);
    }
    unsigned v = 0;
    EXPECT_FALSE(readRank(std::array<std::uint8_t, 1>{0x0F}, v));  // a fourth leading zero
}

// A list of one context, built through the lists' own operations.
class RecencyListTest : public ::testing::Test {
  protected:
    static constexpr std::uint8_t C = 'c';
    const Entries& list() const { return lists_->entries(C); }
    Rank rank(std::uint8_t head, bool extended) {
        return lists_->rankOfHead(C, excluded_, head, extended);
    }
    // What the decoder reads back for a rank.
    RankedHead named(unsigned r) {
        RankedHead out{};
        EXPECT_TRUE(lists_->headAtRank(C, excluded_, r, out));
        return out;
    }
    // The list changes after a phrase, as both coders make them.
    void learn(std::uint8_t head, bool extended) {
        const Rank r = rank(head, extended);
        if (extended) lists_->noteHead(C, head);
        if (!r.listHit) lists_->raiseEscape(C, extended);
    }
    void exclude(std::initializer_list<std::uint8_t> bytes) {
        // Children of a root, to exclude through the node pool as the coders do.
        for (std::uint8_t b : bytes)
            pool_->insertSorted(ROOT, ROOT, pool_->takeSlot(ROOT), b);
        excluded_.collectExcluded(*pool_, ROOT);
    }

    static constexpr std::uint8_t ROOT = 'r';
    std::unique_ptr<RecencyLists> lists_ = std::make_unique<RecencyLists>();
    std::unique_ptr<NodePool> pool_ = std::make_unique<NodePool>();
    ExclusionSet excluded_;
};

TEST_F(RecencyListTest, FreshListRanksTheEscapes) {
    EXPECT_EQ(list()[9], ESCAPE_SINGLE);
    EXPECT_EQ(list()[8], ESCAPE_EXTENDED);
    const Rank single = rank('h', false);
    EXPECT_FALSE(single.listHit);
    EXPECT_EQ(single.value, 1u);
    const Rank longer = rank('h', true);
    EXPECT_FALSE(longer.listHit);
    EXPECT_EQ(longer.value, 2u);  // ESCAPE_SINGLE above it is never excluded
    EXPECT_EQ(named(1).value, 0u);
    EXPECT_EQ(named(2).value, 1u);
}

TEST_F(RecencyListTest, ALongerPhraseEntersItsHeadAndRaisesTheEscape) {
    learn('h', true);
    EXPECT_EQ(list()[7], 'h');
    EXPECT_EQ(list()[8], ESCAPE_SINGLE);
    EXPECT_EQ(list()[9], ESCAPE_EXTENDED);
    const Rank hit = rank('h', true);
    EXPECT_TRUE(hit.listHit);
    EXPECT_EQ(hit.value, 3u);
    // A one-byte phrase names ESCAPE_SINGLE even when its head is listed.
    EXPECT_FALSE(rank('h', false).listHit);
    EXPECT_EQ(rank('h', false).value, 2u);
    const RankedHead back = named(3);
    EXPECT_TRUE(back.listHit);
    EXPECT_EQ(back.value, 'h');
}

TEST_F(RecencyListTest, ExcludedEntriesTakeNoRank) {
    for (std::uint8_t b : {'h', 'h', 'h', 'x', 'x', 'x', 'x', 'h'})
        learn(b, true);
    ASSERT_EQ(list()[9], 'x');
    ASSERT_EQ(list()[8], 'h');
    exclude({'x'});
    const Rank hit = rank('h', true);
    EXPECT_TRUE(hit.listHit);
    EXPECT_EQ(hit.value, 1u);
    EXPECT_EQ(named(1).value, 'h');
    // An excluded holder's byte still counts: holders may fail to match.
    pool_->noteHolder(static_cast<std::uint16_t>(slotBase(ROOT) + 0));
    (*pool_)[slotBase(ROOT) + 0].link = HOLDER_LINK;
    excluded_.collectExcluded(*pool_, ROOT);
    EXPECT_EQ(rank('h', true).value, 2u);
}

// A root's children are excluded through the set kept beside its list, a slot node's by
// walking its list; both must skip the same entries, count a holder's byte and give back the
// byte the encoder keeps.
TEST_F(RecencyListTest, ASlotNodeExcludesAsARootWithTheSameChildren) {
    for (std::uint8_t b : {'h', 'x', 'y', 'z', 'x', 'h', 'w', 'y'})
        learn(b, true);
    constexpr std::uint8_t OTHER_ROOT = 'o';
    const std::uint8_t s = pool_->takeSlot(ROOT);
    pool_->insertSorted(ROOT, ROOT, s, 'p');
    const auto slotNode = static_cast<std::uint16_t>(slotBase(ROOT) + s);
    for (std::uint8_t b : {'x', 'y', 'h', 'w'}) {
        pool_->insertSorted(slotNode, ROOT, pool_->takeSlot(ROOT), b);
        pool_->insertSorted(OTHER_ROOT, OTHER_ROOT, pool_->takeSlot(OTHER_ROOT), b);
    }
    // 'w' is a holder below both.
    for (std::uint16_t parent : {slotNode, std::uint16_t{OTHER_ROOT}}) {
        const std::uint16_t base = parent < ROOTS ? slotBase(OTHER_ROOT) : slotBase(ROOT);
        for (auto c = static_cast<std::uint8_t>((*pool_)[parent].link); c != NO_SLOT;
             c = (*pool_)[base + c].rightSlot) {
            if ((*pool_)[base + c].byteValue != 'w') continue;
            pool_->noteHolder(static_cast<std::uint16_t>(base + c));
            (*pool_)[base + c].link = HOLDER_LINK;
        }
    }
    for (int kept : {-1, int{'x'}, int{'h'}}) {
        SCOPED_TRACE(kept);
        std::vector<unsigned> ranks[2];
        std::vector<unsigned> heads[2];
        for (int which = 0; which < 2; ++which) {
            excluded_.collectExcluded(*pool_, which == 0 ? OTHER_ROOT : slotNode);
            if (kept >= 0) excluded_.keep(static_cast<std::uint8_t>(kept));
            for (std::uint8_t head : {'h', 'x', 'y', 'z', 'w', 'q'}) {
                ranks[which].push_back(rank(head, true).value);
                ranks[which].push_back(rank(head, false).value);
            }
            for (unsigned r = 1; r <= 9; ++r) {
                RankedHead out{};
                heads[which].push_back(lists_->headAtRank(C, excluded_, r, out) ? out.value : 999);
            }
        }
        EXPECT_EQ(ranks[0], ranks[1]);
        EXPECT_EQ(heads[0], heads[1]);
    }
    // From the top: the two escapes, h, y, x, z, w. The walk skips h, y and x, not the
    // holder's w.
    excluded_.collectExcluded(*pool_, slotNode);
    EXPECT_EQ(rank('z', true).value, 3u);
    EXPECT_EQ(rank('w', true).value, 4u);
}

TEST_F(RecencyListTest, AHeadOnTopStaysAndResetsTheCursor) {
    // a climbs to the top, b..g fill the list, h replaces a byte entry and moves the cursor.
    for (std::uint8_t b : {'a', 'a', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'})
        lists_->noteHead(C, b);
    ASSERT_EQ(list()[9], 'a');
    ASSERT_EQ(lists_->replaceCursor(C), 1);
    const Entries before = list();
    lists_->noteHead(C, 'a');
    EXPECT_EQ(listed(list()), listed(before));
    EXPECT_EQ(lists_->replaceCursor(C), 0);
}

TEST_F(RecencyListTest, AFullListReplacesTheLowestFiveTimesThenTheNextThree) {
    // Seven bytes and the two escapes, cursor 0.
    for (std::uint8_t b : {'a', 'b', 'c', 'd', 'e', 'f', 'g'})
        lists_->noteHead(C, b);
    ASSERT_EQ(lists_->replaceCursor(C), 0);
    Entries before = list();
    // Byte entries counted upward from entries[1], 1-based, for eight new heads in a row.
    const int victims[] = {1, 1, 1, 1, 1, 2, 3, 4, 1};
    std::uint8_t fresh = 'A';
    for (int v : victims) {
        lists_->noteHead(C, fresh);
        int seen = 0;
        for (std::size_t i = 1; i <= 9; ++i) {
            if (before[i] >= 256) continue;
            if (++seen == v) {
                before[i] = fresh;
                break;
            }
        }
        EXPECT_EQ(listed(list()), listed(before)) << "head " << fresh;
        ++fresh;
    }
}

TEST_F(RecencyListTest, AnEmptyEntryNamesByte255AndRanksPastTheListNothing) {
    RankedHead out{};
    // Two escapes and nothing else: rank 3 reaches the empty block, whose low byte is 255.
    ASSERT_TRUE(lists_->headAtRank(C, excluded_, 3, out));
    EXPECT_TRUE(out.listHit);
    EXPECT_EQ(static_cast<std::uint8_t>(out.value), 255);
    EXPECT_FALSE(lists_->headAtRank(C, excluded_, 15, out));  // past entries[1]
}

// Whatever the list and the exclusions, the decoder's reading of a rank names what the
// encoder ranked.
TEST_F(RecencyListTest, DecodingARankInvertsRankingIt) {
    std::mt19937 rng(8);
    for (int step = 0; step < 20000; ++step) {
        const auto head = static_cast<std::uint8_t>('a' + rng() % 12);
        const bool extended = rng() % 4 != 0;
        ExclusionSet none;
        excluded_ = none;
        if (rng() % 3 == 0) {
            pool_ = std::make_unique<NodePool>();
            for (int k = 0; k < 3; ++k) {
                const auto b = static_cast<std::uint8_t>('a' + rng() % 12);
                if (b != head && !pool_->childBytes(ROOT).contains(b))
                    pool_->insertSorted(ROOT, ROOT, pool_->takeSlot(ROOT), b);
            }
            excluded_.collectExcluded(*pool_, ROOT);
        }
        const Rank r = rank(head, extended);
        ASSERT_GE(r.value, 1u);
        ASSERT_LE(r.value, 9u);
        const RankedHead back = named(r.value);
        ASSERT_EQ(back.listHit, r.listHit);
        if (r.listHit) {
            ASSERT_EQ(back.value, head);
        } else {
            ASSERT_EQ(back.value, extended ? 1 : 0);
        }
        if (extended) lists_->noteHead(C, head);
        if (!r.listHit) lists_->raiseEscape(C, extended);
    }
}

// Gamma codes are read with one look while seven bits are in the window and bit by bit where it
// meets the end of a block: a long stream crosses several block ends at every offset.
TEST(RankCode, GammaCodesReadBackAcrossBlockEnds) {
    std::mt19937 rng(6);
    std::vector<unsigned> values(30000);
    for (unsigned& v : values)
        v = 1 + static_cast<unsigned>(rng() % 15);
    std::vector<std::uint8_t> out;
    OutputSink sink = OutputSink::memory(out);
    ByteWriter writer(sink);
    BitWriter bits(writer);
    for (unsigned v : values)
        putRank(bits, v);
    bits.finish();
    ASSERT_GT(out.size(), 3 * std::size_t{v8::ByteReader::REFILL_SIZE});

    InputSource in = InputSource::memory(out);
    v8::ByteReader reader(in);
    BitReader<v8::ByteReader> back(reader);
    for (std::size_t i = 0; i < values.size(); ++i) {
        unsigned v = 0;
        ASSERT_TRUE(getRank(back, v)) << "code " << i;
        ASSERT_EQ(v, values[i]) << "code " << i;
    }
    EXPECT_FALSE(reader.drained());
}

// The SIMD lane operations give the plain loops' results on any list, including lists no coder
// builds (an escape missing or twice, empty entries above byte entries).
TEST(ListLanes, SimdAndPlainAgree) {
#ifdef VORNIC_LIST_SSE2
    namespace plain = list_detail::plain;
    namespace simd = list_detail::sse2;
    const std::int16_t values[] = {EMPTY_ENTRY, 0, 'a', 'b', 255, ESCAPE_SINGLE, ESCAPE_EXTENDED};
    std::mt19937 rng(17);
    for (int step = 0; step < 20000; ++step) {
        Entries list{};
        for (std::size_t i = 1; i < list.size(); ++i)
            list[i] = values[rng() % std::size(values)];
        for (int v : {-2, -1, 0, int{'a'}, 255, 256, 257})
            ASSERT_EQ(simd::equalMask(list.data(), v), plain::equalMask(list.data(), v))
                << "step " << step << " value " << v;
        for (std::int16_t s : std::initializer_list<std::int16_t>{0, 'a', 255})
            ASSERT_EQ(simd::emptyOrMask(list.data(), s), plain::emptyOrMask(list.data(), s))
                << "step " << step << " byte " << s;
        for (std::int16_t esc : {ESCAPE_SINGLE, ESCAPE_EXTENDED}) {
            Entries a = list;
            Entries b = list;
            simd::closeUpFrom(a.data(), esc);
            plain::closeUpFrom(b.data(), esc);
            ASSERT_EQ(listed(a), listed(b)) << "step " << step << " escape " << esc;
        }
    }
#else
    GTEST_SKIP() << "built without the SIMD path";
#endif
}

}  // namespace
}  // namespace vornic::core::v8
