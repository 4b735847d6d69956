// Helpers shared by the 6V tests: whole-file coding in memory and a token-by-token view of a
// stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/container.h"
#include "format6/codec6.h"
#include "format6/decoder6.h"
#include "lib/format_table.h"
#include "support/test_support.h"

namespace vornic::test6 {

using namespace vornic::core;
using namespace vornic::core::v6;

using namespace vornic::test;

// The compressed file of input; the encoder must succeed.
inline Bytes compress6(const Bytes& input) {
    MemoryResult r = compressMemory(FORMAT6, input);
    EXPECT_EQ(r.status, Status::Ok);
    return r.bytes;
}

// The stream after the header.
inline Bytes streamOf(const Bytes& file) {
    return Bytes(file.begin() + HEADER_SIZE, file.end());
}

// Lengths of the phrases a stream holds, decoded token by token until `total` bytes are
// covered.
inline std::vector<unsigned> phraseLengths(const Bytes& stream, std::size_t total) {
    InputSource in = InputSource::memory(stream);
    Bytes restored;
    OutputSink out = OutputSink::memory(restored);
    auto decoder = std::make_unique<Decoder>(in, out, static_cast<std::int32_t>(total));
    std::vector<unsigned> lengths;
    std::size_t covered = 0;
    while (covered < total) {
        const Status s = decoder->next();
        EXPECT_EQ(s, Status::Ok);
        if (s != Status::Ok) break;
        lengths.push_back(static_cast<unsigned>(decoder->phrase().size()));
        covered += decoder->phrase().size();
    }
    return lengths;
}

// A file with the given header length over the given stream bytes.
inline Bytes fileOf(std::int32_t length, const Bytes& stream) {
    const auto header = makeHeader(FORMAT6.magic, length);
    Bytes file(HEADER_SIZE + stream.size());
    std::copy(header.begin(), header.end(), file.begin());
    std::copy(stream.begin(), stream.end(), file.begin() + HEADER_SIZE);
    return file;
}

}  // namespace vornic::test6
