// The programs' one-line messages, byte for byte what stored scripts compare against.
#pragma once

#include <cstdint>

#include "cli/layer.h"

namespace vornic::cli {

enum class Message : std::uint8_t {
    InvalidFormat,
    BadPosition,
    AuxSpent,
    UnexpectedEnd,
    DiskError,        // a block write wrote fewer bytes than asked
    InputChanged,     // the input grew or shrank while it was being compressed
    InputNotRegular,  // compressing needs the input's size before reading it
    InputTooLarge,    // the input's size does not fit the length field
    OutputInUse,      // another run holds the lock on the output file
};

inline constexpr Message LAST_MESSAGE = Message::OutputInUse;

constexpr const char* textOf(Message m) {
    switch (m) {
        case Message::InvalidFormat:
            return "Invalid format";
        case Message::BadPosition:
            return "Received bad position";
        case Message::AuxSpent:
            return "Auxiliary dictionary spent";
        case Message::UnexpectedEnd:
            return "Unexpected end of file";
        case Message::DiskError:
            return "Disk error";
        case Message::InputChanged:
            return "Input file changed while it was read";
        case Message::InputNotRegular:
            return "Input is not a regular file";
        case Message::InputTooLarge:
            return "File too large";
        case Message::OutputInUse:
            return "Output file is in use by another run";
    }
    return "";
}

}  // namespace vornic::cli
