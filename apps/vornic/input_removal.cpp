/*
 * Holds back the deletion of inputs until a batch of outputs has been synced, then checks each
 * input again just before unlinking it. add() queues, sync() works through the queue in order and
 * empties it; an output that cannot be opened or synced keeps its input.
 */
#include "input_removal.h"

#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_io.h"

namespace vornic::app {

std::optional<Notice> removeInput(const Removal& r) {
    struct stat now {};
    // lstat sees the name itself; only a symbolic link is followed, so that the comparison is with
    // the file it leads to. The unlink below takes the link and leaves that file.
    const bool found = ::lstat(r.input.c_str(), &now) == 0 &&
                       (!S_ISLNK(now.st_mode) || ::stat(r.input.c_str(), &now) == 0);
    if (!found || now.st_dev != r.dev || now.st_ino != r.ino ||
        now.st_ctim.tv_sec != r.ctime.tv_sec || now.st_ctim.tv_nsec != r.ctime.tv_nsec) {
        return Notice{Severity::Warning, "was replaced while it was coded; not removed"};
    }
    if (::unlink(r.input.c_str()) != 0) {
        return Notice{Severity::Error,
                      std::string("cannot remove the input: ") + std::strerror(errno)};
    }
    return std::nullopt;
}

void PendingRemovals::add(Removal r) {
    bytes_ += r.size;
    removals_.push_back(std::move(r));
}

std::vector<std::optional<Notice>> PendingRemovals::sync() {
    // One syncfs per file system the outputs are on; 0 or the errno value of its failure.
    std::map<dev_t, int> synced;
    std::vector<std::optional<Notice>> notices;
    for (const Removal& r : removals_) {
        struct stat st {};
        int e = 0;
        const UniqueFd out(::open(r.output.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!out || ::fstat(out.get(), &st) != 0) {
            e = errno;
        } else if (const auto it = synced.find(st.st_dev); it != synced.end()) {
            e = it->second;
        } else {
            e = ::syncfs(out.get()) == 0 ? 0 : errno;
            // A failure is remembered as well, so later outputs of the batch on that file system
            // keep their inputs too.
            synced.emplace(st.st_dev, e);
        }
        if (e != 0) {
            notices.push_back(Notice{
                Severity::Error,
                "cannot sync " + r.output + ": " + std::strerror(e) + "; the input is kept"});
        } else {
            notices.push_back(removeInput(r));
        }
    }
    removals_.clear();
    bytes_ = 0;
    return notices;
}

}  // namespace vornic::app
