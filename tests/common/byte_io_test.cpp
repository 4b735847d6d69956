#include "common/byte_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vornic {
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

// A pipe holding `data`, its write end closed.
struct Pipe {
    int fds[2] = {-1, -1};
    explicit Pipe(const Bytes& data) {
        EXPECT_EQ(::pipe(fds), 0);
        EXPECT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
        ::close(fds[1]);
    }
    ~Pipe() { ::close(fds[0]); }
};

TEST(InputSource, FileStopsAtTheAnnouncedLimit) {
    const Bytes data = numbered(100);
    Pipe pipe(data);
    InputSource source = InputSource::file(pipe.fds[0], 60);
    Bytes got(200);
    EXPECT_EQ(source.read(got.data(), got.size()), 60u);
    EXPECT_EQ(source.read(got.data(), got.size()), 0u);
    EXPECT_EQ(source.delivered(), 60u);
    EXPECT_FALSE(source.failed());
    // The rest stays unread, for the entry's check that the input ended where announced.
    std::uint8_t next = 0;
    EXPECT_EQ(::read(pipe.fds[0], &next, 1), 1);
    EXPECT_EQ(next, data[60]);
}

TEST(InputSource, FailedReadActsAsTheEndAndIsKept) {
    // A directory opens for reading but refuses read() with EISDIR.
    const int fd = ::open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    InputSource source = InputSource::file(fd);
    ByteReader6 reader(source);
    EXPECT_EQ(reader.readByte(), 0);
    EXPECT_TRUE(reader.drained());
    EXPECT_TRUE(source.failed());
    EXPECT_EQ(source.error().systemError, EISDIR);
    EXPECT_EQ(source.error().site, IoSite::ReadBlock);
    ::close(fd);
}

TEST(ByteWriter, HoldsAFullBlockUntilTheNextByte) {
    Bytes out;
    OutputSink sink = OutputSink::memory(out);
    ByteWriter writer(sink);
    for (std::size_t i = 0; i < 4096; ++i)
        writer.writeByte(static_cast<std::uint8_t>(i));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(writer.held(), 4096u);
    writer.writeByte(0xAB);
    EXPECT_EQ(out.size(), 4096u);
    EXPECT_EQ(writer.held(), 1u);
    writer.flush();
    ASSERT_EQ(out.size(), 4097u);
    EXPECT_EQ(out[4095], 0xFF);
    EXPECT_EQ(out[4096], 0xAB);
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
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "/dev/full is not available";
    OutputSink sink = OutputSink::file(fd);
    ByteWriter writer(sink);
    writer.writeByte(1);
    writer.flush();
    EXPECT_EQ(writer.status(), Status::IoFailure);
    EXPECT_EQ(sink.status(), Status::IoFailure);
    EXPECT_EQ(sink.error().systemError, ENOSPC);
    EXPECT_EQ(sink.error().site, IoSite::WriteBlock);
    writer.writeByte(2);
    writer.flush();
    EXPECT_EQ(writer.status(), Status::IoFailure);
    EXPECT_EQ(sink.written(), 0u);
    ::close(fd);
}

TEST(OutputSink, FailureSticksForDirectWritesToo) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // A pipe without a reader fails with EPIPE once SIGPIPE is ignored, as the entry does.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    OutputSink sink = OutputSink::file(fds[1]);
    const std::uint8_t byte = 7;
    EXPECT_EQ(sink.write(&byte, 1), Status::IoFailure);
    EXPECT_EQ(sink.error().systemError, EPIPE);
    EXPECT_EQ(sink.write(&byte, 1), Status::IoFailure);
    std::signal(SIGPIPE, previous);
    ::close(fds[1]);
}

}  // namespace
}  // namespace vornic
