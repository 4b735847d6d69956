#include "common/bit_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vornic::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Op {
    enum Kind { Bit, Byte, Bits } kind;
    std::uint32_t value;
    unsigned count = 1;  // bits of value, for Bits

    unsigned width() const { return kind == Bit ? 1 : kind == Byte ? 8 : count; }
};

struct PackCase {
    const char* name;
    std::vector<Op> ops;
    Bytes bytes;  // what the ops and finish write
};

void PrintTo(const PackCase& c, std::ostream* os) {
    *os << c.name;
}

Op bit(unsigned b) {
    return {Op::Bit, b};
}
Op byte(std::uint8_t b) {
    return {Op::Byte, b};
}

const PackCase PACK_CASES[] = {
    {"EightBitsMakeOneByte",
     {bit(1), bit(0), bit(1), bit(1), bit(0), bit(0), bit(1), bit(0)},
     {0xB2}},
    {"PartialByteIsZeroFilled", {bit(1), bit(1), bit(1)}, {0xE0}},
    {"ByteAfterOneBitSpansTwoBytes", {bit(1), byte(255)}, {0xFF, 0x80}},
    {"ByteAfterZeroBit", {bit(0), byte(165)}, {0x52, 0x80}},
    {"ByteAtBitCountZeroIsItself", {byte(0x3C), bit(1)}, {0x3C, 0x80}},
    {"ByteAtEveryOffset",
     {bit(1), byte(0xA5), bit(0), byte(0x5A), bit(1), bit(1), byte(0xFF), bit(0), bit(0), bit(1),
      bit(1), bit(1), byte(0x81)},
     {0xD2, 0x96, 0xBF, 0xF3, 0xC0, 0x80}},
    {"BitsMostSignificantFirst", {{Op::Bits, 0x5, 3}, {Op::Bits, 0x1FF, 9}}, {0xBF, 0xF0}},
    {"NothingWrittenWritesNothing", {}, {}},
};

class BitPacking : public ::testing::TestWithParam<PackCase> {};

TEST_P(BitPacking, WritesTheBytes) {
    Bytes out;
    OutputSink sink = OutputSink::memory(out);
    ByteWriter writer(sink);
    BitWriter bits(writer);
    unsigned total = 0;
    for (const Op& op : GetParam().ops) {
        if (op.kind == Op::Bit) bits.putBit(op.value);
        if (op.kind == Op::Byte) bits.putByte(static_cast<std::uint8_t>(op.value));
        if (op.kind == Op::Bits) bits.putBits(op.value, op.count);
        total += op.width();
        ASSERT_EQ(bits.bitCount(), total % 8);
    }
    bits.finish();
    EXPECT_EQ(out, GetParam().bytes);
}

// Reads the ops back in the same order, then the zero bits that complete the last byte.
template <class Reader>
void readsBack(const PackCase& c) {
    InputSource source = InputSource::memory(c.bytes);
    Reader reader(source);
    BitReader<Reader> bits(reader);
    unsigned total = 0;
    for (const Op& op : c.ops) {
        std::uint32_t v = 0;
        if (op.kind == Op::Byte) {
            v = bits.getByte();
        } else {
            for (unsigned i = 0; i < op.width(); ++i)
                v = v << 1 | bits.getBit();
        }
        EXPECT_EQ(v, op.value);
        total += op.width();
    }
    for (; total % 8 != 0; ++total)
        EXPECT_EQ(bits.getBit(), 0u) << "padding bit " << total;
}

