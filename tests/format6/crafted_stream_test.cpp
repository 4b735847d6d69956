// Streams written token by token: damaged tokens stop the decoder with the right status, after
// every byte restored before them. Damage common to both formats is in tests/damage.
#include "common/adaptive_huffman.h"
#include "format6_test_support.h"

namespace vornic::test6 {
namespace {

// Writes 6V tokens by hand. Every literal is followed by its update, as the decoder does for
// every token that carries one.
class StreamBuilder {
  public:
    StreamBuilder& literal(std::uint8_t b) {  // a one-byte phrase
        putRank(bits_, RANK_LITERAL);
        putLiteral(b);
        return *this;
    }
    StreamBuilder& escaped(unsigned rank, std::uint8_t head, std::uint8_t slot) {
        putRank(bits_, rank);
        putLiteral(head);
        bits_.putByte(slot);
        return *this;
    }
    StreamBuilder& ranked(unsigned rank, std::uint8_t slot) {
        putRank(bits_, rank);
        bits_.putByte(slot);
        return *this;
    }
    StreamBuilder& raw(std::uint32_t value, unsigned count) {
        bits_.putBits(value, count);
        return *this;
    }
    Bytes finish() {
        bits_.finish();
        return bytes_;
    }

  private:
    void putLiteral(std::uint8_t b) {
        huffman_.encode(bits_, b + 1);
        huffman_.update(b + 1);
    }

    Bytes bytes_;
    OutputSink sink_ = OutputSink::memory(bytes_);
    ByteWriter writer_{sink_};
    BitWriter bits_{writer_};
    AdaptiveHuffman huffman_;
};

TEST(Crafted6, CraftedTokens) {
    struct Case {
        const char* name;
        Bytes stream;
        Status status;
        const char* restored;
    };
    const Case cases[] = {
        {"rank with a fifth one bit", StreamBuilder().raw(0x1F, 5).finish(), Status::BadPosition,
         ""},
        {"fifth one bit later", StreamBuilder().literal('a').raw(0x1F, 5).finish(),
         Status::BadPosition, "a"},
        {"first token not a literal", StreamBuilder().escaped(3, 'a', 0).finish(),
         Status::InvalidFormat, ""},
        {"second token not a literal", StreamBuilder().literal('a').escaped(0, 'a', 0).finish(),
         Status::InvalidFormat, "a"},
        {"rank of an unused entry", StreamBuilder().literal('a').literal('b').ranked(0, 0).finish(),
         Status::BadPosition, "ab"},
        {"live slot", StreamBuilder().literal('a').literal('a').escaped(3, 'a', 0).finish(),
         Status::Ok, "aaaa"},
        {"slot 255", StreamBuilder().literal('a').literal('a').escaped(3, 'a', 255).finish(),
         Status::BadPosition, "aa"},
        {"fill count of a filling range",
         StreamBuilder().literal('a').literal('a').escaped(3, 'a', 1).finish(), Status::BadPosition,
         "aa"},
        {"above the fill count",
         StreamBuilder().literal('a').literal('a').escaped(3, 'a', 7).finish(), Status::BadPosition,
         "aa"},
        // The second token makes "ba" in range b; the third asks for "aa", which is about to
        // take slot 0 of range a.
        {"slot of the previous phrase's new node",
         StreamBuilder().literal('b').literal('a').escaped(3, 'a', 0).finish(), Status::BadPosition,
         "ba"},
        {"node of another range",
         StreamBuilder().literal('b').literal('a').escaped(3, 'b', 0).finish(), Status::Ok, "baba"},
    };
    for (const Case& c : cases) {
        // A stopped stream announces more than it restores.
        const auto announced =
            static_cast<std::int32_t>(c.status == Status::Ok ? strlen(c.restored) : 100);
        const MemoryResult r = decompressMemory(FORMAT6, fileOf(announced, c.stream));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.bytes, bytesOf(c.restored)) << c.name;
    }
}

TEST(Crafted6, RestoredBytesAreWrittenBeforeAStop) {
    // More than one output block of single-byte tokens, then a damaged rank.
    StreamBuilder builder;
    Bytes expected;
    for (int i = 0; i < 5000; ++i) {
        const auto b = static_cast<std::uint8_t>('a' + i % 7);
        builder.literal(b);
        expected.push_back(b);
    }
    const MemoryResult r = decompressMemory(FORMAT6, fileOf(6000, builder.raw(0x1F, 5).finish()));
    EXPECT_EQ(r.status, Status::BadPosition);
    EXPECT_EQ(r.bytes, expected);
}

}  // namespace
}  // namespace vornic::test6
