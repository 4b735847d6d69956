// What needs a running child the test acts on: an interrupt while a large output is being
// written, and a pseudo-terminal for the progress line and the refusal to write compressed
// data to a terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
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

TEST(Interrupt, DuringALargeOutputLeavesNoFileAndEndsBySignal) {
    const fs::path d = test::freshDir("signal", "interrupt");
    writeBigText(d / "big", 24 << 20);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        std::vector<std::string> args{VORNIC_PATH, "big"};
        auto argv = argvOf(args);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(d.c_str()) != 0) _exit(127);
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
    std::string seen;  // everything the terminal received
};

// Runs the command with standard input, output and error on a new pseudo-terminal.
TerminalRun onTerminal(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), VORNIC_PATH);
    auto argv = argvOf(args);
    TerminalRun run;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) _exit(127);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return run;
    char buf[4096];
    for (;;) {
        const ssize_t r = ::read(master, buf, sizeof buf);
        if (r > 0) {
            run.seen.append(buf, static_cast<std::size_t>(r));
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
    return run;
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