TEST_P(BitPacking, ReadsBackWithReader6) {
    readsBack<ByteReader6>(GetParam());
}
TEST_P(BitPacking, ReadsBackWithReader8) {
    readsBack<ByteReader8>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Vectors, BitPacking, ::testing::ValuesIn(PACK_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(BitReader, GetByteAtBitCountZeroLeavesNoBitsBehind) {
    const Bytes input = {0xA5, 0x80, 0x01, 0xC0};
    InputSource source = InputSource::memory(input);
    ByteReader6 reader(source);
    BitReader<ByteReader6> bits(reader);
    EXPECT_EQ(bits.getByte(), 0xA5);
    EXPECT_EQ(bits.getByte(), 0x80);
    EXPECT_EQ(bits.getBit(), 0u);     // top bit of 0x01: getByte left bitCount 0
    EXPECT_EQ(bits.getByte(), 0x03);  // the other seven bits of 0x01, then the 1 of 0xC0
}

// After the end the reader repeats its non-data byte: the first byte of the latest block, 0 when
// the input was empty. The bits keep coming from it and the reader stays drained.
template <class Reader>
void repeatsNonDataByte(const Bytes& input, std::uint8_t nonData) {
    InputSource source = InputSource::memory(input);
    Reader reader(source);
    BitReader<Reader> bits(reader);
    for (std::uint8_t b : input)
        EXPECT_EQ(bits.getByte(), b);
    for (int round = 0; round < 2; ++round) {
        std::uint8_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = static_cast<std::uint8_t>(v << 1 | bits.getBit());
        EXPECT_EQ(v, nonData);
        EXPECT_TRUE(reader.drained());
    }
    EXPECT_EQ(bits.getByte(), nonData);
}

TEST(BitReader, AfterTheEndOfAnEmptyInputAllBitsAreZero) {
    repeatsNonDataByte<ByteReader6>({}, 0);
    repeatsNonDataByte<ByteReader8>({}, 0);
}

TEST(BitReader, AfterTheEndTheFirstByteOfTheLatestBlockRepeats) {
    repeatsNonDataByte<ByteReader6>({0xC3, 0x11}, 0xC3);
    repeatsNonDataByte<ByteReader8>({0xC3, 0x11}, 0xC3);
}

// The window against a reader that takes one byte whenever it needs a bit, as every 6V and 8V
// program did before: the same bits, and the byte reader drained at the same moments, across
// block boundaries and past the end.
template <class Reader>
class ByteAtATime {
  public:
    explicit ByteAtATime(Reader& in) : in_(in) {}
    unsigned getBit() {
        if (bitCount_ == 0) {
            bitBuffer_ = in_.readByte();
            bitCount_ = 8;
        }
        --bitCount_;
        return (bitBuffer_ >> bitCount_) & 1u;
    }
    std::uint64_t getBits(unsigned n) {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = v << 1 | getBit();
        return v;
    }
    // The old rule after a bad code: read the next byte unless drained.
    bool dataFollows() {
        if (!in_.drained()) {
            in_.readByte();
            bitCount_ = 0;
        }
        return !in_.drained();
    }

  private:
    Reader& in_;
    unsigned bitBuffer_ = 0;
    unsigned bitCount_ = 0;
};

template <class Reader>
void matchesByteAtATime(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes input(size);
    for (auto& b : input)
        b = static_cast<std::uint8_t>(rng());
    InputSource plainSource = InputSource::memory(input);
    InputSource windowSource = InputSource::memory(input);
    Reader plainReader(plainSource);
    Reader windowReader(windowSource);
    ByteAtATime<Reader> plain(plainReader);
    BitReader<Reader> window(windowReader);
    std::uint64_t bitsRead = 0;
    while (bitsRead < 8 * size + 200) {
        const auto kind = static_cast<unsigned>(rng() % 4);
        std::uint64_t expected = 0;
        std::uint64_t got = 0;
        if (kind == 0) {
            expected = plain.getBit();
            got = window.getBit();
            ++bitsRead;
        } else if (kind == 1) {
            expected = plain.getBits(8);
            got = window.getByte();
            bitsRead += 8;
        } else if (kind == 2) {
            const auto n = static_cast<unsigned>(1 + rng() % 32);
            expected = plain.getBits(n);
            got = window.getBits(n);
            bitsRead += n;
        } else {
            // Unchecked: whatever the window holds, at most 13 bits of it.
            window.fill();
            const unsigned n = std::min(window.available(), 1 + static_cast<unsigned>(rng() % 13));
            if (n == 0) continue;
            expected = plain.getBits(n);
            got = window.peek() >> (64 - n);
            window.consume(n);
            bitsRead += n;
        }
        ASSERT_EQ(got, expected) << "at bit " << bitsRead << ", op " << kind;
        ASSERT_EQ(windowReader.drained(), plainReader.drained()) << "at bit " << bitsRead;
    }
}

TEST(BitReader, WindowReadsAsAByteAtATimeReaderWould) {
    // Around the 6V block of 4096 bytes and the 8V refill of 3840.
    for (std::size_t size : {0u, 1u, 7u, 9u, 3839u, 3840u, 3841u, 4095u, 4096u, 4097u, 8200u}) {
        SCOPED_TRACE(size);
        matchesByteAtATime<ByteReader6>(size, static_cast<std::uint32_t>(size));
        matchesByteAtATime<ByteReader8>(size, static_cast<std::uint32_t>(size) + 1);
    }
}

// After any number of bits, near a block end and near the end of the input.
template <class Reader>
void dataFollowsAsBefore(std::size_t size) {
    Bytes input(size, 0x5A);
    for (std::uint64_t k = 8 * size >= 80 ? 8 * size - 80 : 0; k <= 8 * size + 9; ++k) {
        InputSource plainSource = InputSource::memory(input);
        InputSource windowSource = InputSource::memory(input);
        Reader plainReader(plainSource);
        Reader windowReader(windowSource);
        ByteAtATime<Reader> plain(plainReader);
        BitReader<Reader> window(windowReader);
        for (std::uint64_t i = 0; i < k; ++i) {
            plain.getBit();
            window.getBit();
        }
        EXPECT_EQ(window.dataFollows(), plain.dataFollows()) << "after " << k << " bits";
    }
}

TEST(BitReader, DataFollowsGivesTheOldEndRule) {
    for (std::size_t size : {0u, 1u, 5u, 3840u, 4096u}) {
        SCOPED_TRACE(size);
        dataFollowsAsBefore<ByteReader6>(size);
        dataFollowsAsBefore<ByteReader8>(size);
    }
}

}  // namespace
}  // namespace vornic::core
