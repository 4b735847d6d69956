// What needs a running child the test acts on: an interrupt while a large output is being
// written, and a pseudo-terminal for the progress line and the refusal to write compressed
// data to a terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/child_process.h"
#include "support/test_support.h"

namespace vornic::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Text of made-up words, `n` bytes: slow enough to code that a run lasts a while.
void writeBigText(const fs::path& p, std::size_t n) {
    std::string text;
    text.reserve(n);
    std::uint32_t x = 12345;
    while (text.size() < n) {
        x = x * 1103515245 + 12345;
        const unsigned len = 2 + (x >> 16) % 9;
        for (unsigned i = 0; i < len; ++i) {
            x = x * 1103515245 + 12345;
            text += static_cast<char>('a' + (x >> 16) % 26);
        }
        text += (x >> 8) % 13 == 0 ? '\n' : ' ';
    }
    text.resize(n);
    std::ofstream(p, std::ios::binary) << text;
}

std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir))
        n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
}

// Each signal that ends a process: from a terminal (SIGINT, SIGQUIT), a session (SIGHUP), a
// closed pipe (SIGPIPE), a CPU limit (SIGXCPU) or another process.
TEST(Interrupt, DuringALargeOutputLeavesNoFileAndEndsBySignal) {
    const fs::path d = test::freshDir("signal", "interrupt");
    writeBigText(d / "big", 24 << 20);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU}) {
        std::vector<std::string> args{VORNIC_PATH, "big"};
        auto argv = argvOf(args);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(d.c_str()) != 0) _exit(127);
            const rlimit noCore{0, 0};  // SIGQUIT and SIGXCPU would leave one in the folder
            ::setrlimit(RLIMIT_CORE, &noCore);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        // Wait until the temporary output holds data, then interrupt.
        bool writing = false;
        for (auto end = std::chrono::steady_clock::now() + 20s;
             !writing && std::chrono::steady_clock::now() < end;) {
            for (const auto& e : fs::directory_iterator(d)) {
                const std::string n = e.path().filename().string();
                if (n.starts_with(".big.6v.vornic-") && e.file_size() > 0) writing = true;
            }
            if (!writing) std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(writing) << "the output never appeared";
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_EQ(names(d), std::vector<std::string>{"big"}) << "signal " << sig;
    }
    fs::remove_all(d);
}

struct TerminalRun {
    int exitCode = -1;
    int signal = 0;
    std::string seen;  // everything the terminal received
};

struct TerminalSetup {
    unsigned short columns = 80;
    int stdinFrom = -1;  // a descriptor for standard input instead of the terminal
    // Called each time the terminal has shown more, with the child's pid, until it returns
    // true.
    std::function<bool(pid_t, const std::string&)> act;
};

