#include "common/adaptive_huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/reader_checks.h"

namespace vornic::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Codes each byte as a letter followed by its update, as the formats do for literals.
Bytes encodeLiterals(const Bytes& input, std::vector<int>* codeBits = nullptr) {
    Bytes out;
    OutputSink sink = OutputSink::memory(out);
    ByteWriter writer(sink);
    BitWriter bits(writer);
    AdaptiveHuffman huffman;
    for (std::uint8_t b : input) {
        if (codeBits != nullptr) codeBits->push_back(huffman.codeLength(b + 1));
        huffman.encode(bits, b + 1);
        huffman.update(b + 1);
    }
    bits.finish();
    return out;
}

Bytes decodeLiterals(const Bytes& stream, std::size_t count) {
    InputSource source = InputSource::memory(stream);
    test::BlockReader<4096> reader(source);
    BitReader<test::BlockReader<4096>> bits(reader);
    AdaptiveHuffman huffman;
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        const int letter = huffman.decode(bits);
        huffman.update(letter);
        out.push_back(static_cast<std::uint8_t>(letter - 1));
    }
    return out;
}

// Codes letters in order, each followed by its update where `updated` says so; *longest, when
// given, is the longest code used.
Bytes encodeLetters(const std::vector<int>& letters, const std::vector<bool>& updated,
                    int* longest = nullptr) {
    Bytes stream;
    OutputSink sink = OutputSink::memory(stream);
    ByteWriter writer(sink);
    BitWriter bits(writer);
    AdaptiveHuffman encoder;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (longest != nullptr) *longest = std::max(*longest, encoder.codeLength(letters[i]));
        encoder.encode(bits, letters[i]);
        if (updated[i]) encoder.update(letters[i]);
    }
    bits.finish();
    return stream;
}

// Decodes the stream with the same updates and expects the letters back.
void expectLetters(const Bytes& stream, const std::vector<int>& letters,
                   const std::vector<bool>& updated) {
    InputSource source = InputSource::memory(stream);
    test::BlockReader<4096> reader(source);
    BitReader<test::BlockReader<4096>> in(reader);
    AdaptiveHuffman decoder;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const int letter = decoder.decode(in);
        ASSERT_EQ(letter, letters[i]) << "at " << i;
        if (updated[i]) decoder.update(letter);
    }
}

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

struct LiteralVector {
    const char* name;
    Bytes input;
    Bytes stream;
    std::vector<int> codeBits;
};

void PrintTo(const LiteralVector& v, std::ostream* os) {
    *os << v.name;
}

class LiteralVectors : public ::testing::TestWithParam<LiteralVector> {};

TEST_P(LiteralVectors, EncodeGivesTheStreamAndDecodeGivesTheInputBack) {
    const LiteralVector& v = GetParam();
    std::vector<int> bits;
    EXPECT_EQ(encodeLiterals(v.input, &bits), v.stream);
    EXPECT_EQ(bits, v.codeBits);
    EXPECT_EQ(decodeLiterals(v.stream, v.input.size()), v.input);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, LiteralVectors,
    ::testing::Values(
        // A fresh coder sends the first letter as its bare 8-bit escape index.
        LiteralVector{"FirstLetter", {0x61}, {0x61}, {8}},
        LiteralVector{"SameLetterThreeTimes", {0x61, 0x61, 0x61}, {0x61, 0xC0}, {8, 1, 1}},
        LiteralVector{"Abracadabra",
                      bytesOf("abracadabra"),
                      {0x61, 0x31, 0x4E, 0x5E, 0x63, 0xE3, 0x23, 0x5C},
                      {8, 9, 10, 2, 11, 2, 11, 1, 3, 3, 2}},
        // After byte 0 took leaf 256, byte 255 sits at leaf 1: 0-node code 0, escape index 0.
        LiteralVector{"ZeroThen255", {0x00, 0xFF}, {0x00, 0x00, 0x00}, {8, 9}}),
    [](const ::testing::TestParamInfo<LiteralVector>& p) { return std::string(p.param.name); });

TEST(AdaptiveHuffman, EscapeIndexLengthsWith255UnseenLetters) {
    AdaptiveHuffman huffman;
    huffman.update(1);  // byte 0 seen: M = 255, E = 7, R = 127
    ASSERT_EQ(huffman.unseenLetters(), 255);
    // The 0-node is one level below the root; leaves 1..254 take 8 index bits, leaf 255 takes 7.
    // Letter 256 moved to leaf 1 and letters 2..255 stayed at their leaves.
    for (int letter = 2; letter <= 254; ++letter)
        EXPECT_EQ(huffman.codeLength(letter), 1 + 8);
    EXPECT_EQ(huffman.codeLength(256), 1 + 8);

    // The letter at leaf 255 is letter 255 (byte 254): seven 1 bits after the path bit 0.
    Bytes out;
    OutputSink sink = OutputSink::memory(out);
    ByteWriter writer(sink);
    BitWriter bits(writer);
    huffman.encode(bits, 255);
    bits.finish();
    EXPECT_EQ(huffman.codeLength(255), 1 + 7);
    EXPECT_EQ(out, (Bytes{0x7F}));
}

