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
#include "support/compressed_files.h"
#include "support/test_support.h"

namespace vornic::test6 {

using namespace vornic::core;
using namespace vornic::core::v6;

using namespace vornic::test;

// The shared file builders, for 6V.
inline Bytes compress6(const Bytes& input) {
    return compressed(FORMAT6, input);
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
    bool more = true;
    while (more && covered < total) {
        more = decoder->next();
        EXPECT_EQ(decoder->status(), Status::Ok);
        if (decoder->status() != Status::Ok) break;
        lengths.push_back(static_cast<unsigned>(decoder->phrase().size()));
        covered += decoder->phrase().size();
    }
    return lengths;
}

inline Bytes fileOf(std::int32_t length, const Bytes& stream) {
    return test::fileOf(FORMAT6, length, stream);
}

}  // namespace vornic::test6
