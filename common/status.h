// Outcomes of a coding run. Coders return one of these; the library turns them into its public
// results, the programs into messages and exit codes.
#pragma once

#include <cstdint>

namespace vornic::core {

enum class Status : std::uint8_t {
    Ok,
    InvalidFormat,        // the compressed data cannot have been written by the encoder
    BadPosition,          // a rank or slot that names no entry
    AuxSpent,             // the auxiliary dictionary ring has no room for a spilled string (8V)
    UnexpectedEnd,        // the compressed data ends before the announced length was restored
    WriteFailed,          // the sink refused a block
    DestinationTooSmall,  // the sink's buffer is full
};

}  // namespace vornic::core
