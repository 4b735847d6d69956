/*
 * Starts a program in a forked child under conditions a test chooses (standard streams, terminal,
 * user, limits, mounts, a fault in an input file) and collects its output and how it ended. The
 * constructor prepares the arguments and descriptors, forks, feeds stdin and, when a fault is
 * wanted, traces the child up to the read to disturb. wait() then gathers output and reaps the
 * child, while the destructor kills one that nobody waited for. Setup the machine does not allow
 * is reported as a skip reason: directly in the result before the fork, through a marked stderr
 * line and a reserved exit code after it.
 */
#include "support/child_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vornic::test {
namespace {

// Exit codes the child uses before exec; the programs never end with these.
constexpr int SKIP_EXIT = 199;
constexpr int EXEC_FAILED = 198;
constexpr std::string_view SKIP_MARK = "SKIP: ";

constexpr uid_t NOBODY = 65534;
constexpr auto TIMEOUT = std::chrono::seconds(30);

// Loops because write() may accept only part of the text. It gives up silently at the first error,
// so a child that exits without reading its input (EPIPE) merely ends the feeding.
void writeText(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t r = ::write(fd, text.data(), text.size());
        if (r <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(r));
    }
}

// Relies on errno still being that of the failed call, so call it straight after the failure. The
// output reads like "SKIP: cannot be traced: Operation not permitted", which wait() turns into
// skipReason. _exit() keeps the forked copy from flushing stdio buffers or running exit handlers
// inherited from the test process.
[[noreturn]] void skipChild(std::string_view reason) {
    writeText(STDERR_FILENO, SKIP_MARK);
    writeText(STDERR_FILENO, reason);
    writeText(STDERR_FILENO, std::strerror(errno));
    _exit(SKIP_EXIT);
}

// Sends the text in one write() and treats a short one as failure, since the kernel takes an ID
// map only as a single complete write.
bool writeProcFile(const char* path, std::string_view text) {
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Gives the child a mount namespace of its own (inside a user namespace when not root) and an
// empty read-only tmpfs at `path`; the parent's view is not affected.
void mountReadOnly(const char* path, const std::string& uidMap, const std::string& gidMap) {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0) skipChild("cannot make a mount namespace: ");
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) skipChild("cannot make a namespace: ");
        // The kernel refuses a gid_map written by an unprivileged process until setgroups is
        // denied, so this must come before the maps.
        writeProcFile("/proc/self/setgroups", "deny");
        if (!writeProcFile("/proc/self/uid_map", uidMap) ||
            !writeProcFile("/proc/self/gid_map", gidMap)) {
            skipChild("cannot map the user into the namespace: ");
        }
    }
    // The new namespace starts with the propagation settings of the old one. Making the whole tree
    // private first keeps the tmpfs from spreading back to the parent's mounts.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("vornic-ro", path, "tmpfs", MS_RDONLY, nullptr) != 0) {
        skipChild("cannot mount a read-only file system: ");
    }
}

// Owns both ends and closes what is left on destruction; -1 means closed or never opened.
// Close-on-exec keeps the original descriptors out of the program, which sees only the dup2()
// copies. Without it the program would hold the write end of its own stdin and never reach the end
// of input.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// Tells whether descriptor `fd` of process `pid` is open on the target. stat() follows the /proc
// link to the open file, and comparing device and inode makes the path the program used
// irrelevant.
bool sameFile(pid_t pid, std::uint64_t fd, const struct stat& target) {
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    struct stat st {};
    return ::stat(link.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
           st.st_ino == target.st_ino;
}

void changeFile(const std::filesystem::path& target, InputFault fault) {
    if (fault == InputFault::Grow) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND);
        writeText(fd, "these bytes arrived while the file was being read\n");
        ::close(fd);
    } else if (fault == InputFault::Shrink) {
        // Halves the file: 100 bytes become 50, so a program that noted the size beforehand meets
        // the end early.
        struct stat st {};
        ::stat(target.c_str(), &st);
        if (::truncate(target.c_str(), st.st_size / 2) != 0) std::perror("truncate");
    }
}

