/*
 * Checks that BitWriter packs bits and bytes most significant bit first and that BitReader gets
 * the same values back. One table of operation lists drives both directions: the write test
 * compares its output with fixed bytes, and the read tests start from those fixed bytes, not from
 * the writer's output. Reading is repeated over short and long blocks, because a value may
 * straddle a block end.
 */
#include "common/bit_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/reader_checks.h"

namespace vornic::core {
namespace {

using test::bitWindowWorksOver;
using test::BlockReader;
using test::Bytes;

struct Op {
    enum Kind { Bit, Byte, Bits } kind;
    std::uint32_t value;
    unsigned count = 1;  // bits of value, for Bits

    // A Byte op leaves count at its default of 1, so the kind has to be looked at first; count
    // matters for Bits alone.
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
        // The writer's count of pending bits must follow the running total after each op: a bit
        // and then a byte make 9, which leaves 1.
        ASSERT_EQ(bits.bitCount(), total % 8);
    }
    // finish has to complete the last byte and also push it through writer to out, since nothing
    // here flushes writer.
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
            // Bits arrive highest first, so 0x5 in three bits builds up as 1, 2, 5.
            for (unsigned i = 0; i < op.width(); ++i)
                v = v << 1 | bits.getBit();
        }
        EXPECT_EQ(v, op.value);
        total += op.width();
    }
    // Three one bits leave five padding bits to check; with no ops the total is 0 and nothing is
    // read.
    for (; total % 8 != 0; ++total)
        EXPECT_EQ(bits.getBit(), 0u) << "padding bit " << total;
}

// The six-byte case crosses a block end here: its 0xFF starts at bit 20, and the first block ends
// at bit 24.
TEST_P(BitPacking, ReadsBackFromShortBlocks) {
    readsBack<BlockReader<3>>(GetParam());
}
TEST_P(BitPacking, ReadsBackFromLongBlocks) {
    readsBack<BlockReader<4096>>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Vectors, BitPacking, ::testing::ValuesIn(PACK_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(BitReader, GetByteAtBitCountZeroLeavesNoBitsBehind) {
    const Bytes input = {0xA5, 0x80, 0x01, 0xC0};
    InputSource source = InputSource::memory(input);
    BlockReader<4096> reader(source);
    BitReader<BlockReader<4096>> bits(reader);
    EXPECT_EQ(bits.getByte(), 0xA5);
    EXPECT_EQ(bits.getByte(), 0x80);
    EXPECT_EQ(bits.getBit(), 0u);     // top bit of 0x01: getByte left bitCount 0
    EXPECT_EQ(bits.getByte(), 0x03);  // the other seven bits of 0x01, then the 1 of 0xC0
}

// Blocks of one byte, of a few and of many: the window must not care where blocks end.
TEST(BitReader, WindowWorksOverAnyBlockSize) {
    bitWindowWorksOver<BlockReader<1>>(1);
    bitWindowWorksOver<BlockReader<5>>(5);
    bitWindowWorksOver<BlockReader<4096>>(4096);
}

}  // namespace
}  // namespace vornic::core
