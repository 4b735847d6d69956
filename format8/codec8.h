// The 8V format: encoder and decoder loops over a byte source and sink.
#pragma once

#include <cstdint>

#include "common/byte_io.h"
#include "common/container.h"
#include "common/status.h"

namespace vornic {

// Codes the whole input into the 8V bit stream (the data after the container header).
Status encode8V(InputSource& in, OutputSink& out);

// Restores at most uncompressedLength bytes from the 8V bit stream.
Status decode8V(InputSource& in, OutputSink& out, std::int32_t uncompressedLength);

inline constexpr FormatCodec FORMAT8{{'8', 'V'}, &encode8V, &decode8V};

}  // namespace vornic
