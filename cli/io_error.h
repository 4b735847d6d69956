// A failed system call, as the I/O failure report shows it.
#pragma once

#include <cstdint>

#include "cli/layer.h"

namespace vornic::cli {

// Where a failed operation was issued. The report prints the value as eight hexadecimal digits,
// so each code names exactly one operation of the program; docs/errors.md lists them.
// High 16 bits: the layer (1 entry, 2 block transfers); low 16 bits: the operation. Codes are never
// reused or renumbered: users quote them in reports.
enum class IoSite : std::uint32_t {
    None = 0,
    CreateOutput = 0x00010001,
    WriteHeader = 0x00010002,
    ReadHeader = 0x00010003,
    SizeQuery = 0x00010004,
    CloseInput = 0x00010005,
    CloseOutput = 0x00010006,
    WriteMessage = 0x00010007,
    SameFile = 0x00010008,        // the output names the input file; no system call failed
    ProbeInputEnd = 0x00010009,   // the read after compressing that checks the input ended
    SetInputMode = 0x0001000A,    // switching the input back to blocking reads
    QueryOutput = 0x0001000B,     // fstat of the opened output
    TruncateOutput = 0x0001000C,  // emptying an existing output file
    AllocateModel = 0x0001000D,   // taking the model memory before the output is touched
    ReadBlock = 0x00020001,
    WriteBlock = 0x00020002,
};

// The stage of the run, the report's last line: what the program was doing as a whole.
enum class IoStage : std::uint32_t {
    SetUp = 0x00030001,     // command line, opening and creating files
    Compress = 0x00030002,  // mode e, from the header write on
    Restore = 0x00030003,   // mode d, from the header read on
};

struct IoError {
    int systemError = 0;  // errno of the failed call
    IoSite site = IoSite::None;
};

}  // namespace vornic::cli
