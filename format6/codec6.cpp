#include "format6/codec6.h"

namespace vornic {

// Placeholder until the 6V coder lands: refuses loudly instead of writing an empty stream.
Status encode6V(InputSource&, OutputSink&) {
    return Status::InvalidFormat;
}

Status decode6V(InputSource&, OutputSink&, std::int32_t) {
    return Status::InvalidFormat;
}

}  // namespace vornic
