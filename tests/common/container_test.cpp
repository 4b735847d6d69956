#include "common/container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornic::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A stand-in format whose decoder records that it ran, so the header checks show alone.
bool decoderRan = false;

Status copyEncode(InputSource& in, OutputSink& out) {
    std::uint8_t block[64];
    while (const std::size_t n = in.read(block, sizeof block))
        out.write(block, n);
    return Status::Ok;
}

Status recordDecode(InputSource&, OutputSink&, std::int32_t) {
    decoderRan = true;
    return Status::Ok;
}

constexpr FormatCodec STUB{{'6', 'V'}, &copyEncode, &recordDecode};

TEST(Container, HeaderIsMagicThenLittleEndianLength) {
    const auto header = makeHeader(STUB.magic, 0x12345678);
    EXPECT_EQ(Bytes(header.begin(), header.end()), (Bytes{'6', 'V', 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(readLength(header.data() + MAGIC_SIZE), 0x12345678);
    const auto negative = makeHeader(STUB.magic, -2);
    EXPECT_EQ(readLength(negative.data() + MAGIC_SIZE), -2);
}

TEST(Container, CompressWritesTheHeaderBeforeTheStream) {
    const Bytes input = {'a', 'b', 'c'};
    const MemoryResult r = compressMemory(STUB, input);
    EXPECT_EQ(r.status, Status::Ok);
    EXPECT_EQ(r.bytes, (Bytes{'6', 'V', 3, 0, 0, 0, 'a', 'b', 'c'}));
}

struct HeaderCase {
    const char* name;
    Bytes file;
    Status status;
    bool decoderRuns;
};

class ContainerHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ContainerHeader, IsCheckedBeforeTheDecoderRuns) {
    decoderRan = false;
    const MemoryResult r = decompressMemory(STUB, GetParam().file);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(decoderRan, GetParam().decoderRuns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContainerHeader,
    ::testing::Values(
        HeaderCase{"Empty", {}, Status::UnexpectedEnd, false},
        HeaderCase{"OneByte", {'6'}, Status::UnexpectedEnd, false},
        HeaderCase{"MagicOnly", {'6', 'V'}, Status::UnexpectedEnd, false},
        HeaderCase{"OtherMagicCutShort", {'8', 'V', 0}, Status::InvalidFormat, false},
        HeaderCase{"OtherMagic", {'8', 'V', 0, 0, 0, 0}, Status::InvalidFormat, false},
        HeaderCase{"SwappedMagic", {'V', '6', 0, 0, 0, 0}, Status::InvalidFormat, false},
        HeaderCase{
            "NegativeLength", {'6', 'V', 0xFF, 0xFF, 0xFF, 0xFF}, Status::InvalidFormat, false},
        HeaderCase{"ZeroLength", {'6', 'V', 0, 0, 0, 0}, Status::Ok, true},
        HeaderCase{"LargestLength", {'6', 'V', 0xFF, 0xFF, 0xFF, 0x7F}, Status::Ok, true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vornic::core