TEST(AdaptiveHuffman, LastUnseenLetterHasNoEscapeBitsAndEndsTheEscapes) {
    Bytes all;
    for (int b = 0; b < 255; ++b)
        all.push_back(static_cast<std::uint8_t>(b));
    AdaptiveHuffman huffman;
    for (std::uint8_t b : all)
        huffman.update(b + 1);
    ASSERT_EQ(huffman.unseenLetters(), 1);

    const int pathOnly = huffman.codeLength(256);
    huffman.update(256);
    EXPECT_EQ(huffman.unseenLetters(), 0);
    // The last letter's code was the 0-node's path alone, which is now the path of its leaf.
    EXPECT_EQ(huffman.codeLength(256), pathOnly);

    // With every letter seen, a round trip of all 256 values still works.
    all.push_back(255);
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<std::uint8_t>(255 - b));
    EXPECT_EQ(decodeLiterals(encodeLiterals(all), all.size()), all);
}

TEST(AdaptiveHuffman, UpdateWithoutEncodeChangesTheModelAsAfterEncode) {
    const Bytes input = bytesOf("mississippi river");
    AdaptiveHuffman coded;
    AdaptiveHuffman uncoded;
    Bytes sinkBytes;
    OutputSink sink = OutputSink::memory(sinkBytes);
    ByteWriter writer(sink);
    BitWriter bits(writer);
    for (std::uint8_t b : input) {
        coded.encode(bits, b + 1);
        coded.update(b + 1);
        uncoded.update(b + 1);
    }
    for (int letter = 1; letter <= 256; ++letter) {
        EXPECT_EQ(coded.codeLength(letter), uncoded.codeLength(letter)) << letter;
    }
}

// Long seeded sequences, skewed and uniform, with updates for only some letters (as the formats
// skip updates for heads named by a rank): decoding returns them.
TEST(AdaptiveHuffman, RandomSequencesRoundTrip) {
    struct Case {
        const char* name;
        std::uint32_t seed;
        bool skewed;
    };
    for (const Case& c :
         {Case{"skewed", 1, true}, Case{"uniform", 2, false}, Case{"skewed2", 3, true}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(c.seed);
        std::geometric_distribution<int> geometric(0.08);
        std::uniform_int_distribution<int> uniform(0, 255);
        std::bernoulli_distribution skipUpdate(0.2);
        std::vector<int> letters;
        std::vector<bool> updated;
        for (int i = 0; i < 200000; ++i) {
            letters.push_back((c.skewed ? geometric(rng) % 256 : uniform(rng)) + 1);
            updated.push_back(!skipUpdate(rng));
        }
        expectLetters(encodeLetters(letters, updated), letters, updated);
    }
}

// Letter i occurs Fibonacci(i) times, in a shuffled order, so the tree grows one level per
// letter: the rare letters and the escapes for the unseen ones get codes longer than the 32 bits
// a window fill guarantees, and the decoder must take them across refills.
TEST(AdaptiveHuffman, DeepTreeCodesRoundTrip) {
    std::vector<int> letters;
    std::uint32_t a = 1;
    std::uint32_t b = 1;
    for (int letter = 1; letter <= 26; ++letter) {
        letters.insert(letters.end(), a, 3 * letter);  // spread over the byte values
        const std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    std::mt19937 rng(7);
    std::shuffle(letters.begin(), letters.end(), rng);
    // Then every letter once more, the unseen ones through their escapes at the deepest leaf.
    for (int letter = 1; letter <= AdaptiveHuffman::LETTERS; ++letter)
        letters.push_back(letter);

    const std::vector<bool> updated(letters.size(), true);
    int longest = 0;
    const Bytes stream = encodeLetters(letters, updated, &longest);
    EXPECT_GE(longest, 33);
    expectLetters(stream, letters, updated);
}

// The coder walks parent links and two-bit steps that an update rewrites only where it moved
// nodes. After every update the places must still be in order, with every weight the sum of
// its children's and every link and step current, through first occurrences, slides of leaves
// and of internal nodes, and the last unseen letter.
TEST(AdaptiveHuffman, PlacesStayConsistentAfterEveryUpdate) {
    struct Case {
        const char* name;
        std::uint32_t seed;
        double p;  // geometric skew; 0 for uniform
    };
    for (const Case& c :
         {Case{"skewed", 11, 0.08}, Case{"steep", 12, 0.5}, Case{"uniform", 13, 0.0}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(c.seed);
        std::geometric_distribution<int> geometric(c.p > 0 ? c.p : 0.5);
        std::uniform_int_distribution<int> uniform(0, 255);
        AdaptiveHuffman huffman;
        for (int i = 0; i < 30000; ++i) {
            const int letter = (c.p > 0 ? geometric(rng) % 256 : uniform(rng)) + 1;
            huffman.update(letter);
            ASSERT_TRUE(huffman.consistent()) << "after update " << i;
        }
        if (c.p == 0.0) {
            EXPECT_EQ(huffman.unseenLetters(), 0);
        }
    }
}

}  // namespace
}  // namespace vornic::core
