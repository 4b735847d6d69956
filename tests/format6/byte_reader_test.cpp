// The 6V byte reader: what it returns at and past the end, and the bit window over it.
#include "format6/byte_reader6.h"

#include <gtest/gtest.h>

#include <string>

#include "support/reader_checks.h"

namespace vornic::test {
namespace {

using core::InputSource;
using core::v6::ByteReader;

// Input sizes around one and two blocks: every byte is data up to the end, the first read past
// it reports the end, and the end stays. The byte returned there is not pinned: no result
// depends on it, which the differential tests show by reading another one there.
class ReaderEnd6 : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReaderEnd6, EndMetAtTheFirstReadPastIt) {
    const Bytes input = numbered(GetParam());
    InputSource source = InputSource::memory(input);
    ByteReader reader(source);
    readAllThenEnd(reader, input);
    reader.readByte();
    EXPECT_TRUE(reader.drained());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReaderEnd6, ::testing::Values(0, 1, 4095, 4096, 4097, 8192),
                         [](const auto& p) { return "size" + std::to_string(p.param); });

TEST(ByteReader6, BitWindowOverIt) {
    bitWindowWorksOver<ByteReader>(ByteReader::BLOCK_SIZE);
}

TEST(ByteReader6, IncrementalReads) {
    incrementalReads<ByteReader>();
}

}  // namespace
}  // namespace vornic::test
