// Damaged, cut and mislabelled files, the same cases for both formats: the decoder stops with
// the right status, never writes more than the header announces, writes every byte restored
// before the fault, and never a byte decoded from bits past the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>

#include "common/container.h"
#include "format6/codec6.h"
#include "format8/codec8.h"
#include "lib/format_table.h"
#include "support/compressed_files.h"
#include "support/test_support.h"

namespace vornic::test {

using namespace vornic::core;
namespace {

struct Format {
    const char* name;
    const FormatRow* codec;
};

void PrintTo(const Format& f, std::ostream* os) {
    *os << f.name;
}

class Damage : public ::testing::TestWithParam<Format> {
  protected:
    const FormatRow& codec() const { return *GetParam().codec; }

    Bytes compress(const Bytes& input) const { return compressed(codec(), input); }
    MemoryResult decompress(const Bytes& file) const { return decompressMemory(codec(), file); }
    Bytes fileOf(std::int32_t length, const Bytes& stream) const {
        return test::fileOf(codec(), length, stream);
    }
};

TEST_P(Damage, StreamsThatEndEarly) {
    // A header that announces more than the stream holds: every byte is restored, then the end
    // is reported. The zero bits completing the last byte are never taken for a token.
    const Bytes inputs[] = {bytesOf("a"),     bytesOf("ab"),         bytesOf("aaaa"),
                            Bytes(1000, 'q'), wordText(3, 3000, 50), narrowText(4, 3000)};
    for (const Bytes& input : inputs) {
        const Bytes stream = streamOf(compress(input));
        for (std::int32_t extra : {1, 2, 1000}) {
            const auto announced = static_cast<std::int32_t>(input.size()) + extra;
            const MemoryResult r = decompress(fileOf(announced, stream));
            EXPECT_EQ(r.status, Status::UnexpectedEnd) << input.size() << " + " << extra;
            EXPECT_TRUE(sameBytes(r.bytes, input)) << input.size() << " + " << extra;
        }
    }
    const MemoryResult none = decompress(fileOf(5, {}));
    EXPECT_EQ(none.status, Status::UnexpectedEnd);
    EXPECT_TRUE(none.bytes.empty());
}

TEST_P(Damage, TruncationAtEveryLength) {
    for (const Bytes& input : {wordText(7, 3000, 60), narrowText(31, 6000)}) {
        const Bytes file = compress(input);
        std::size_t previous = 0;
        for (std::size_t cut = 0; cut < file.size(); ++cut) {
            const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
            const MemoryResult r = decompress(part);
            const std::string at = "cut at " + std::to_string(cut);
            ASSERT_EQ(r.status, Status::UnexpectedEnd) << at;
            ASSERT_TRUE(isPrefix(r.bytes, input)) << at;
            ASSERT_GE(r.bytes.size(), previous) << "a longer file never restores less; " << at;
            previous = r.bytes.size();
            if (cut % 7 == 0 && cut > HEADER_SIZE) {
                // What was restored are whole phrases of real data: the file with its header
                // cut to that length restores it, and one byte more is not there.
                const auto n = static_cast<std::int32_t>(r.bytes.size());
                const Bytes stream = streamOf(part);
                EXPECT_EQ(decompress(fileOf(n, stream)).status, Status::Ok) << at;
                EXPECT_NE(decompress(fileOf(n + 1, stream)).status, Status::Ok) << at;
            }
        }
        // Losing the last byte loses at most the last phrase.
        EXPECT_GE(previous + 255, input.size());
        EXPECT_LT(previous, input.size());
    }
}

TEST_P(Damage, AnnouncedLengthCutsTheOutput) {
    const Bytes words = wordText(9, 2000, 40);
    const Bytes stream = streamOf(compress(words));
    for (std::int32_t length = 0; length < 2000; length += length < 20 ? 1 : 37) {
        const MemoryResult r = decompress(fileOf(length, stream));
        EXPECT_EQ(r.status, Status::Ok) << length;
        EXPECT_TRUE(sameBytes(r.bytes, Bytes(words.begin(), words.begin() + length))) << length;
    }
    // Length 0 reads nothing: a stream that would be refused is not looked at.
    for (const Bytes& bad : {Bytes{0xF8}, Bytes(100, 0x00), Bytes(100, 0xFF)}) {
        const MemoryResult none = decompress(fileOf(0, bad));
        EXPECT_EQ(none.status, Status::Ok);
        EXPECT_TRUE(none.bytes.empty());
    }
}

TEST_P(Damage, FlippedBits) {
    const Bytes input = wordText(11, 1500, 30);
    const Bytes file = compress(input);
    int stopped = 0;
    for (std::size_t bit = HEADER_SIZE * 8; bit < file.size() * 8; ++bit) {
        // What the tokens wholly before the damaged byte restore.
        const Bytes intact = decompress(Bytes(file.begin(), file.begin() + bit / 8)).bytes;
        Bytes damaged = file;
        damaged[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        const MemoryResult r = decompress(damaged);
        ASSERT_LE(r.bytes.size(), input.size()) << "bit " << bit;
        ASSERT_TRUE(isPrefix(intact, r.bytes)) << "bit " << bit;
        if (r.status == Status::Ok) {
            ASSERT_EQ(r.bytes.size(), input.size()) << "bit " << bit;
        } else {
            ASSERT_TRUE(r.status == Status::BadPosition || r.status == Status::InvalidFormat ||
                        r.status == Status::UnexpectedEnd || r.status == Status::AuxSpent)
                << "bit " << bit;
            ++stopped;
        }
    }
    EXPECT_GT(stopped, 0);
}

TEST_P(Damage, RandomStreams) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 2000; ++round) {
        Bytes stream(rng() % 300);
        // Mostly one bits in some rounds: long runs of high ranks and slots.
        const bool dense = round % 3 == 0;
        for (auto& x : stream)
            x = static_cast<std::uint8_t>(dense ? rng() | rng() : rng());
        const auto length = static_cast<std::int32_t>(rng() % 20000);
        const MemoryResult r = decompress(fileOf(length, stream));
        ASSERT_LE(r.bytes.size(), static_cast<std::size_t>(length)) << "round " << round;
        if (r.status == Status::Ok) {
            ASSERT_EQ(r.bytes.size(), static_cast<std::size_t>(length));
        }
    }
}

TEST_P(Damage, FailedOutputStopsEarly) {
    const Bytes input = wordText(13, 1600000, 80);
    const WriteFn refuse = [](void*, const void*, std::size_t) { return 1; };
    {
        InputSource in = InputSource::memory(input);
        OutputSink out = OutputSink::callback(refuse, nullptr);
        EXPECT_EQ(codec().makeEncoder()->encode(in, out), Status::WriteFailed);
        EXPECT_LT(in.delivered(), input.size() / 4);
    }
    const Bytes stream = streamOf(compress(input));
    InputSource in = InputSource::memory(stream);
    OutputSink out = OutputSink::callback(refuse, nullptr);
    EXPECT_EQ(codec().makeDecoder()->decode(in, out, static_cast<std::int32_t>(input.size())),
              Status::WriteFailed);
    EXPECT_LT(in.delivered(), stream.size() / 4);
}

TEST_P(Damage, MislabelledFiles) {
    const Bytes file = compress(bytesOf("some text, some text"));
    Bytes other = file;
    other[0] = other[0] == '6' ? '8' : '6';
    EXPECT_EQ(decompress(other).status, Status::InvalidFormat);
    Bytes negative = file;
    negative[5] = 0x80;
    EXPECT_EQ(decompress(negative).status, Status::InvalidFormat);
    // A foreign magic is judged from two bytes on; a shorter file is cut.
    EXPECT_EQ(decompress(Bytes(other.begin(), other.begin() + 2)).status, Status::InvalidFormat);
    EXPECT_EQ(decompress(Bytes(file.begin(), file.begin() + 1)).status, Status::UnexpectedEnd);
}

INSTANTIATE_TEST_SUITE_P(Formats, Damage,
                         ::testing::Values(Format{"6V", &FORMAT6}, Format{"8V", &FORMAT8}),
                         [](const auto& p) { return std::string("f") + p.param.name; });

}  // namespace
}  // namespace vornic::test
