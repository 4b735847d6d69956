/*
 * Checks that a header is the two magic bytes and then the length, lowest byte first.
 */
#include "common/container.h"

#include <gtest/gtest.h>

#include <vector>

namespace vornic::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Container, HeaderIsMagicThenLittleEndianLength) {
    const Magic magic{'6', 'V'};
    const auto header = makeHeader(magic, 0x12345678);
    EXPECT_EQ(Bytes(header.begin(), header.end()), (Bytes{'6', 'V', 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(readLength(header.data() + MAGIC_SIZE), 0x12345678);
    // The sign must survive the round trip: -2 is stored as FE FF FF FF.
    const auto negative = makeHeader(magic, -2);
    EXPECT_EQ(readLength(negative.data() + MAGIC_SIZE), -2);
}

}  // namespace
}  // namespace vornic::core
