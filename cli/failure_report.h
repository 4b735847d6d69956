// The I/O failure report: how a failed file or console operation ends the run.
#pragma once

#include "cli/io_error.h"
#include "cli/layer.h"

namespace vornic::cli {

// Ends the process with the report on standard error: the error number, the failed
// operation, the operation again and the stage of the run, then an empty line; the exit code
// is the error number. Open files are left to the system; nothing more is written to them.
[[noreturn]] void failIo(int number, IoSite site, IoStage stage);

// The report's error number for a system error: the codes docs/errors.md lists (3, 5, 101,
// 150), else the errno value itself.
int ioErrorNumber(int systemError);

}  // namespace vornic::cli
