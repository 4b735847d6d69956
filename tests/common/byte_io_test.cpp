#include "common/byte_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vornic::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes whose value tells their position, so a byte delivered from the wrong offset shows.
Bytes numbered(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + i / 256 + 1);
    return b;
}

// Delivers the whole input and checks every byte is data; returns the byte after the end.
template <class Reader>
std::uint8_t readAllThenEnd(Reader& reader, const Bytes& input) {
    for (std::size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(reader.readByte(), input[i]) << "at " << i;
        EXPECT_FALSE(reader.drained()) << "at " << i;
        if constexpr (requires { reader.exhausted(); }) {
            EXPECT_FALSE(reader.exhausted()) << "at " << i;
        }
    }
    const std::uint8_t nonData = reader.readByte();
    EXPECT_TRUE(reader.drained());
    return nonData;
}

// Input sizes around the block boundaries of both readers (3840 and 4096 bytes); after the end
// each returns the first byte of its latest block read (0 if none was) and keeps returning it.
class ReaderEnd : public ::testing::TestWithParam<std::size_t> {};

std::uint8_t firstOfLatestBlock(const Bytes& input, std::size_t blockSize) {
    return input.empty() ? 0 : input[(input.size() - 1) / blockSize * blockSize];
}

TEST_P(ReaderEnd, Reader6ReturnsFirstByteOfLatestBlock) {
    const Bytes input = numbered(GetParam());
    InputSource source = InputSource::memory(input);
    ByteReader6 reader(source);
    const std::uint8_t expected = firstOfLatestBlock(input, ByteReader6::BLOCK_SIZE);
    EXPECT_EQ(readAllThenEnd(reader, input), expected);
    EXPECT_EQ(reader.readByte(), expected);
    EXPECT_TRUE(reader.drained());
}

TEST_P(ReaderEnd, Reader8ReturnsFirstByteOfLatestBlock) {
    const Bytes input = numbered(GetParam());
    InputSource source = InputSource::memory(input);
    ByteReader8 reader(source);
    const std::uint8_t expected = firstOfLatestBlock(input, ByteReader8::REFILL_SIZE);
    EXPECT_EQ(readAllThenEnd(reader, input), expected);
    EXPECT_TRUE(reader.exhausted());
    EXPECT_EQ(reader.readByte(), expected);
    EXPECT_TRUE(reader.exhausted());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReaderEnd, ::testing::Values(0, 1, 3840, 3841, 4096, 4097, 7680),
                         [](const auto& p) { return "size" + std::to_string(p.param); });

TEST(ByteReader8, PutbackAcrossARefill) {
    const Bytes input = numbered(3900);
    InputSource source = InputSource::memory(input);
    ByteReader8 reader(source);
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
    ByteReader8 reader(source);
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
    ByteReader8 reader(source);
    reader.readByte();
    EXPECT_EQ(reader.readByte(), input[1]);
    reader.stepBack();
    EXPECT_EQ(reader.readByte(), input[1]);
    EXPECT_EQ(reader.readByte(), input[2]);
}

// A caller's source that delivers `data` at most `step` bytes per call, or fails after
// `failAfter` calls.
struct Trickle {
    const Bytes* data;
    std::size_t step = 1;
    std::size_t pos = 0;
    int calls = 0;
    int failAfter = -1;

    static int read(void* user, void* buf, std::size_t n, std::size_t* got) {
        auto& t = *static_cast<Trickle*>(user);
        if (t.calls++ == t.failAfter) return 1;
        const std::size_t k = std::min({n, t.step, t.data->size() - t.pos});
        std::memcpy(buf, t.data->data() + t.pos, k);
        t.pos += k;
        *got = k;
        return 0;
    }
};

TEST(InputSource, CallbackFillsWholeBlocksAndStopsAtTheLimit) {
    const Bytes data = numbered(100);
    Trickle t{&data, 7};
    InputSource source = InputSource::callback(&Trickle::read, &t, 60);
    Bytes got(200);
    EXPECT_EQ(source.read(got.data(), 50), 50u);
    EXPECT_EQ(source.read(got.data() + 50, 150), 10u);
    EXPECT_EQ(source.read(got.data(), got.size()), 0u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 60, got.begin()));
    EXPECT_EQ(source.delivered(), 60u);
    EXPECT_FALSE(source.failed());
    // The rest stays unread until the check that the input ended where announced.
    EXPECT_EQ(t.pos, 60u);
    EXPECT_EQ(source.probeEnd(), InputSource::Probe::More);
}