// Follows the stopped child's system calls up to its first read() of the target, applies the
// fault there and lets the child go on untraced. Returns the wait status if the child ended
// first, or 0 once detached.
int traceToFirstRead(pid_t pid, const ChildOptions& options) {
    int status = 0;
    // The first stop is the SIGSTOP the child raises just before exec. A child that gave up during
    // setup ends instead, and its status is handed back as it is.
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return status;
    ::ptrace(PTRACE_SETOPTIONS, pid, 0,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    struct stat target {};
    ::stat(options.faultTarget.c_str(), &target);
    // Signal to pass on at the next resume. It is cleared right after use so that the child gets
    // each one once.
    int deliver = 0;
    bool failAtExit = false;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, pid, 0, deliver);
        deliver = 0;
        if (::waitpid(pid, &status, 0) != pid) return status;
        if (WIFEXITED(status) || WIFSIGNALED(status)) return status;
        if (!WIFSTOPPED(status)) continue;
        const int sig = WSTOPSIG(status);
        // PTRACE_O_TRACESYSGOOD sets bit 0x80 in system call stops, which tells them apart from a
        // real SIGTRAP.
        if (sig != (SIGTRAP | 0x80)) {
            // The exec event is ours; any other signal belongs to the child.
            if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) deliver = sig;
            continue;
        }
        __ptrace_syscall_info info{};
        ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
        // Second half of FailRead: the skipped call is now returning, and putting -EIO in rax
        // makes the program's read() fail with EIO.
        if (failAtExit && info.op == PTRACE_SYSCALL_INFO_EXIT) {
#if defined(__x86_64__)
            ::ptrace(PTRACE_POKEUSER, pid, offsetof(user_regs_struct, rax),
                     static_cast<long>(-EIO));
#endif
            break;
        }
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY || info.entry.nr != SYS_read ||
            !sameFile(pid, info.entry.args[0], target)) {
            continue;
        }
        // The child is stopped at the entry of read(), so this first read already works on the
        // changed file, while any size it asked for earlier is the old one.
        if (options.fault != InputFault::FailRead) {
            changeFile(options.faultTarget, options.fault);
            break;
        }
#if defined(__x86_64__)
        // System call number -1 makes the kernel skip the call; its result is set at the exit.
        ::ptrace(PTRACE_POKEUSER, pid, offsetof(user_regs_struct, orig_rax), -1L);
#endif
        failAtExit = true;
    }
    ::ptrace(PTRACE_DETACH, pid, 0, 0);
    return 0;
}

