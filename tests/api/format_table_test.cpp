// The library's table of formats and the one header reader, from inside: the rows agree with
// each other, and the in-memory conveniences read the header before a coder runs.
#include "lib/format_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vornic::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FormatTable, RowsAreDistinct) {
    std::set<vornic_format> formats;
    std::set<std::string> magics, names, suffixes;
    for (const FormatRow& row : FORMATS) {
        formats.insert(row.format);
        magics.insert(std::string(row.magic.begin(), row.magic.end()));
        names.insert(row.name);
        suffixes.insert(row.suffix);
        // A value-initialised format is zero, so a row left without its format would be caught
        // here; the next check keeps the any-format value, which only a decoder can take, out of
        // the table.
        EXPECT_NE(row.format, vornic_format{});
        EXPECT_NE(row.format, VORNIC_FORMAT_ANY);
        // Compares addresses: the lookup must return the table's own row, not an equal copy.
        EXPECT_EQ(findFormat(row.format), &row);
    }
    // A set drops duplicates, so two rows sharing a suffix, say, would leave that set one short of
    // FORMAT_COUNT.
    for (const auto* set : {&magics, &names, &suffixes})
        EXPECT_EQ(set->size(), FORMAT_COUNT);
    EXPECT_EQ(formats.size(), FORMAT_COUNT);
    EXPECT_EQ(findFormat(VORNIC_FORMAT_ANY), nullptr);
}

// A stand-in format whose coders record what they were given, so the header checks show alone.
struct Recorded {
    // Tells a decoder that never ran from one that ran on an empty stream with length 0, which
    // leaves the other two fields at their defaults.
    bool ran = false;
    std::int32_t length = 0;
    Bytes stream;
};
// Global because the row's factories take no arguments, so a test has no other way to hand the
// decoder a place to record into. Decoding appends to the stream, so it must be reset before each
// run.
Recorded recorded;

class CopyEncoder final : public RunEncoder {
  public:
    Status encode(InputSource& in, OutputSink& out) override {
        std::uint8_t block[64];
        while (const std::size_t n = in.read(block, sizeof block))
            out.write(block, n);
        return Status::Ok;
    }
    // The overrides from here on only satisfy the interface; the copied bytes come from encode()
    // alone.
    void setStages(int, std::uint64_t) override {}
    void begin(std::uint64_t, std::span<const std::uint8_t>) override {}
    Advance next(CallBuffers&) override { return {false, Status::Ok}; }
    std::uint64_t remaining() const override { return 0; }
};

class RecordingDecoder final : public RunDecoder {
  public:
    Status decode(InputSource& in, OutputSink&, std::int32_t length) override {
        recorded.ran = true;
        recorded.length = length;
        std::uint8_t block[64];
        while (const std::size_t n = in.read(block, sizeof block))
            recorded.stream.insert(recorded.stream.end(), block, block + n);
        return Status::Ok;
    }
    std::uint64_t consumed() const override { return 0; }
    void begin(std::int32_t) override {}
    Advance next(CallBuffers&, bool) override { return {false, Status::Ok}; }
    std::uint64_t nextConsumed() const override { return 0; }
};

const FormatRow STUB{
    VORNIC_FORMAT_6V,
    {'6', 'V'},
    "6V",
    ".6v",
    {8, 0},
    []() -> std::unique_ptr<RunEncoder> { return std::make_unique<CopyEncoder>(); },
    []() -> std::unique_ptr<RunDecoder> { return std::make_unique<RecordingDecoder>(); },
    [] { return std::size_t{0}; },
    [] { return std::size_t{0}; }};

TEST(FormatTable, CompressWritesTheHeaderBeforeTheStream) {
    const Bytes input = {'a', 'b', 'c'};
    const MemoryResult r = compressMemory(STUB, input);
    EXPECT_EQ(r.status, Status::Ok);
    // The length 3 is stored in four bytes, lowest first, after the two magic bytes. This pins the
    // byte order with literal values.
    EXPECT_EQ(r.bytes, (Bytes{'6', 'V', 3, 0, 0, 0, 'a', 'b', 'c'}));
}

struct HeaderCase {
    const char* name;
    Bytes file;
    Status status;
    bool decoderRuns;
};

class MemoryHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(MemoryHeader, IsCheckedBeforeTheDecoderRuns) {
    recorded = {};
    const MemoryResult r = decompressMemory(STUB, GetParam().file);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_EQ(recorded.ran, GetParam().decoderRuns);
    // The guard also protects the iterator arithmetic below: a file shorter than HEADER_SIZE has
    // no position that far in.
    if (recorded.ran) {
        // The decoder gets the stream after the header, and the header's length.
        EXPECT_EQ(recorded.stream,
                  Bytes(GetParam().file.begin() + HEADER_SIZE, GetParam().file.end()));
        EXPECT_EQ(recorded.length, readLength(GetParam().file.data() + MAGIC_SIZE));
    }
}

// The magic is judged before the missing length: three bytes starting with '8' give InvalidFormat,
// while a bare "6V" gives UnexpectedEnd. Four 0xFF bytes read as -1 and are refused; 0x7F on top
// gives 2147483647, the largest signed 32-bit length, which passes although only two stream bytes
// follow, since the recording decoder doesn't compare the two.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryHeader,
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
        HeaderCase{"LargestLength", {'6', 'V', 0xFF, 0xFF, 0xFF, 0x7F, 1, 2}, Status::Ok, true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vornic::core
