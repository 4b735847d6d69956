// The list of jobs a command line names: one per input file (directories expanded with -r),
// standard input for "-" or no operand, and the operands that are skipped, each with its
// warning, kept in place so that every message comes out in command-line order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "options.h"

namespace vornic::app {

enum class Severity { Warning, Error };

struct Notice {
    Severity severity;
    std::string text;  // the reason, after "vornic: NAME: "
};

// A file by identity, whatever name reaches it.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    nlink_t links = 0;
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

struct Job {
    std::string path;            // empty for standard input
    std::string name;            // as messages show it
    std::optional<Notice> skip;  // set: the job is only this message
    std::uint64_t size = 0;      // for the progress estimate; 0 when unknown
    bool named = false;          // given on the command line (not found by -r)
    std::optional<FileId> id;    // the input file as gathered
    // Set by planJobs:
    bool toStdout = false;             // the output goes to standard output
    std::vector<std::string> targets;  // output files, one per coded format; none for -c, -t, -l
    std::vector<std::size_t> after;    // earlier jobs that must finish before this one starts
    bool removeAtOnce = false;         // --rm: a later job replaces the input, so it goes first
};

// The name messages use for standard input.
inline constexpr const char* STDIN_NAME = "stdin";

std::vector<Job> gatherJobs(const Options& options);

}  // namespace vornic::app
