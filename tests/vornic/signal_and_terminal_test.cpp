// What needs a running child the test acts on: an interrupt while a large output is being
// written, and a pseudo-terminal for the progress line and the refusal to write compressed
// data to a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "support/child_process.h"
#include "support/test_support.h"

namespace vornic::cli {
namespace {

namespace fs = std::filesystem;
using namespace vornic::test;
using namespace std::chrono_literals;

// Text of made-up words, `n` bytes: slow enough to code that a run lasts a while.
void writeBigText(const fs::path& p, std::size_t n) {
    test::writeFile(p, test::wordText(12345, n, 3000));
}

std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir))
        n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
}

// True once the temporary output of `big` holds data, within 20 seconds.
bool outputBeingWritten(const fs::path& d) {
    for (auto end = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < end;) {
        for (const auto& e : fs::directory_iterator(d)) {
            const std::string n = e.path().filename().string();
            if (n.starts_with(".big.6v.vornic-") && e.file_size() > 0) return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// No core file while it lives (SIGQUIT and SIGXCPU would leave one in the folder): children
// inherit the limit.
struct NoCoreFiles {
    rlimit saved{};
    NoCoreFiles() {
        ::getrlimit(RLIMIT_CORE, &saved);
        const rlimit none{0, saved.rlim_max};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreFiles() { ::setrlimit(RLIMIT_CORE, &saved); }
};

// Each signal that ends a process: from a terminal (SIGINT, SIGQUIT), a session (SIGHUP), a
// closed pipe (SIGPIPE), a CPU limit (SIGXCPU) or another process.
TEST(Interrupt, DuringALargeOutputLeavesNoFileAndEndsBySignal) {
    const fs::path d = test::freshDir("signal", "interrupt");
    writeBigText(d / "big", 24 << 20);
    const NoCoreFiles noCore;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU}) {
        ChildOptions o;
        o.workDir = d;
        o.stdoutTo = StdoutTo::DevNull;
        Child child(VORNIC_PATH, {"big"}, o);
        ASSERT_GT(child.pid(), 0) << child.wait().skipReason;
        EXPECT_TRUE(outputBeingWritten(d)) << "the output never appeared";
        ::kill(child.pid(), sig);
        const ChildResult r = child.wait();
        EXPECT_EQ(r.signal, sig) << "exit code " << r.exitCode << "; " << r.err;
        EXPECT_EQ(names(d), std::vector<std::string>{"big"}) << "signal " << sig;
    }
    fs::remove_all(d);
}

// Runs the command, or a program given as the first argument by its absolute path, with
// standard input, output and error on a new pseudo-terminal.
ChildResult onTerminal(const fs::path& dir, std::vector<std::string> args) {
    ChildOptions o;
    o.workDir = dir;
    o.onTerminal = true;
    std::string program = VORNIC_PATH;
    if (!args.empty() && args[0].starts_with('/')) {
        program = args[0];
        args.erase(args.begin());
    }
    return runChild(program, args, o);
}

TEST(Progress, DrawnOnATerminalOnly) {
    const fs::path d = test::freshDir("signal", "progress");
    writeBigText(d / "big", 6 << 20);
    // One thread: on two the file may be done before the first redraw (250 ms).
    const ChildResult t = onTerminal(d, {"-T1", "big"});
    EXPECT_EQ(t.exitCode, 0) << t.out;
    EXPECT_NE(t.out.find("\r0/1 files, "), std::string::npos) << t.out;
    EXPECT_NE(t.out.find(" left\x1b[K"), std::string::npos) << t.out;
    EXPECT_TRUE(t.out.ends_with("\r\x1b[K")) << "the line is cleared at the end";

    for (const std::vector<std::string>& quiet :
         {std::vector<std::string>{"-qf", "big"}, {"--no-progress", "-f", "big"}}) {
        const ChildResult q = onTerminal(d, quiet);
        EXPECT_EQ(q.exitCode, 0) << q.out;
        EXPECT_EQ(q.out, "") << quiet[0];
    }
    // In a pipe, as in a log, nothing.
    ChildOptions o;
    o.workDir = d;
    const ChildResult p = runChild(VORNIC_PATH, {"-f", "big"}, o);
    EXPECT_EQ(p.exitCode, 0);
    EXPECT_EQ(p.err, "");
    fs::remove_all(d);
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

TEST(Progress, StaysWithinANarrowTerminal) {
    const fs::path d = test::freshDir("signal", "narrow");
    writeBigText(d / "big", 12 << 20);
    const ChildResult t =
        onTerminal(d, {"/bin/sh", "-c", "stty cols 40 && exec " VORNIC_PATH " big"});
    EXPECT_EQ(t.exitCode, 0) << t.out;
    const auto lines = progressLines(t.out);
    EXPECT_FALSE(lines.empty()) << t.out;
    for (const std::string& line : lines)
        EXPECT_LT(line.size(), 40u) << line;
    fs::remove_all(d);
}

TEST(Progress, ClearedWhenInterrupted) {
    const fs::path d = test::freshDir("signal", "progress-interrupt");
    writeBigText(d / "big", 24 << 20);
    ChildOptions o;
    o.workDir = d;
    o.onTerminal = true;
    Child child(VORNIC_PATH, {"big"}, o);
    ASSERT_GT(child.pid(), 0) << child.wait().skipReason;
    EXPECT_TRUE(outputBeingWritten(d)) << "the output never appeared";
    std::this_thread::sleep_for(600ms);  // two redraws at least
    ::kill(child.pid(), SIGINT);
    const ChildResult t = child.wait();
    EXPECT_EQ(t.signal, SIGINT) << t.out;
    EXPECT_NE(t.out.find(" files, "), std::string::npos) << t.out;
    EXPECT_TRUE(t.out.ends_with("\r\x1b[K")) << t.out;
    EXPECT_EQ(names(d), std::vector<std::string>{"big"});
    fs::remove_all(d);
}

// Standard input is read whole before it is compressed: the line says so, with the bytes read.
TEST(Progress, ShowsStandardInputBeingRead) {
    const fs::path d = test::freshDir("signal", "progress-stdin");
    const ChildResult t = onTerminal(
        d, {"/bin/sh", "-c",
            "{ head -c 100000 /dev/zero; sleep 1; head -c 100000 /dev/zero; } | " VORNIC_PATH
            " -o x.6v"});
    EXPECT_EQ(t.exitCode, 0) << t.out;
    const auto lines = progressLines(t.out);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("reading standard input, ") && l.ends_with(" KiB");
    })) << t.out;
    EXPECT_EQ(t.out.find(" 0 B -> 0 B"), std::string::npos) << t.out;
    fs::remove_all(d);
}

TEST(Terminal, CompressedDataNeitherWrittenToNorReadFromOneUnlessAsked) {
    const fs::path d = test::freshDir("signal", "terminal");
    const ChildResult w = onTerminal(d, {});
    EXPECT_EQ(w.exitCode, 1);
    EXPECT_EQ(w.out,
              "vornic: compressed data not written to a terminal (use -c or -f to force it)\r\n");
    const ChildResult r = onTerminal(d, {"-d"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "vornic: compressed data not read from a terminal (use -f to force it)\r\n");
    fs::remove_all(d);
}

}  // namespace
}  // namespace vornic::cli