// Runs the command with standard input, output and error on a new pseudo-terminal.
TerminalRun onTerminal(const fs::path& dir, std::vector<std::string> args,
                       const TerminalSetup& setup = {}) {
    args.insert(args.begin(), VORNIC_PATH);
    auto argv = argvOf(args);
    TerminalRun run;
    int master = -1;
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = setup.columns;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) _exit(127);
        if (setup.stdinFrom >= 0) ::dup2(setup.stdinFrom, STDIN_FILENO);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return run;
    bool acted = !setup.act;
    char buf[4096];
    for (;;) {
        const ssize_t r = ::read(master, buf, sizeof buf);
        if (r > 0) {
            run.seen.append(buf, static_cast<std::size_t>(r));
            if (!acted) acted = setup.act(pid, run.seen);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO: the child closed its side
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

// The lines the progress drew: each redraw starts with a carriage return and ends by clearing
// the rest of the line.
std::vector<std::string> progressLines(const std::string& seen) {
    std::vector<std::string> lines;
    for (std::size_t at = seen.find('\r'); at != std::string::npos;) {
        const std::size_t next = seen.find('\r', at + 1);
        std::string line = seen.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        if (const std::size_t clear = line.find("\x1b[K"); clear != std::string::npos)
            line.resize(clear);
        if (!line.empty()) lines.push_back(line);
        at = next;
    }
    return lines;
}

TEST(Progress, DrawnOnATerminalOnly) {
    const fs::path d = test::freshDir("signal", "progress");
    writeBigText(d / "big", 6 << 20);
    const TerminalRun t = onTerminal(d, {"big"});
    EXPECT_EQ(t.exitCode, 0) << t.seen;
    EXPECT_NE(t.seen.find("\r0/1 files, "), std::string::npos) << t.seen;
    EXPECT_NE(t.seen.find(" left\x1b[K"), std::string::npos) << t.seen;
    EXPECT_TRUE(t.seen.ends_with("\r\x1b[K")) << "the line is cleared at the end";

    for (const std::vector<std::string>& quiet :
         {std::vector<std::string>{"-qf", "big"}, {"--no-progress", "-f", "big"}}) {
        const TerminalRun q = onTerminal(d, quiet);
        EXPECT_EQ(q.exitCode, 0) << q.seen;
        EXPECT_EQ(q.seen, "") << quiet[0];
    }
    // In a pipe, as in a log, nothing.
    ChildOptions o;
    o.workDir = d;
    const ChildResult p = runChild(VORNIC_PATH, {"-f", "big"}, o);
    EXPECT_EQ(p.exitCode, 0);
    EXPECT_EQ(p.err, "");
    fs::remove_all(d);
}

TEST(Progress, StaysWithinANarrowTerminal) {
    const fs::path d = test::freshDir("signal", "narrow");
    writeBigText(d / "big", 12 << 20);
    TerminalSetup narrow;
    narrow.columns = 40;
    const TerminalRun t = onTerminal(d, {"big"}, narrow);
    EXPECT_EQ(t.exitCode, 0) << t.seen;
    const auto lines = progressLines(t.seen);
    EXPECT_FALSE(lines.empty()) << t.seen;
    for (const std::string& line : lines)
        EXPECT_LT(line.size(), 40u) << line;
    fs::remove_all(d);
}

TEST(Progress, ClearedWhenInterrupted) {
    const fs::path d = test::freshDir("signal", "progress-interrupt");
    writeBigText(d / "big", 24 << 20);
    TerminalSetup interrupt;
    interrupt.act = [](pid_t pid, const std::string& seen) {
        if (seen.find(" files, ") == std::string::npos) return false;
        ::kill(pid, SIGINT);
        return true;
    };
    const TerminalRun t = onTerminal(d, {"big"}, interrupt);
    EXPECT_EQ(t.signal, SIGINT) << t.seen;
    EXPECT_TRUE(t.seen.ends_with("\r\x1b[K")) << t.seen;
    EXPECT_EQ(names(d), std::vector<std::string>{"big"});
    fs::remove_all(d);
}

// Standard input is read whole before it is compressed: the line says so, with the bytes read.
TEST(Progress, ShowsStandardInputBeingRead) {
    const fs::path d = test::freshDir("signal", "progress-stdin");
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);  // the child keeps only its standard input
    std::thread feeder([&] {
        const std::string part(100000, 'x');
        for (int i = 0; i < 3; ++i) {
            if (::write(fds[1], part.data(), part.size()) < 0) break;
            std::this_thread::sleep_for(400ms);
        }
        ::close(fds[1]);
    });
    TerminalSetup fromPipe;
    fromPipe.stdinFrom = fds[0];
    const TerminalRun t = onTerminal(d, {"-o", "x.6v"}, fromPipe);
    feeder.join();
    ::close(fds[0]);
    EXPECT_EQ(t.exitCode, 0) << t.seen;
    const auto lines = progressLines(t.seen);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("reading standard input, ") && l.ends_with(" KiB");
    })) << t.seen;
    EXPECT_EQ(t.seen.find(" 0 B -> 0 B"), std::string::npos) << t.seen;
    fs::remove_all(d);
}

TEST(Terminal, CompressedDataNeitherWrittenToNorReadFromOneUnlessAsked) {
    const fs::path d = test::freshDir("signal", "terminal");
    const TerminalRun w = onTerminal(d, {});
    EXPECT_EQ(w.exitCode, 1);
    EXPECT_EQ(w.seen,
              "vornic: compressed data not written to a terminal (use -c or -f to force it)\r\n");
    const TerminalRun r = onTerminal(d, {"-d"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.seen, "vornic: compressed data not read from a terminal (use -f to force it)\r\n");
    fs::remove_all(d);
}

}  // namespace
}  // namespace vornic::cli
