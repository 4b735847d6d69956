// The 8V byte reader: what it returns at and past the end, bytes pushed back across a refill
// and after the end, and the bit window over it.
#include "format8/byte_reader8.h"

#include <gtest/gtest.h>

#include <string>

#include "support/reader_checks.h"

namespace vornic::test {
namespace {

using core::InputSource;
using core::v8::ByteReader;

// Input sizes around one and two refills: every byte is data up to the end, the first read past
// it reports the end, and the end stays. The byte returned there is not pinned: no result
// depends on it, which the differential tests show by reading another one there.
class ReaderEnd8 : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReaderEnd8, EndMetAtTheFirstReadPastIt) {
    const Bytes input = numbered(GetParam());
    InputSource source = InputSource::memory(input);
    ByteReader reader(source);
    readAllThenEnd(reader, input);
    EXPECT_TRUE(reader.exhausted());
    reader.readByte();
    EXPECT_TRUE(reader.exhausted());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReaderEnd8, ::testing::Values(0, 1, 3840, 3841, 4096, 7680),
                         [](const auto& p) { return "size" + std::to_string(p.param); });

TEST(ByteReader8, PutbackAcrossARefill) {
    const Bytes input = numbered(3900);
    InputSource source = InputSource::memory(input);
    ByteReader reader(source);
    for (std::size_t i = 0; i < 3838; ++i)
        reader.readByte();
    // Offsets 4094 and 4095 of the first block, then offset 256 of the second.
    EXPECT_EQ(reader.readByte(), input[3838]);
    EXPECT_EQ(reader.readByte(), input[3839]);
    EXPECT_EQ(reader.readByte(), input[3840]);
    reader.stepBack();
    reader.pushBack(input[3839]);  // lands at 255, in front of the new block
    reader.pushBack(input[3838]);  // lands at 254
    for (std::size_t i = 3838; i < input.size(); ++i) {
        ASSERT_EQ(reader.readByte(), input[i]) << "at " << i;
        ASSERT_FALSE(reader.exhausted()) << "at " << i;
    }
    reader.readByte();
    EXPECT_TRUE(reader.exhausted());
}

TEST(ByteReader8, PutbackAfterTheEnd) {
    const Bytes input = numbered(10);
    InputSource source = InputSource::memory(input);
    ByteReader reader(source);
    const std::uint8_t nonData = readAllThenEnd(reader, input);
    ASSERT_TRUE(reader.exhausted());
    reader.stepBack();
    reader.pushBack(input[9]);
    reader.pushBack(input[8]);
    EXPECT_EQ(reader.readByte(), input[8]);
    EXPECT_FALSE(reader.exhausted());
    EXPECT_EQ(reader.readByte(), input[9]);
    EXPECT_FALSE(reader.exhausted());
    EXPECT_EQ(reader.readByte(), nonData);
    EXPECT_TRUE(reader.exhausted());
}

TEST(ByteReader8, StepBackRedeliversTheSameByte) {
    const Bytes input = numbered(5);
    InputSource source = InputSource::memory(input);
    ByteReader reader(source);
    reader.readByte();
    EXPECT_EQ(reader.readByte(), input[1]);
    reader.stepBack();
    EXPECT_EQ(reader.readByte(), input[1]);
    EXPECT_EQ(reader.readByte(), input[2]);
}

TEST(ByteReader8, BitWindowOverIt) {
    bitWindowWorksOver<ByteReader>(ByteReader::REFILL_SIZE);
}

TEST(ByteReader8, IncrementalReads) {
    incrementalReads<ByteReader>();
}

}  // namespace
}  // namespace vornic::test
