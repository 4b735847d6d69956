#include "format8/codec8.h"

namespace vornic {

// Placeholder until the 8V coder lands: refuses loudly instead of writing an empty stream.
Status encode8V(InputSource&, OutputSink&) {
    return Status::InvalidFormat;
}

Status decode8V(InputSource&, OutputSink&, std::int32_t) {
    return Status::InvalidFormat;
}

}  // namespace vornic
