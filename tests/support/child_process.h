// Runs a built program as a child process, the one way every suite starts programs: in a
// prepared directory, with the faults the command-line tests need (a file-size or address-space
// limit, closed standard streams, an unprivileged user or one with given groups, a read-only
// mount, an input file that changes or fails at the moment the program first reads it), or on a
// pseudo-terminal. A test that acts on the program while it runs starts a Child and waits for
// it; others call runChild.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

namespace vornic::test {

enum class StdoutTo {
    Capture,
    DevNull,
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
    std::filesystem::path workDir;         // the child's working directory; empty: the test's
    std::optional<std::string> stdinData;  // a pipe holding these bytes; /dev/null when absent
    StdoutTo stdoutTo = StdoutTo::Capture;
    std::filesystem::path stdoutFile;  // relative to workDir
    bool stdinClosed = false;          // descriptor 0 closed when the program starts
    bool stderrClosed = false;         // descriptor 2 closed; nothing is captured from it
    // Standard input, output and error on a new pseudo-terminal, the program's controlling
    // terminal; ChildResult::out holds everything it showed. Overrides the five above.
    bool onTerminal = false;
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

// A started program. Its output is collected by wait(), so one that writes more than a pipe
// holds before then waits for it. A child not waited for is killed when this goes away.
class Child {
  public:
    Child(const std::string& program, const std::vector<std::string>& args,
          const ChildOptions& options);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    // The process id, for signals; -1 when the child could not be started (wait() says why).
    pid_t pid() const { return pid_; }
    // Collects the output until the program ends, at most 30 seconds, then kills it.
    ChildResult wait();

  private:
    ChildOptions options_;
    ChildResult result_;
    pid_t pid_ = -1;
    int out_ = -1;  // the read ends of the captured output and error
    int err_ = -1;
    int endStatus_ = 0;  // the wait status, once the tracer saw the end
    bool ended_ = false;
    bool waited_ = false;
};

ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildOptions& options);

}  // namespace vornic::test
