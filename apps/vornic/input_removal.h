// --rm: an input goes only once its output is durable. Syncing each output before its input is
// removed costs a journal commit per file (50,000 small files: minutes, where the coding takes
// seconds); instead, removals wait, in command-line order, until a batch of outputs is synced
// with one syncfs(2) per file system, or the run ends. An interrupted run leaves both copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "file_jobs.h"

namespace vornic::app {

// An input to remove once `output` is on the disk.
struct Removal {
    std::string input;
    // The input file coded, which the name must still lead to. The inode number alone is not
    // enough: a file made after the input was replaced may get it again, but not its ctime.
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec ctime {};
    std::uint64_t size = 0;
    std::string output;
};

// Removes the input when its name still leads to the file coded (a symbolic link followed with
// -f goes when it still leads there); the notice of what kept it otherwise.
std::optional<Notice> removeInput(const Removal& r);

class PendingRemovals {
  public:
    static constexpr std::size_t MAX_FILES = 512;
    static constexpr std::uint64_t MAX_BYTES = std::uint64_t{256} << 20;  // disk space held back

    void add(Removal r);
    bool full() const { return removals_.size() >= MAX_FILES || bytes_ >= MAX_BYTES; }
    bool empty() const { return removals_.empty(); }

    // Syncs the file systems of the outputs, then removes the inputs: for each removal added,
    // in order, the notice of what kept its input, if anything did.
    std::vector<std::optional<Notice>> sync();

  private:
    std::vector<Removal> removals_;
    std::uint64_t bytes_ = 0;
};

}  // namespace vornic::app
