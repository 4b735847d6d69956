#include "safe_output.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "naming.h"

namespace vornic::app {
namespace {

// The table the signal handler reads: a fixed array, so the handler neither allocates nor
// locks. A slot is claimed (BUSY), its path copied, then published (LIVE).
enum SlotState : int { FREE = 0, BUSY = 1, LIVE = 2 };

struct Slot {
    std::atomic<int> state{FREE};
    char path[PATH_MAX];
};

// Enough for every worker's outputs (two each with --smallest) at the highest -T.
constexpr std::size_t SLOT_COUNT = 1024;
std::array<Slot, SLOT_COUNT> slots;
std::atomic<unsigned> serial{0};
// Read once before any thread starts: umask() can only be read by setting it.
mode_t processUmask = 022;

int claimSlot(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        int expected = FREE;
        if (slots[i].state.compare_exchange_strong(expected, BUSY)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].state.store(LIVE, std::memory_order_release);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void releaseSlot(int slot) {
    if (slot >= 0) slots[static_cast<std::size_t>(slot)].state.store(FREE);
}

// Set while the progress line is on the terminal, for the handler to clear it.
std::atomic<bool> progressLineShown{false};

extern "C" void onSignal(int sig) {
    const int savedErrno = errno;
    for (Slot& s : slots) {
        if (s.state.load(std::memory_order_acquire) == LIVE) ::unlink(s.path);
    }
    if (progressLineShown.load(std::memory_order_acquire)) {
        static constexpr char CLEAR[] = "\r\x1b[K";
        const ssize_t ignored = ::write(STDERR_FILENO, CLEAR, sizeof CLEAR - 1);
        (void)ignored;
    }
    // Die by the signal itself, so the parent sees how the run ended.
    std::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = savedErrno;
}

}  // namespace

void installSignalHandlers() {
    processUmask = ::umask(022);
    ::umask(processUmask);
    // Every signal that ends a process by default and can be caught, but those of a fault in
    // the program itself.
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                    SIGXFSZ, SIGVTALRM, SIGPROF}) {
        struct sigaction old {};
        ::sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // started with it ignored (nohup): keep that
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

void noteProgressLine(bool shown) {
    progressLineShown.store(shown, std::memory_order_release);
}

TempOutput& TempOutput::operator=(TempOutput&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        slot_ = std::exchange(other.slot_, -1);
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
    }
    return *this;
}

int TempOutput::create(const std::string& target) {
    discard();
    target_ = target;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = temporaryName(target, static_cast<long>(::getpid()), serial.fetch_add(1));
        // Listed before it exists, so a signal between the two cannot leave it behind.
        slot_ = claimSlot(path_);
        if (slot_ < 0) return ENAMETOOLONG;
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0) return 0;
        const int e = errno;
        releaseSlot(std::exchange(slot_, -1));
        if (e != EEXIST) {
            path_.clear();
            return e;
        }
    }
    return EEXIST;
}

void TempOutput::discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    releaseSlot(std::exchange(slot_, -1));
}

int TempOutput::commit(const FileMetadata* metadata, bool replace, bool sync) {
    int e = 0;
    if (metadata != nullptr) {
        // The permission bits only: a set-id or sticky bit means nothing on a compressed file
        // and would be a hazard on a restored one.
        mode_t mode = metadata->mode & 0777;
        // The owner and group where the caller may give them (a new file is the caller's
        // already: no call then); the group alone otherwise, for a member of it. A file that
        // cannot keep its group would give the group's access to the caller's own group:
        // group and others lose theirs instead.
        const bool owned = metadata->uid == ::geteuid() && metadata->gid == ::getegid();
        if (!owned && ::fchown(fd_, metadata->uid, metadata->gid) != 0 &&
            ::fchown(fd_, static_cast<uid_t>(-1), metadata->gid) != 0) {
            mode &= 0700;
        }
        if (::fchmod(fd_, mode) != 0) e = errno;
        const struct timespec times[2] = {metadata->atime, metadata->mtime};
        if (e == 0 && ::futimens(fd_, times) != 0) e = errno;
    } else {
        if (::fchmod(fd_, 0666 & ~processUmask) != 0) e = errno;
    }
    if (e == 0 && sync && ::fsync(fd_) != 0) e = errno;
    if (::close(std::exchange(fd_, -1)) != 0 && e == 0) e = errno;
    if (e == 0) {
        if (replace) {
            if (::rename(path_.c_str(), target_.c_str()) != 0) e = errno;
        } else if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(),
                               RENAME_NOREPLACE) != 0) {
            e = errno;
            // File systems without the flag: a hard link refuses an existing name too.
            if (e == EINVAL || e == ENOSYS) {
                e = ::link(path_.c_str(), target_.c_str()) == 0 ? 0 : errno;
                if (e == 0) ::unlink(path_.c_str());
            }
        }
    }
    if (e != 0) {
        discard();
        return e;
    }
    path_.clear();
    releaseSlot(std::exchange(slot_, -1));
    return 0;
}

}  // namespace vornic::app
