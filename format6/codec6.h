// The 6V format as the library sees it: its contexts and one-run calls.
#pragma once

#include <cstdint>

#include "common/byte_io.h"
#include "common/coding_context.h"
#include "common/status.h"

namespace vornic::core::v6 {

class Encoder;  // encoder6.h
class Decoder;  // decoder6.h

using EncoderContext = EncoderContextOf<Encoder>;
using DecoderContext = DecoderContextOf<Decoder>;

// One run with a context of its own.
Status encode(InputSource& in, OutputSink& out);
Status decode(InputSource& in, OutputSink& out, std::int32_t uncompressedLength);

}  // namespace vornic::core::v6

namespace vornic::core {

extern template class EncoderContextOf<v6::Encoder>;
extern template class DecoderContextOf<v6::Decoder>;

}  // namespace vornic::core
