// Outcomes of a coding run. Coders return one of these; only the program entry turns them into
// messages and exit codes.
#pragma once

#include <cstdint>

namespace vornic {

enum class Status : std::uint8_t {
    Ok,
    InvalidFormat,    // the compressed data cannot have been written by the encoder
    BadPosition,      // a rank or slot that names no entry
    AuxSpent,         // the auxiliary dictionary ring has no room for a spilled string (8V)
    UnexpectedEnd,    // the compressed data ends before the announced length was restored
    DiskError,        // a block write wrote fewer bytes than asked
    IoFailure,        // a system call failed; the source or sink holds the details
    InputChanged,     // the input grew or shrank while it was being compressed
    InputNotRegular,  // compressing needs the input's size before reading it
    InputTooLarge,    // the input's size does not fit the length field
};

// The last enumerator; new statuses go before it or move this along.
inline constexpr Status LAST_STATUS = Status::InputTooLarge;

// The one-line message a program prints for a status that has one, or nullptr.
constexpr const char* messageOf(Status s) {
    switch (s) {
        case Status::InvalidFormat:
            return "Invalid format";
        case Status::BadPosition:
            return "Received bad position";
        case Status::AuxSpent:
            return "Auxiliary dictionary spent";
        case Status::UnexpectedEnd:
            return "Unexpected end of file";
        case Status::DiskError:
            return "Disk error";
        case Status::InputChanged:
            return "Input file changed while it was read";
        case Status::InputNotRegular:
            return "Input is not a regular file";
        case Status::InputTooLarge:
            return "File too large";
        case Status::Ok:
        case Status::IoFailure:
            break;
    }
    return nullptr;
}

}  // namespace vornic
