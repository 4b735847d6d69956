#include "format6/candidate_list.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format6/encoder6.h"

namespace vornic::core::v6 {
namespace {

using Cells = std::array<std::int16_t, LIST_ENTRIES>;

Cells entries(const CandidateLists& lists, std::uint16_t context) {
    const auto& l = lists.entries(context);
    return {l[0], l[1], l[2], l[3]};
}

// What a rank names, as "byte 20", "escape 1" or "empty".
std::string named(const CandidateLists& lists, std::uint16_t context, unsigned rank) {
    RankedHead head{};
    if (!lists.headAtRank(context, rank, head)) return "empty";
    return (head.listHit ? "byte " : "escape ") + std::to_string(head.value);
}

std::optional<unsigned> readRank(BitReader<ByteReader>& in) {
    unsigned rank = 0;
    if (!getRank(in, rank)) return std::nullopt;
    return rank;
}

TEST(ContextHash, Examples) {
    struct Case {
        std::uint8_t y, x;  // y precedes x
        std::uint16_t context;
    };
    const Case cases[] = {
        {116, 104, 0x6F9},
        {0, 255, 0xC11},
        {255, 0, 0x3EC},
        {0, 0, 0},
        // Two equal bytes cancel the product: x >> 4.
        {200, 200, 200 >> 4},
        {17, 17, 1},
    };
    for (const Case& c : cases) {
        Ring ring{};
        ring[10] = c.y;
        ring[11] = c.x;
        EXPECT_EQ(contextHash(ring, 12), c.context) << int{c.y} << "," << int{c.x};
    }
}

TEST(ContextHash, WrapsAroundTheRing) {
    Ring ring{};
    ring[510] = 116;
    ring[511] = 104;
    EXPECT_EQ(contextHash(ring, 0), 0x6F9);  // cells 511 and 510
    ring[511] = 116;
    ring[0] = 104;
    EXPECT_EQ(contextHash(ring, 1), 0x6F9);  // cells 0 and 511
}

// A sequence of list operations and the entries after it.
TEST(CandidateLists, NoteAndEscapeSequences) {
    constexpr std::int16_t X = ESCAPE;
    constexpr std::int16_t E = EMPTY_ENTRY;
    struct Case {
        const char* ops;  // 'r' notes the next number as a head, 'e' raises the escape entry
        std::vector<int> bytes;
        Cells expected;
    };
    const Case cases[] = {
        {"rrr", {10, 20, 30}, {10, 20, 30, X}},
        // Full: the last byte entry in front of the escape entry is replaced.
        {"rrrr", {10, 20, 30, 40}, {10, 20, 40, X}},
        {"rrre", {10, 20, 30}, {X, 10, 20, 30}},
        // Escape in front: cell 3 is the last byte entry.
        {"rrrer", {10, 20, 30, 40}, {X, 10, 20, 40}},
        // A byte present moves one rank forward, past the escape entry too.
        {"rrrerr", {10, 20, 30, 40, 10}, {10, X, 20, 40}},
        {"rrrr", {10, 20, 30, 20}, {20, 10, 30, X}},
        {"rr", {10, 10}, {10, E, E, X}},  // already first: unchanged
        {"re", {10}, {X, 10, E, E}},
        // The scan passes the escape entry and fills the first empty entry after it.
        {"rer", {10, 20}, {X, 10, 20, E}},
        {"e", {}, {X, E, E, E}},
        {"ee", {}, {X, E, E, E}},
    };
    for (const Case& c : cases) {
        CandidateLists lists;
        std::size_t next = 0;
        for (const char* op = c.ops; *op != 0; ++op) {
            if (*op == 'r') {
                lists.noteHead(7, static_cast<std::uint8_t>(c.bytes.at(next++)));
            } else {
                lists.raiseEscape(7);
            }
        }
        EXPECT_EQ(entries(lists, 7), c.expected) << c.ops;
        EXPECT_EQ(entries(lists, 8), (Cells{E, E, E, X})) << "other lists stay fresh";
    }
}

TEST(CandidateLists, RankOfHeadAndHeadAtRank) {
    CandidateLists lists;
    // A fresh list names every head through its escape entry, rank 3.
    EXPECT_FALSE(lists.rankOfHead(5, 99, true).listHit);
    EXPECT_EQ(lists.rankOfHead(5, 99, true).value, 3u);
    EXPECT_EQ(named(lists, 5, 3), "escape 1");
    EXPECT_EQ(named(lists, 5, 0), "empty");
    EXPECT_EQ(named(lists, 5, RANK_LITERAL), "escape 0");
    // A one-byte phrase uses no list.
    EXPECT_EQ(lists.rankOfHead(5, 99, false).value, RANK_LITERAL);

    lists.noteHead(5, 10);
    lists.noteHead(5, 20);
    lists.noteHead(5, 30);
    lists.raiseEscape(5);
    lists.noteHead(5, 40);  // ESCAPE, 10, 20, 40
    const Rank absent = lists.rankOfHead(5, 99, true);
    EXPECT_FALSE(absent.listHit);
    EXPECT_EQ(absent.value, 0u);
    const Rank present = lists.rankOfHead(5, 20, true);
    EXPECT_TRUE(present.listHit);
    EXPECT_EQ(present.value, 2u);
    EXPECT_EQ(named(lists, 5, 2), "byte 20");
    // Escape in the middle: ranks behind it stay byte entries.
    lists.noteHead(5, 10);  // 10, ESCAPE, 20, 40
    EXPECT_EQ(lists.rankOfHead(5, 99, true).value, 1u);
    EXPECT_EQ(lists.rankOfHead(5, 40, true).value, 3u);
    EXPECT_EQ(entries(lists, 5), (Cells{10, ESCAPE, 20, 40}));
}

TEST(RankCode, WritesUnaryCodesAndReadsThemBack) {
    std::vector<std::uint8_t> bytes;
    OutputSink sink = OutputSink::memory(bytes);
    ByteWriter writer(sink);
    BitWriter bits(writer);
    for (unsigned r = 0; r <= RANK_LITERAL; ++r)
        putRank(bits, r);
    bits.finish();
    // 0 10 110 1110 11110, completed with a zero bit.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x5B, 0xBC}));

    InputSource in = InputSource::memory(bytes);
    ByteReader reader(in);
    BitReader<ByteReader> back(reader);
    for (unsigned r = 0; r <= RANK_LITERAL; ++r)
        EXPECT_EQ(readRank(back), r);
}

TEST(RankCode, FifthOneBitIsNoRank) {
    const std::vector<std::uint8_t> bytes{0xF8};  // 1,1,1,1,1,0,0,0
    InputSource in = InputSource::memory(bytes);
    ByteReader reader(in);
    BitReader<ByteReader> bits(reader);
    EXPECT_EQ(readRank(bits), std::nullopt);
    EXPECT_EQ(readRank(bits), 0u) << "stops right after the fifth one bit";
}

// Ranks are read with one look while five bits are in the window and bit by bit where the window
// meets the end of a 4096-byte block: a long stream crosses several block ends at every offset.
TEST(RankCode, ReadsBackAcrossBlockEnds) {
    std::mt19937 rng(5);
    std::vector<unsigned> ranks(40000);
    for (unsigned& r : ranks)
        r = static_cast<unsigned>(rng() % (RANK_LITERAL + 1));
    std::vector<std::uint8_t> bytes;
    OutputSink sink = OutputSink::memory(bytes);
    ByteWriter writer(sink);
    BitWriter bits(writer);
    for (unsigned r : ranks)
        putRank(bits, r);
    bits.putShort(0x1F, 5);  // a bad rank to finish
    bits.finish();
    ASSERT_GT(bytes.size(), 3 * ByteReader::BLOCK_SIZE);

    InputSource in = InputSource::memory(bytes);
    ByteReader reader(in);
    BitReader<ByteReader> back(reader);
    for (std::size_t i = 0; i < ranks.size(); ++i)
        ASSERT_EQ(readRank(back), ranks[i]) << "rank " << i;
    EXPECT_EQ(readRank(back), std::nullopt);
    EXPECT_FALSE(reader.drained()) << "the bad rank came from data";
    // The padding zeros, then the bits past the end.
    while (!reader.drained())
        readRank(back);
}

}  // namespace
}  // namespace vornic::core::v6
