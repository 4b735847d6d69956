/*
 * Keeps one process-wide record of the output file, from which the signal handler empties and
 * unlinks it. armInterruptCleanup fills the record and installs the handler;
 * disarmInterruptCleanup only clears the flag, so the handler stays installed and then just ends
 * the process by the signal.
 */
#include "cli/interrupt_cleanup.h"

#include <csignal>
#include <initializer_list>

#include <unistd.h>

namespace vornic::cli {
namespace {

// The one piece of process state: a signal handler can reach nothing else.
struct InterruptCleanup {
    volatile std::sig_atomic_t armed = 0;
    int fd = -1;
    const char* path = nullptr;
    dev_t dev{};
    ino_t ino{};
};
InterruptCleanup interruptCleanup;

extern "C" void onInterrupt(int sig) {
    // Only async-signal-safe calls here.
    if (interruptCleanup.armed != 0) {
        interruptCleanup.armed = 0;
        const int ignored = ::ftruncate(interruptCleanup.fd, 0);
        (void)ignored;
        struct stat named {};
        // lstat does not follow a symbolic link, so a link put at this path has its own inode and
        // is kept.
        if (::lstat(interruptCleanup.path, &named) == 0 && named.st_dev == interruptCleanup.dev &&
            named.st_ino == interruptCleanup.ino)
            ::unlink(interruptCleanup.path);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

void armInterruptCleanup(int fd, const char* path, const struct stat& st) {
    interruptCleanup.fd = fd;
    // Only the pointer is kept: the string must stay valid while armed.
    interruptCleanup.path = path;
    interruptCleanup.dev = st.st_dev;
    interruptCleanup.ino = st.st_ino;
    interruptCleanup.armed = 1;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal the caller ignores (nohup) stays ignored.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction act {};
        act.sa_handler = onInterrupt;
        sigemptyset(&act.sa_mask);
        ::sigaction(sig, &act, nullptr);
    }
}

void disarmInterruptCleanup() {
    interruptCleanup.armed = 0;
}

}  // namespace vornic::cli