// Takes at most one buffer per call, so that wait() can alternate between the streams. End of file
// and errors both close the descriptor and set it to -1, which is how wait() knows the stream is
// finished; this covers the EIO that Linux returns once a terminal's far side is closed. EINTR
// leaves it open for another try.
void drain(int& fd, std::string& into) {
    if (fd < 0) return;
    char buf[4096];
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r > 0) {
        into.append(buf, static_cast<std::size_t>(r));
    } else if (r == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const ChildOptions& options)
    : options_(options) {
#if !defined(__x86_64__)
    if (options.fault == InputFault::FailRead) {
        result_.skipReason = "failing a read is implemented for x86-64 only";
        return;
    }
#endif
    // Everything the child needs is prepared here: after fork it only makes system calls.
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken only once argStrings is complete, because a later insertion could
    // move the strings.
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        // Compares names up to and including '=', so a given "PATH=/bin" replaces the inherited
        // PATH but leaves "PATHS=x" alone.
        const bool replaced = std::any_of(
            options.environment.begin(), options.environment.end(), [&](const std::string& set) {
                return entry.substr(0, entry.find('=') + 1) ==
                       std::string_view(set).substr(0, set.find('=') + 1);
            });
        if (!replaced) envStrings.emplace_back(entry);
    }
    envStrings.insert(envStrings.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // Format is inside ID, outside ID, count: user 1000 gives "1000 1000 1" and keeps its own ID.
    // It is built before the fork because geteuid() no longer returns the real ID inside a new
    // user namespace that has no map yet.
    const std::string uidMap =
        std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1";
    const std::string gidMap =
        std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1";
    Pipe in, out, err;
    if (in.read < 0 || out.read < 0 || err.read < 0) {
        result_.skipReason = "cannot make pipes";
        return;
    }
    // The terminal's far side is open before the fork, so that reading this side cannot meet
    // the end before the child has taken it.
    int terminal = -1;
    int terminalChild = -1;
    if (options.onTerminal) {
        terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0 ||
            ::ptsname_r(terminal, name, sizeof name) != 0 ||
            (terminalChild = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
            if (terminal >= 0) ::close(terminal);
            result_.skipReason = "cannot open a pseudo-terminal";
            return;
        }
    }

    // A program that refuses its input may exit before reading what the test feeds it: the
    // write must then fail with EPIPE, not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);  // programs start with the default, as from a shell
        if (options.onTerminal) {
            // Only a session leader without a controlling terminal can take one, hence setsid()
            // first.
            if (::setsid() < 0 || ::ioctl(terminalChild, TIOCSCTTY, 0) != 0) {
                skipChild("cannot take the terminal: ");
            }
            ::dup2(terminalChild, STDIN_FILENO);
            ::dup2(terminalChild, STDOUT_FILENO);
            ::dup2(terminalChild, STDERR_FILENO);
        } else {
            const int devNull = ::open("/dev/null", O_RDONLY);
            ::dup2(options.stdinData ? in.read : devNull, STDIN_FILENO);
            ::dup2(err.write, STDERR_FILENO);
            switch (options.stdoutTo) {
                case StdoutTo::Capture:
                    ::dup2(out.write, STDOUT_FILENO);
                    break;
                case StdoutTo::DevNull:
                    ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
                    break;
                case StdoutTo::DevFull:
                    ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO);
                    break;
                case StdoutTo::File:
                    break;  // opened in the working directory, below
                case StdoutTo::Closed:
                    ::close(STDOUT_FILENO);
                    break;
            }
        }
        if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0) {
            skipChild("cannot enter the directory: ");
        }
        ::umask(options.umask);
        // Comes after chdir() and umask(), so a relative name lands in the working directory and
        // the mask applies to mode 0666. It precedes the read-only mount, which therefore cannot
        // block creating the file.
        if (!options.onTerminal && options.stdoutTo == StdoutTo::File) {
            const int fd = ::open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) skipChild("cannot open stdout file: ");
            // If stdout was closed in the test process, open() may return descriptor 1 itself;
            // closing it then would leave the program without stdout.
            if (fd != STDOUT_FILENO) ::close(fd);
        }
        if (!options.readOnlyMount.empty()) {
            mountReadOnly(options.readOnlyMount.c_str(), uidMap, gidMap);
        }
        if (options.fileSizeLimit) {
            // Soft and hard limits are set alike, so an unprivileged program cannot raise them
            // again.
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) skipChild("cannot limit file sizes: ");
        }
        if (options.addressSpaceLimit) {
            const rlimit limit{*options.addressSpaceLimit, *options.addressSpaceLimit};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) skipChild("cannot limit the address space: ");
        }
        if (options.unprivileged && ::geteuid() == 0) {
            // The order matters: after setuid() the process no longer has the right to change its
            // groups. Mounting, which needs privileges too, is already done by now.
            if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) {
                skipChild("cannot switch to user nobody: ");
            }
        }
        if (options.runAs) {
            const Identity& id = *options.runAs;
            if (::geteuid() != 0) {
                // skipChild() prints errno, and geteuid() does not set it.
                errno = EPERM;
                skipChild("running as another user needs root: ");
            }
            if (::setgroups(id.groups.size(), id.groups.data()) != 0 || ::setgid(id.gid) != 0 ||
                ::setuid(id.uid) != 0) {
                skipChild("cannot switch to the user: ");
            }
        }
        if (options.fault != InputFault::None) {
            // The stop hands control to traceToFirstRead() in the parent, which sets its options
            // before the program runs.
            if (::ptrace(PTRACE_TRACEME, 0, 0, 0) != 0) skipChild("cannot be traced: ");
            ::raise(SIGSTOP);
        }
        if (options.stdinClosed && !options.onTerminal) ::close(STDIN_FILENO);
        const bool closeStderr = options.stderrClosed && !options.onTerminal;
        if (closeStderr) ::close(STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        // Reached only if exec failed. err.write is still open, as close-on-exec takes effect only
        // on success, so the message can still reach the parent.
        if (closeStderr) ::dup2(err.write, STDERR_FILENO);
        if ((options.unprivileged || options.runAs) && errno == EACCES) {
            skipChild("the user cannot run the program: ");
        }
        writeText(STDERR_FILENO, "exec failed: ");
        writeText(STDERR_FILENO, std::strerror(errno));
        _exit(EXEC_FAILED);
    }
    // The parent must drop its copy, or reading the terminal would never come to an end after the
    // child exits.
    if (terminalChild >= 0) ::close(terminalChild);
    if (pid < 0) {
        if (terminal >= 0) ::close(terminal);
        result_.skipReason = "cannot fork";
        return;
    }
    pid_ = pid;
    // With the parent's write ends closed, reading out and err reaches the end once the child's
    // side has closed them.
    in.closeRead();
    out.closeWrite();
    err.closeWrite();
    // Small enough for the pipe's buffer, so this cannot wait on the child.
    if (options.stdinData && !options.onTerminal) writeText(in.write, *options.stdinData);
    // Gives the program its end of input. It has to precede the tracing below, which blocks until
    // the child reaches the target or ends.
    in.closeWrite();
    if (terminal >= 0) {
        out_ = terminal;  // everything the terminal shows
    } else {
        std::swap(out_, out.read);
    }
    // Swapping moves the read end into this object, so the Pipe's destructor does not close it.
    std::swap(err_, err.read);

    if (options.fault != InputFault::None) {
        endStatus_ = traceToFirstRead(pid, options);
        ended_ = endStatus_ != 0;
    }
}

