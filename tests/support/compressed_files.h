// Compressed files in memory for the suites that look inside the coders: a whole file from an
// input, the stream after its header, and a file of any header length around a stream.
#pragma once

#include <cstdint>
#include <span>

#include "common/container.h"
#include "lib/format_table.h"
#include "support/test_support.h"

namespace vornic::test {

// The compressed file of input with a fresh model; the encoder must succeed.
Bytes compressed(const core::FormatRow& format, const Bytes& input);
// The bytes after the header.
Bytes streamOf(const Bytes& file);
// The format's header announcing `length` bytes, then the stream.
Bytes fileOf(const core::FormatRow& format, std::int32_t length,
             std::span<const std::uint8_t> stream);

}  // namespace vornic::test
