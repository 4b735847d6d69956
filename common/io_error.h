// A failed system call, as the I/O failure report shows it.
#pragma once

#include <cstdint>

namespace vornic {

// Where a failed operation was issued. The report prints the value as eight hexadecimal digits,
// so each code names exactly one operation of the program; docs/errors.md lists them.
// High 16 bits: the layer (1 entry, 2 byte layer); low 16 bits: the operation.
enum class IoSite : std::uint32_t {
    None = 0,
    CreateOutput = 0x00010001,
    WriteHeader = 0x00010002,
    ReadHeader = 0x00010003,
    SizeQuery = 0x00010004,
    CloseInput = 0x00010005,
    CloseOutput = 0x00010006,
    WriteMessage = 0x00010007,
    ReadBlock = 0x00020001,
    WriteBlock = 0x00020002,
};

struct IoError {
    int systemError = 0;  // errno of the failed call
    IoSite site = IoSite::None;
};

}  // namespace vornic
