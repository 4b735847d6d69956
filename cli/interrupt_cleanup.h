// An interrupted compression leaves no archive either: while mode e writes its output, SIGINT,
// SIGTERM and SIGHUP empty it and remove its name as a failure does, then end the process by
// the signal.
#pragma once

#include <sys/stat.h>

#include "cli/layer.h"

namespace vornic::cli {

// From here on a signal cleans up the output `fd`, named `path` while that name still leads to
// the file `st` describes. A signal the caller ignores (nohup) stays ignored.
void armInterruptCleanup(int fd, const char* path, const struct stat& st);

// The output is complete or already discarded: a signal leaves it alone.
void disarmInterruptCleanup();

}  // namespace vornic::cli