Child::~Child() {
    // A child already reaped must not be signalled, since its process ID may belong to another
    // process by now.
    if (pid_ > 0 && !waited_ && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

ChildResult Child::wait() {
    if (pid_ < 0 || waited_) return result_;
    waited_ = true;
    // If the tracing saw the child end, it was reaped there, and waitpid() could not deliver its
    // status a second time.
    int status = endStatus_;
    bool ended = ended_;
    const auto deadline = std::chrono::steady_clock::now() + TIMEOUT;
    // Runs until the child has ended and both streams are closed, so output still in the pipes
    // after the exit is not lost. poll() ignores negative descriptors, and its 10 ms timeout lets
    // the exit and the deadline be checked even when the child is silent.
    while (!ended || out_ >= 0 || err_ >= 0) {
        std::array<pollfd, 2> fds{{{out_, POLLIN, 0}, {err_, POLLIN, 0}}};
        ::poll(fds.data(), fds.size(), 10);
        if (fds[0].revents != 0) drain(out_, result_.out);
        if (fds[1].revents != 0) drain(err_, result_.err);
        if (!ended && ::waitpid(pid_, &status, WNOHANG) == pid_) ended = true;
        if (!ended && std::chrono::steady_clock::now() > deadline) {
            result_.timedOut = true;
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            ended = true;
        }
    }
    if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
    // Both signs are required, so a program that merely prints the mark is not taken for a skip.
    // "SKIP: cannot be traced: ..." becomes "cannot be traced: ...".
    if (result_.exitCode == SKIP_EXIT && result_.err.starts_with(SKIP_MARK)) {
        result_.skipReason = result_.err.substr(SKIP_MARK.size());
    }
    return result_;
}

ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildOptions& options) {
    return Child(program, args, options).wait();
}

}  // namespace vornic::test
