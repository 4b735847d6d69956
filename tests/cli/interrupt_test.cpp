// An interrupted compression leaves no archive: the test sends the signal while the output is
// being written, then looks for the file.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/test_support.h"

namespace vornic::cli {
namespace {

namespace fs = std::filesystem;

// Runs a command-line program as a child on a large input, signals it partway through and checks
// how it ended and which files remain. Each parameter pairs a program with a signal. The body
// polls the output's size to time the signal, and the child's result decides between checking and
// skipping.
struct Program {
    const char* name;
    const char* path;
};

// GoogleTest finds this overload by argument-dependent lookup, through Program as a template
// argument of the pair.
void PrintTo(const std::pair<Program, int>& p, std::ostream* os) {
    *os << p.first.name << " signal " << p.second;
}

class Interrupt : public ::testing::TestWithParam<std::pair<Program, int>> {};

TEST_P(Interrupt, LeavesNoArchive) {
    const auto& [program, sig] = GetParam();
    // Two cases share a program, so the signal number keeps their directories apart.
    const fs::path dir =
        test::freshDir("interrupt", std::string(program.name) + "-" + std::to_string(sig));
    const fs::path in = dir / "in";
    const fs::path out = dir / "out";
    // Enough text that coding takes a good while after the first block is written.
    test::writeFile(in, test::wordText(8, 96u << 20, 3000));

    test::Child child(program.path, {"e", in.string(), out.string()}, {});
    // The streamed wait() runs only if the assertion fails, so a started child is not waited for
    // here.
    ASSERT_GT(child.pid(), 0) << child.wait().skipReason;
    // Wait until data follows the header, then interrupt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool writing = false;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        // For a missing file file_size returns the largest uintmax_t, which passes the size test,
        // so ec must be checked too.
        if (fs::file_size(out, ec) > 4096 && !ec) {
            writing = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(writing) << "the output never grew";
    ASSERT_EQ(::kill(child.pid(), sig), 0);
    const test::ChildResult r = child.wait();
    if (r.exitCode >= 0) {
        GTEST_SKIP() << "the run ended before the signal came";
    }
    EXPECT_EQ(r.signal, sig);
    EXPECT_FALSE(fs::exists(out)) << "a partial archive was left";
    EXPECT_EQ(fs::file_size(in), 96u << 20);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Both, Interrupt,
                         ::testing::Values(std::pair{Program{"vornic6", VORNIC6_PATH}, SIGINT},
                                           std::pair{Program{"vornic8", VORNIC8_PATH}, SIGTERM},
                                           std::pair{Program{"vornic6", VORNIC6_PATH}, SIGHUP}),
                         [](const auto& p) {
                             // Test names must be unique: signal 2 with vornic6 gives
                             // vornic6_signal2.
                             return std::string(p.param.first.name) + "_signal" +
                                    std::to_string(p.param.second);
                         });

}  // namespace
}  // namespace vornic::cli
