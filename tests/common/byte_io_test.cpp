/*
 * Checks the byte layer between the codecs and their input or output: how a source gathers blocks
 * from a callback, and how a writer holds bytes back before a sink gets them. Trickle plays a
 * caller that delivers in small pieces or fails on a chosen call. The failure tests go on using
 * the object after the first error, since an error has to stick and must not be lost by a later
 * call.
 */
#include "common/byte_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/reader_checks.h"

namespace vornic::core {
namespace {

using test::Bytes;
using test::numbered;

// A caller's source that delivers `data` at most `step` bytes per call, or fails after
// `failAfter` calls.
struct Trickle {
    const Bytes* data;
    std::size_t step = 1;
    std::size_t pos = 0;
    int calls = 0;
    // The default -1 never matches, as calls counts up from 0; a value of 2 lets two calls through
    // and fails the third.
    int failAfter = -1;

    static int read(void* user, void* buf, std::size_t n, std::size_t* got) {
        auto& t = *static_cast<Trickle*>(user);
        if (t.calls++ == t.failAfter) return 1;
        // Once data is used up this is 0: the call still returns success, and the zero count alone
        // tells the end.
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
    // Only 60 - 50 = 10 bytes are left under the limit, although data holds 50 more.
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
    Bytes block(4096);
    // Two calls gave 2000 bytes before the third failed: the block was not filled, and nothing
    // of it is data.
    EXPECT_EQ(source.read(block.data(), block.size()), 0u);
    EXPECT_TRUE(source.failed());
    // Trickle fails its third call only and would deliver again on a fourth, so the 0 here shows
    // that the source itself remembers the failure.
    EXPECT_EQ(source.read(block.data(), block.size()), 0u);
    EXPECT_EQ(source.probeEnd(), InputSource::Probe::Failed);
}

TEST(InputSource, CallbackClaimingMoreThanAskedIsAFailure) {
    InputSource source = InputSource::callback(
        [](void*, void*, std::size_t n, std::size_t* got) {
            *got = n + 1;
            // The callback reports success, so the count above the request is the only sign that
            // something went wrong.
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
    // A full block leaves only when one more byte needs room, so held() can equal B, and the tail
    // reaches the sink only through flush.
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
    // The second flush never reached the callback: after a refusal, later bytes are dropped
    // without another attempt.
    EXPECT_EQ(calls, 1);
}

TEST(OutputSink, BufferTakesWhatFitsThenRefuses) {
    // dst is two bytes longer than the capacity given to the sink, so a write past it would show
    // as a changed 0xEE.
    Bytes dst(10, 0xEE);
    OutputSink sink = OutputSink::buffer(dst.data(), 8);
    const Bytes data = numbered(6);
    EXPECT_EQ(sink.write(data.data(), 6), Status::Ok);
    // Two of these six bytes still fit and are written before the refusal, which brings written()
    // to 8.
    EXPECT_EQ(sink.write(data.data(), 6), Status::DestinationTooSmall);
    EXPECT_EQ(sink.written(), 8u);
    EXPECT_EQ(dst[6], data[0]);
    EXPECT_EQ(dst[7], data[1]);
    EXPECT_EQ(dst[8], 0xEE);  // nothing past the capacity
    EXPECT_EQ(sink.write(data.data(), 1), Status::DestinationTooSmall);
}

}  // namespace
}  // namespace vornic::core
