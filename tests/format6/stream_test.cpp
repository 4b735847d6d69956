// The 6V stream for known inputs, byte for byte or phrase by phrase.
#include <numeric>

#include "format6_test_support.h"
#include "support/test_support.h"

namespace vornic::test6 {
namespace {

TEST(Stream6, SmallVectors) {
    struct Case {
        const char* input;
        Bytes stream;
    };
    const Case cases[] = {
        {"", {}},
        // Rank 4 and the first literal, the plain eight bits of 0x61.
        {"a", {0xF3, 0x08}},
        // Rank 4 + a; rank 4 + b (0-node bit 0, then the 8-bit escape index of b).
        {"ab", {0xF3, 0x0F, 0x8C, 0x40}},
        // Rank 4 + a; rank 4 + the single bit 1; rank 3 (fresh list's escape), bit 1, slot 0.
        {"aaaa", {0xF3, 0x0F, 0xBD, 0x00}},
    };
    for (const Case& c : cases) {
        const Bytes file = compress6(bytesOf(c.input));
        const auto header = makeHeader(FORMAT6.magic, static_cast<std::int32_t>(strlen(c.input)));
        ASSERT_GE(file.size(), HEADER_SIZE);
        EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin())) << c.input;
        EXPECT_EQ(streamOf(file), c.stream) << c.input;
    }
}

// Phrase lengths of runs of one byte value. Every second step the duplicate guard suppresses
// the new node, so lengths go 1, 1, 2, 2, ... up to 255 once the range holds its chain of 254
// nodes. At the end the last candidate start that runs into the end of the input can also
// shorten the phrase before the last.
std::vector<unsigned> runPattern(std::size_t length) {
    std::vector<unsigned> lengths;
    std::size_t total = 0;
    for (unsigned n = 1; total < length; ++n) {
        for (int twice = 0; twice < 2 && total < length; ++twice) {
            const auto l =
                static_cast<unsigned>(std::min<std::size_t>({n, MAX_PHRASE, length - total}));
            lengths.push_back(l);
            total += l;
        }
    }
    return lengths;
}

TEST(Stream6, RunsOfOneByte) {
    struct Case {
        std::size_t length;
        std::vector<unsigned> tail;  // the last phrase lengths
    };
    const Case cases[] = {
        // The fifth phrase is cut: the first candidate start after it runs into the end.
        {10, {1, 1, 2, 2, 1, 3}},
        {65280, {254, 254, 255, 255}},
        {65280 + 255 * 3, {255, 255, 255, 255, 255}},
        {66046, {255, 255, 1, 255}},
        {70000, {255, 255, 130, 255}},
    };
    for (const Case& c : cases) {
        const Bytes input(c.length, 'z');
        const Bytes file = compress6(input);
        const std::vector<unsigned> lengths = phraseLengths(streamOf(file), c.length);
        ASSERT_GE(lengths.size(), c.tail.size());
        EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), std::size_t{0}), c.length);
        EXPECT_TRUE(std::equal(c.tail.begin(), c.tail.end(), lengths.end() - c.tail.size()))
            << "run of " << c.length;
        // Everything before the end follows the pattern, and no phrase exceeds 255 bytes.
        if (c.length > 10) {
            const std::vector<unsigned> pattern = runPattern(c.length);
            const std::size_t body = lengths.size() - c.tail.size();
            EXPECT_TRUE(std::equal(lengths.begin(), lengths.begin() + body, pattern.begin()))
                << "run of " << c.length;
        }
        const MemoryResult back = decompressMemory(FORMAT6, file);
        EXPECT_EQ(back.status, Status::Ok);
        EXPECT_EQ(back.bytes, input);
    }
}

// Streams of this coder kept as fixtures, checked in both directions: they guard the many
// tie-breaks (cut choice, list replacement, eviction order) against regressions.
TEST(Stream6, GoldenFixtures) {
    struct Case {
        const char* input;
        Bytes stream;
    };
    const Case cases[] = {
        {"abracadabra abracadabra abracadabra",
         {0xf3, 0x0f, 0x8c, 0x5e, 0x9c, 0xbd, 0xfb, 0x31, 0xfb, 0xf4,
          0x64, 0xe0, 0x07, 0x50, 0x0f, 0x61, 0x07, 0x60, 0x7c, 0x01,
          0xe0, 0x14, 0x09, 0xe3, 0x81, 0x3b, 0xc0, 0x3d, 0xc0, 0x40}},
        {"the rain in spain stays mainly in the plain; the rain in spain",
         {0xf3, 0xa7, 0x8d, 0x1e, 0x99, 0x7c, 0x10, 0x7b, 0x39, 0x7a, 0x30, 0xf9, 0x34, 0xf8,
          0x37, 0x79, 0xf0, 0x00, 0xf7, 0xf3, 0x39, 0xfa, 0x1c, 0x3b, 0x40, 0x3a, 0xc0, 0x3d,
          0x5e, 0xbf, 0x3f, 0x59, 0xe7, 0xc3, 0xdb, 0xd8, 0x6d, 0xea, 0x03, 0xe7, 0x36, 0x78,
          0x54, 0x07, 0xb4, 0x01, 0x60, 0x1c, 0x00, 0x1e, 0xd7, 0xb7, 0xe6, 0x03, 0xe4, 0x1d,
          0xfb, 0x76, 0x81, 0x77, 0x00, 0xea, 0x03, 0xdc, 0x12, 0x02, 0xf2, 0xc0, 0x20}},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbaaaaaaaaaa",
         {0xf3, 0x0f, 0xbd, 0x00, 0x80, 0x00, 0x20, 0x10, 0x10, 0x08, 0x06, 0x03, 0x02, 0x01, 0x3d,
          0xf1, 0x8b, 0xcc, 0x80, 0x60, 0x08, 0x04, 0x02, 0x02, 0x01, 0x00, 0x30, 0x0c, 0x0a}},
    };
    for (const Case& c : cases) {
        const Bytes input = bytesOf(c.input);
        EXPECT_EQ(streamOf(compress6(input)), c.stream) << c.input;
        const MemoryResult back =
            decompressMemory(FORMAT6, fileOf(static_cast<std::int32_t>(input.size()), c.stream));
        EXPECT_EQ(back.status, Status::Ok);
        EXPECT_EQ(back.bytes, input) << c.input;
    }
}

// Larger made inputs, kept as the stream's size and hash: they reach full ranges, eviction,
// runs longer than a phrase and the ring's wrap-around.
TEST(Stream6, GoldenHashes) {
    struct Case {
        const char* kind;
        std::size_t length;
        std::uint32_t seed;
        std::size_t streamSize;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"runs", 100000, 1, 1772, 0xbacaf1a92a300b4fu},
        {"two-letters", 50000, 2, 7757, 0x02bd8fb4d5b62ff6u},
        {"words", 80000, 3, 15531, 0xe5092f059dd078ceu},
        {"runs-in-text", 100000, 4, 7361, 0xb30eb2edaba07612u},
        {"random", 20000, 5, 30859, 0x1442c6e8fba5acb4u},
        {"cycle", 3000, 6, 1929, 0x003cb0a8cb4dbf36u},
    };
    for (const Case& c : cases) {
        const Bytes stream = streamOf(compress6(madeInput(c.kind, c.length, c.seed)));
        EXPECT_TRUE(hasSizeAndHash(stream, c.streamSize, c.hash)) << c.kind;
    }
}

}  // namespace
}  // namespace vornic::test6
