// Damaged, cut and mislabelled streams: the decoder stops with the right status, never writes
// more than the header announces, and writes every byte restored before the fault.
#include <random>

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

TEST(Damage6, CraftedTokens) {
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

TEST(Damage6, RestoredBytesAreWrittenBeforeAStop) {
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

Bytes wordsInput(std::size_t length) {
    static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta ", "alphabet ", "be\n"};
    std::mt19937 rng(7);
    Bytes b;
    while (b.size() < length) {
        for (const char* w = words[rng() % 6]; *w != 0 && b.size() < length; ++w)
            b.push_back(*w);
    }
    return b;
}

bool isPrefix(const Bytes& prefix, const Bytes& of) {
    return prefix.size() <= of.size() && std::equal(prefix.begin(), prefix.end(), of.begin());
}

TEST(Damage6, StreamsThatEndEarly) {
    // A header that announces more than the stream holds: every byte is restored, then the end
    // is reported. The zero bits completing the last byte are never taken for a token.
    const Bytes inputs[] = {bytesOf("a"), bytesOf("ab"), bytesOf("aaaa"), Bytes(1000, 'q'),
                            wordsInput(3000)};
    for (const Bytes& input : inputs) {
        const Bytes stream = streamOf(compress6(input));
        for (std::int32_t extra : {1, 2, 1000}) {
            const auto announced = static_cast<std::int32_t>(input.size()) + extra;
            const MemoryResult r = decompressMemory(FORMAT6, fileOf(announced, stream));
            EXPECT_EQ(r.status, Status::UnexpectedEnd) << input.size() << " + " << extra;
            EXPECT_EQ(r.bytes, input) << input.size() << " + " << extra;
        }
    }
    // No stream at all.
    const MemoryResult r = decompressMemory(FORMAT6, fileOf(5, {}));
    EXPECT_EQ(r.status, Status::UnexpectedEnd);
    EXPECT_TRUE(r.bytes.empty());
}

TEST(Damage6, TruncationAtEveryLength) {
    const Bytes input = wordsInput(3000);
    const Bytes file = compress6(input);
    std::size_t previous = 0;
    for (std::size_t cut = HEADER_SIZE; cut < file.size(); ++cut) {
        const MemoryResult r = decompressMemory(FORMAT6, Bytes(file.begin(), file.begin() + cut));
        ASSERT_EQ(r.status, Status::UnexpectedEnd) << "cut at " << cut;
        ASSERT_TRUE(isPrefix(r.bytes, input)) << "cut at " << cut;
        ASSERT_GE(r.bytes.size(), previous) << "a longer stream never restores less";
        previous = r.bytes.size();
    }
    // Losing the last byte loses at most the last phrase.
    EXPECT_GE(previous + MAX_PHRASE, input.size());
    EXPECT_LT(previous, input.size());
}

TEST(Damage6, AnnouncedLengthCutsTheOutput) {
    // Phrase lengths 1, 1, 2, 2, 1, 3: most lengths end inside a phrase.
    const Bytes input = bytesOf("zzzzzzzzzz");
    const Bytes stream = streamOf(compress6(input));
    for (std::int32_t length = 0; length <= 10; ++length) {
        const MemoryResult r = decompressMemory(FORMAT6, fileOf(length, stream));
        EXPECT_EQ(r.status, Status::Ok) << length;
        EXPECT_EQ(r.bytes, Bytes(input.begin(), input.begin() + length)) << length;
    }
    const Bytes words = wordsInput(2000);
    const Bytes wordsStream = streamOf(compress6(words));
    for (std::int32_t length = 1; length < 2000; length += 37) {
        const MemoryResult r = decompressMemory(FORMAT6, fileOf(length, wordsStream));
        EXPECT_EQ(r.status, Status::Ok) << length;
        EXPECT_EQ(r.bytes, Bytes(words.begin(), words.begin() + length)) << length;
    }
    // Length 0 reads nothing: a stream that would be refused is not looked at.
    const MemoryResult none = decompressMemory(FORMAT6, fileOf(0, {0xF8}));
    EXPECT_EQ(none.status, Status::Ok);
    EXPECT_TRUE(none.bytes.empty());
}

TEST(Damage6, FlippedBits) {
    const Bytes input = wordsInput(1500);
    const Bytes file = compress6(input);
    int stopped = 0;
    for (std::size_t bit = HEADER_SIZE * 8; bit < file.size() * 8; ++bit) {
        // What the tokens wholly before the damaged byte restore.
        const Bytes intact =
            decompressMemory(FORMAT6, Bytes(file.begin(), file.begin() + bit / 8)).bytes;
        Bytes damaged = file;
        damaged[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        const MemoryResult r = decompressMemory(FORMAT6, damaged);
        ASSERT_LE(r.bytes.size(), input.size()) << "bit " << bit;
        ASSERT_TRUE(isPrefix(intact, r.bytes)) << "bit " << bit;
        if (r.status == Status::Ok) {
            ASSERT_EQ(r.bytes.size(), input.size()) << "bit " << bit;
        } else {
            ASSERT_TRUE(r.status == Status::BadPosition || r.status == Status::InvalidFormat ||
                        r.status == Status::UnexpectedEnd)
                << "bit " << bit;
            ++stopped;
        }
    }
    EXPECT_GT(stopped, 0);
}

TEST(Damage6, RandomStreams) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 3000; ++round) {
        Bytes stream(rng() % 300);
        // Mostly one bits in some rounds: long runs of high ranks and slots.
        const bool dense = round % 3 == 0;
        for (auto& x : stream)
            x = static_cast<std::uint8_t>(dense ? rng() | rng() : rng());
        const auto length = static_cast<std::int32_t>(rng() % 20000);
        const MemoryResult r = decompressMemory(FORMAT6, fileOf(length, stream));
        ASSERT_LE(r.bytes.size(), static_cast<std::size_t>(length)) << "round " << round;
        ASSERT_NE(r.status, Status::WriteFailed);
    }
}

TEST(Damage6, FailedOutputStopsEarly) {
    const Bytes input = wordsInput(200000);
    const WriteFn refuse = [](void*, const void*, std::size_t) { return 1; };
    {
        InputSource in = InputSource::memory(input);
        OutputSink out = OutputSink::callback(refuse, nullptr);
        EXPECT_EQ(encode6V(in, out), Status::WriteFailed);
        EXPECT_LT(in.delivered(), input.size() / 4);
    }
    const Bytes stream = streamOf(compress6(input));
    InputSource in = InputSource::memory(stream);
    OutputSink out = OutputSink::callback(refuse, nullptr);
    EXPECT_EQ(decode6V(in, out, static_cast<std::int32_t>(input.size())), Status::WriteFailed);
    EXPECT_LT(in.delivered(), stream.size() / 4);
}

}  // namespace
}  // namespace vornic::test6
