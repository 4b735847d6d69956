// The list of jobs a command line names: one per input file (directories expanded with -r),
// standard input for "-" or no operand, and the operands that are skipped, each with its
// warning, kept in place so that every message comes out in command-line order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "options.h"

namespace vornic::app {

enum class Severity { Warning, Error };

struct Notice {
    Severity severity;
    std::string text;  // the reason, after "vornic: NAME: "
};

struct Job {
    std::string path;            // empty for standard input
    std::string name;            // as messages show it
    std::optional<Notice> skip;  // set: the job is only this message
    std::uint64_t size = 0;      // for the progress estimate; 0 when unknown
    bool named = false;          // given on the command line (not found by -r)
};

// The name messages use for standard input.
inline constexpr const char* STDIN_NAME = "stdin";

std::vector<Job> gatherJobs(const Options& options);

}  // namespace vornic::app
