// Runs a built program as a child process in a prepared directory, with the faults the
// command-line tests need: a file-size or address-space limit, closed standard streams, an
// unprivileged user or one with given groups, a read-only mount, and an input file that
// changes or fails at the moment the program first reads it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

namespace vornic::cli {

enum class StdoutTo {
    Capture,
    DevFull,
    File,    // ChildOptions::stdoutFile, created or emptied as a shell's `>` does
    Closed,  // descriptor 1 closed when the program starts
};

// What happens when the program makes its first read() of `faultTarget`, at that read's entry.
enum class InputFault {
    None,
    Grow,      // bytes are appended to the file
    Shrink,    // the file is cut to half its size
    FailRead,  // the read fails with EIO (x86-64 only)
};

// A user to run the child as (root only): numeric ids, which need no entry in the system's
// user and group lists.
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;              // the primary group
    std::vector<gid_t> groups;  // the supplementary groups
};

struct ChildOptions {
    std::filesystem::path workDir;         // the child's working directory
    std::optional<std::string> stdinData;  // a pipe holding these bytes; /dev/null when absent
    StdoutTo stdoutTo = StdoutTo::Capture;
    std::filesystem::path stdoutFile;  // relative to workDir
    bool stdinClosed = false;          // descriptor 0 closed when the program starts
    bool stderrClosed = false;         // descriptor 2 closed; nothing is captured from it
    mode_t umask = 022;
    std::optional<rlim_t> fileSizeLimit;      // RLIMIT_FSIZE in bytes
    std::optional<rlim_t> addressSpaceLimit;  // RLIMIT_AS in bytes
    bool unprivileged = false;                // when running as root, run the child as nobody
    std::optional<Identity> runAs;            // run the child as this user; skipped unless root
    std::filesystem::path readOnlyMount;      // an empty read-only file system mounted here
    InputFault fault = InputFault::None;
    std::filesystem::path faultTarget;
    std::vector<std::string> environment;  // "NAME=value" set (or replaced) for the child
};

struct ChildResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    int signal = 0;     // the signal that ended it, if one did
    bool timedOut = false;
    std::string out;
    std::string err;
    std::string skipReason;  // non-empty: the environment cannot set up this case
};

ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildOptions& options);

}  // namespace vornic::cli
