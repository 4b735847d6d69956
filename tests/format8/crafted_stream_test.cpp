// Streams made bit by bit and unusual model states: the decoder stops with the right status,
// after every byte it restored from real data. Damage common to both formats is in
// tests/damage.
#include <gtest/gtest.h>

#include <string>

#include "common/adaptive_huffman.h"
#include "format8/recency_list.h"
#include "format8_test_support.h"

namespace vornic::test8 {
namespace {

std::string bitString(const Bytes& bytes) {
    std::string s;
    for (std::uint8_t b : bytes)
        for (int i = 7; i >= 0; --i)
            s.push_back(((b >> i) & 1) ? '1' : '0');
    return s;
}

Bytes cut(const Bytes& stream, std::size_t n) {
    return Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(Crafted8, TruncatedVectorStream) {
    // ababab: groups end at bits 9, 19, 31 and 42 of the 6-byte stream.
    const Bytes stream = encodeStream(bytesOf("ababab"));
    ASSERT_EQ(stream.size(), 6u);
    const std::pair<std::size_t, std::string> cases[] = {
        {0, ""}, {1, ""}, {2, "a"}, {3, "ab"}, {4, "abab"}, {5, "abab"}, {6, "ababab"}};
    for (const auto& [n, want] : cases) {
        const Coded got = decodeStream(cut(stream, n), 6);
        EXPECT_EQ(got.status, n == 6 ? Status::Ok : Status::UnexpectedEnd) << n;
        EXPECT_EQ(got.bytes, bytesOf(want)) << n;
    }
}

TEST(Crafted8, TheAnnouncedLengthBoundsTheOutput) {
    const Bytes stream = encodeStream(bytesOf("ababab"));
    const std::pair<std::int32_t, std::string> cases[] = {
        {1, "a"}, {3, "aba"}, {5, "ababa"}, {6, "ababab"}};  // 3 and 5 cut a phrase
    for (const auto& [n, want] : cases) {
        const Coded got = decodeStream(stream, n);
        EXPECT_EQ(got.status, Status::Ok) << n;
        EXPECT_EQ(got.bytes, bytesOf(want)) << n;
    }
    // The next rank code is read from the last byte's padding: the stream has ended.
    const Coded longer = decodeStream(stream, 7);
    EXPECT_EQ(longer.status, Status::UnexpectedEnd);
    EXPECT_EQ(longer.bytes, bytesOf("ababab"));
}

TEST(Crafted8, BadPositionsKeepWhatWasRestored) {
    struct Case {
        const char* name;
        const char* groups;
        std::int32_t length;
        const char* restored;
    };
    const Case cases[] = {
        // ababab with the last group's slot 255.
        {"slot 255", "1 01100001  1 001100010  010 0 00000000  011 11111111", 6, "abab"},
        // ababab with the last group naming slot 7 of range a, which is free.
        {"free slot", "1 01100001  1 001100010  010 0 00000000  011 00000111", 6, "abab"},
        // x, then rank 3 in a fresh list: past the two escapes an empty entry, read as head
        // byte 255, whose range holds no node for the slot byte to name.
        {"empty entry", "1 01111000  011", 5, "x"},
        // x, then four leading zeros.
        {"four zeros", "1 01111000  0000 1", 5, "x"},
    };
    for (const Case& c : cases) {
        // More data follows: a bad rank in the last byte would be its padding.
        const Coded got =
            decodeStream(packBits(std::string(c.groups) + " 11111111 11111111"), c.length);
        EXPECT_EQ(got.status, Status::BadPosition) << c.name;
        EXPECT_EQ(got.bytes, bytesOf(c.restored)) << c.name;
    }
}

// A literal head that the previous phrase could have taken along an ordinary child: no encoder
// writes it, but decoding goes on, with two children of one byte under root a.
TEST(Crafted8, AHeadTheGreedyParseWouldHaveTakenStillDecodes) {
    // Phrases a, b, a, b, a, each one byte with rank 1 and a literal. After the second phrase
    // root a has the child ab, so the encoder would have sent the third and fourth as ab.
    Bytes stream;
    {
        OutputSink sink = OutputSink::memory(stream);
        ByteWriter writer(sink);
        BitWriter bits(writer);
        AdaptiveHuffman huffman;
        for (std::uint8_t b : bytesOf("ababa")) {
            v8::putRank(bits, 1);
            huffman.encode(bits, b + 1);
            huffman.update(b + 1);
        }
        bits.finish();
    }
    const Coded got = decodeStream(stream, 5);
    EXPECT_EQ(got.status, Status::Ok);
    EXPECT_EQ(got.bytes, bytesOf("ababa"));
}

// The group after a 255-byte phrase whose sweep freed nothing names the slot taken for it.
TEST(Crafted8, TheSlotOfANodeNeverAddedIsInvalid) {
    // A run of a: phrases of 1 .. 255 bytes fill range a with one chain (slots 0 .. 253); the
    // sweep after the 255-byte phrase frees nothing and slot 254 goes back. The next group is
    // rank 1 (a on top of its own list) and slot 253; make it name 254 instead.
    const std::size_t filled = 255 * 256 / 2;
    const Bytes input(filled + 255, 'a');
    Bytes stream = encodeStream(input);
    ASSERT_EQ(decodeStream(stream, static_cast<std::int32_t>(input.size())).bytes, input);
    std::string bits = bitString(stream);
    const std::size_t end = bits.find_last_of('1') + 1;
    ASSERT_EQ(bits.substr(end - 9, 9), "111111101");
    bits.replace(end - 8, 8, "11111110");
    const Coded got = decodeStream(packBits(bits), static_cast<std::int32_t>(input.size()));
    EXPECT_EQ(got.status, Status::InvalidFormat);
    EXPECT_EQ(got.bytes, Bytes(filled, 'a'));
}

TEST(Crafted8, TheDecoderStopsWhereTheEncoderDoes) {
    // a c1 a c2 ... a c254 a: every a is a one-byte phrase that adds a node to range a. The
    // encoder's last phrase, the 255th a, adds none; taking a slot for it would take the last
    // free one and sweep the range.
    Bytes input;
    for (int c = 0, n = 0; n < 254; ++c) {
        if (c == 'a') continue;
        input.push_back('a');
        input.push_back(static_cast<std::uint8_t>(c));
        ++n;
    }
    input.push_back('a');
    std::unique_ptr<v8::Encoder> encoder;
    const Coded stream = encodeStream(input, encoder);
    ASSERT_EQ(stream.status, Status::Ok);
    const Model& enc = encoder->model();
    ASSERT_EQ(enc.pool.freeHead('a'), 254);
    ASSERT_EQ(enc.pool[slotBase('a') + 254].rightSlot, NO_SLOT);
    std::unique_ptr<v8::Decoder> decoder;
    const Coded back = decodeStream(stream.bytes, static_cast<std::int32_t>(input.size()), decoder);
    EXPECT_EQ(back.status, Status::Ok);
    EXPECT_EQ(back.bytes, input);
    const Model& dec = decoder->model();
    EXPECT_EQ(dec.stats.sweeps, 0u);
    EXPECT_EQ(dec.pool.freeHead('a'), 254);
}

// A ring with free cells but no room for a string: both coders stop with AuxSpent at the first
// spill, and the decoder writes what it restored before it.
TEST(Crafted8, ASpentDictionaryStopsBothCoders) {
    const Bytes input = narrowText(41, 60000);
    const Bytes stream = encodeStream(input);
    auto fragment = [](Model& m) {
        // Odd cells free, even cells used, the spill start on a used cell after a free one.
        for (std::int32_t c = 0; c < v8::AuxDictionary::CELLS; ++c)
            m.aux.setCell(c, c % 2 == 1 ? v8::AuxDictionary::FREE_CELL : 0);
        m.aux.setWritePos(0);
    };
    std::unique_ptr<v8::Encoder> encoder;
    EXPECT_EQ(encodeStream(input, encoder, fragment).status, Status::AuxSpent);
    std::unique_ptr<v8::Decoder> decoder;
    const Coded got =
        decodeStream(stream, static_cast<std::int32_t>(input.size()), decoder, fragment);
    EXPECT_EQ(got.status, Status::AuxSpent);
    EXPECT_GT(got.bytes.size(), 1000u);
    EXPECT_TRUE(isPrefix(got.bytes, input));
}

}  // namespace
}  // namespace vornic::test8
