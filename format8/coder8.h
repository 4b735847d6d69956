// The 8V coder loops on a model the caller owns, so tests can look at the model after a run.
// codec8.h's entry points allocate a fresh model and call these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_io.h"
#include "common/status.h"
#include "format8/model8.h"

namespace vornic::core::v8 {

// A phrase has at most MAX_PHRASE bytes: every byte after the head is a node of one range or a
// byte moved out of such nodes. The encoder's read-ahead while matching a string also stays
// below index MAX_PHRASE + 1: the holder's depth and string length add up to at most 254, and it
// reads one byte past the string.
inline constexpr std::size_t PHRASE_BUFFER = MAX_PHRASE + 1;

// The model must be freshly constructed: the encoder keeps an index of the roots that starts
// from empty tries.
Status encode8V(InputSource& in, OutputSink& out, Model& model);
Status decode8V(InputSource& in, OutputSink& out, std::int32_t uncompressedLength, Model& model);

}  // namespace vornic::core::v8
