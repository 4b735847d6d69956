// Output safety: every output is written under a temporary name beside its target (mode 0600)
// and renamed into place only when complete, with the input's mode and times. The temporary
// names live in a table that the handlers of the signals that end a process (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU and the others) empty before the process dies by the
// signal, so no half-written file is left behind or ever carries the final name.
#pragma once

#include <string>
#include <utility>

#include <sys/stat.h>

namespace vornic::app {

// Installs the handlers; call once before any temporary file is made. A signal ignored at the
// start (nohup, SIGXFSZ) stays ignored.
void installSignalHandlers();

// Whether the progress line is on the terminal: a signal's handler clears it first.
void noteProgressLine(bool shown);

// What a finished output takes over from its input.
struct FileMetadata {
    mode_t mode = 0;
    struct timespec atime {};
    struct timespec mtime {};
    uid_t uid = 0;
    gid_t gid = 0;
};

class TempOutput {
  public:
    TempOutput() = default;
    TempOutput(TempOutput&& other) noexcept { *this = std::move(other); }
    TempOutput& operator=(TempOutput&& other) noexcept;
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;
    ~TempOutput() { discard(); }

    // Creates the temporary file for `target`; 0 or an errno value.
    int create(const std::string& target);

    int fd() const { return fd_; }
    const std::string& target() const { return target_; }

    // Gives the file the metadata (nothing: the mode a new file gets under the umask), syncs
    // it when asked, and renames it onto the target: over an existing file only when
    // `replace`, else EEXIST. 0 or an errno value; on a failure the temporary file is gone.
    int commit(const FileMetadata* metadata, bool replace, bool sync);

    // Removes the temporary file, if any.
    void discard();

  private:
    int fd_ = -1;
    int slot_ = -1;
    std::string path_;
    std::string target_;
};

}  // namespace vornic::app
