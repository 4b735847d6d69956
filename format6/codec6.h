// The 6V format: encoder and decoder loops over a byte source and sink.
#pragma once

#include <cstdint>

#include "common/byte_io.h"
#include "common/container.h"
#include "common/status.h"

namespace vornic {

// Codes the whole input into the 6V bit stream (the data after the container header).
Status encode6V(InputSource& in, OutputSink& out);

// Restores at most uncompressedLength bytes from the 6V bit stream.
Status decode6V(InputSource& in, OutputSink& out, std::int32_t uncompressedLength);

inline constexpr FormatCodec FORMAT6{{'6', 'V'}, &encode6V, &decode6V};

}  // namespace vornic