TEST(InputSource, ProbeAtTheRealEnd) {
    const Bytes data = numbered(10);
    Trickle t{&data, 3};
    InputSource source = InputSource::callback(&Trickle::read, &t, 10);
    Bytes got(10);
    EXPECT_EQ(source.read(got.data(), got.size()), 10u);
    EXPECT_EQ(source.probeEnd(), InputSource::Probe::End);
}

TEST(InputSource, FailedReadActsAsTheEndAndIsKept) {
    const Bytes data = numbered(5000);
    Trickle t{&data, 1000, 0, 0, 2};
    InputSource source = InputSource::callback(&Trickle::read, &t);
    ByteReader6 reader(source);
    reader.readByte();  // the block was not filled: nothing of it is data
    EXPECT_TRUE(reader.drained());
    EXPECT_TRUE(source.failed());
    EXPECT_EQ(source.probeEnd(), InputSource::Probe::Failed);
}

TEST(InputSource, CallbackClaimingMoreThanAskedIsAFailure) {
    InputSource source = InputSource::callback(
        [](void*, void*, std::size_t n, std::size_t* got) {
            *got = n + 1;
            return 0;
        },
        nullptr);
    std::uint8_t b[4];
    EXPECT_EQ(source.read(b, sizeof b), 0u);
    EXPECT_TRUE(source.failed());
}

TEST(ByteWriter, HoldsAFullBlockUntilTheNextByte) {
    Bytes out;
    OutputSink sink = OutputSink::memory(out);
    ByteWriter writer(sink);
    constexpr std::size_t B = ByteWriter::BLOCK_SIZE;
    for (std::size_t i = 0; i < B; ++i)
        writer.writeByte(static_cast<std::uint8_t>(i));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(writer.held(), B);
    writer.writeByte(0xAB);
    EXPECT_EQ(out.size(), B);
    EXPECT_EQ(writer.held(), 1u);
    writer.flush();
    ASSERT_EQ(out.size(), B + 1);
    EXPECT_EQ(out[B - 1], static_cast<std::uint8_t>(B - 1));
    EXPECT_EQ(out[B], 0xAB);
    EXPECT_FALSE(writer.failed());
}

TEST(ByteWriter, FlushWithNothingHeldWritesNothing) {
    Bytes out;
    OutputSink sink = OutputSink::memory(out);
    ByteWriter writer(sink);
    writer.flush();
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(sink.written(), 0u);
    EXPECT_FALSE(writer.failed());
}

TEST(ByteWriter, RefusedWriteSticksAndDropsTheRest) {
    int calls = 0;
    OutputSink sink = OutputSink::callback(
        [](void* user, const void*, std::size_t) {
            ++*static_cast<int*>(user);
            return 1;
        },
        &calls);
    ByteWriter writer(sink);
    writer.writeByte(1);
    writer.flush();
    EXPECT_EQ(writer.status(), Status::WriteFailed);
    EXPECT_EQ(sink.status(), Status::WriteFailed);
    writer.writeByte(2);
    writer.flush();
    EXPECT_EQ(writer.status(), Status::WriteFailed);
    EXPECT_EQ(sink.written(), 0u);
    EXPECT_EQ(calls, 1);
}

TEST(OutputSink, BufferTakesWhatFitsThenRefuses) {
    Bytes dst(10, 0xEE);
    OutputSink sink = OutputSink::buffer(dst.data(), 8);
    const Bytes data = numbered(6);
    EXPECT_EQ(sink.write(data.data(), 6), Status::Ok);
    EXPECT_EQ(sink.write(data.data(), 6), Status::DestinationTooSmall);
    EXPECT_EQ(sink.written(), 8u);
    EXPECT_EQ(dst[6], data[0]);
    EXPECT_EQ(dst[7], data[1]);
    EXPECT_EQ(dst[8], 0xEE);  // nothing past the capacity
    EXPECT_EQ(sink.write(data.data(), 1), Status::DestinationTooSmall);
}

}  // namespace
}  // namespace vornic::core
