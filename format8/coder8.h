// The 8V coder loops on a model the caller owns, so tests can look at the model after a run.
// codec8.h's entry points allocate a fresh model and call these.
#pragma once

#include <cstdint>

#include "common/byte_io.h"
#include "common/status.h"
#include "format8/model8.h"

namespace vornic::v8 {

// Phrases longer than this cannot arise: every byte after the head is a node of one range (at
// most 254 in use) or a byte moved out of such nodes.
inline constexpr int MAX_PHRASE = 255;
inline constexpr int PHRASE_BUFFER = 256;

// model must be freshly constructed (or init'ed).
Status encode8V(InputSource& in, OutputSink& out, Model8& model);
Status decode8V(InputSource& in, OutputSink& out, std::int32_t uncompressedLength, Model8& model);

}  // namespace vornic::v8
