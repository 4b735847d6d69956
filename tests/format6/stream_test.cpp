// The 6V stream for known inputs, byte for byte or phrase by phrase.
#include <numeric>

#include "format6_test_support.h"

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

}  // namespace
}  // namespace vornic::test6
