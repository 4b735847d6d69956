/*
 * Builds compressed files in memory and splits them after the first core::HEADER_SIZE bytes.
 */
#include "support/compressed_files.h"

#include <algorithm>

namespace vornic::test {

Bytes compressed(const core::FormatRow& format, const Bytes& input) {
    core::MemoryResult r = core::compressMemory(format, input);
    // Goes on after a mismatch, so a failed encoder still returns r.bytes.
    EXPECT_EQ(r.status, core::Status::Ok);
    return std::move(r.bytes);
}

Bytes streamOf(const Bytes& file) {
    if (file.size() < core::HEADER_SIZE) {
        ADD_FAILURE() << "a file of " << file.size() << " bytes has no whole header";
        return {};
    }
    return Bytes(file.begin() + core::HEADER_SIZE, file.end());
}

// length is not compared with the stream, so a header can announce more or less than the stream
// holds.
Bytes fileOf(const core::FormatRow& format, std::int32_t length,
             std::span<const std::uint8_t> stream) {
    const auto header = core::makeHeader(format.magic, length);
    Bytes file(header.size() + stream.size());
    std::copy(header.begin(), header.end(), file.begin());
    std::copy(stream.begin(), stream.end(), file.begin() + header.size());
    return file;
}

}  // namespace vornic::test
