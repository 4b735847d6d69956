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

TEST(Interrupt, DuringALargeOutputLeavesNoFileAndEndsBySignal) {
    const fs::path d = test::freshDir("signal", "interrupt");
    writeBigText(d / "big", 24 << 20);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        ChildOptions o;
        o.workDir = d;
        o.stdoutTo = StdoutTo::DevNull;
        Child child(VORNIC_PATH, {"big"}, o);
        ASSERT_GT(child.pid(), 0) << child.wait().skipReason;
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
        ::kill(child.pid(), sig);
        const ChildResult r = child.wait();
        EXPECT_EQ(r.signal, sig) << "exit code " << r.exitCode << "; " << r.err;
        EXPECT_EQ(names(d), std::vector<std::string>{"big"}) << "signal " << sig;
    }
    fs::remove_all(d);
}

// Runs the command with standard input, output and error on a new pseudo-terminal.
ChildResult onTerminal(const fs::path& dir, const std::vector<std::string>& args) {
    ChildOptions o;
    o.workDir = dir;
    o.onTerminal = true;
    return runChild(VORNIC_PATH, args, o);
}

TEST(Progress, DrawnOnATerminalOnly) {
    const fs::path d = test::freshDir("signal", "progress");
    writeBigText(d / "big", 6 << 20);
    const ChildResult t = onTerminal(d, {"big"});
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
