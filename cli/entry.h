// The program entry shared by both compressors: command line, files, one coder run through the
// library (which judges the container header), messages and exit codes.
#pragma once

#include <vornic.h>

#include "cli/layer.h"

namespace vornic::cli {

// Runs `prog e|d infile outfile` with the given format and returns the exit code. May end the
// process itself with an I/O failure report.
int runEntry(int argc, char** argv, vornic_format format) noexcept;

}  // namespace vornic::cli
