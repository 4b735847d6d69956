// The pieces of the vornic command, linked in: the command line, the output names, the
// progress line, the spool's switch from memory to a file, the order in which the job queue
// hands back results, and the removals --rm leaves for a sync.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fd_io.h"
#include "input_removal.h"
#include "naming.h"
#include "options.h"
#include "progress.h"
#include "spool.h"
#include "streams.h"
#include "support/test_support.h"
#include "workers.h"

namespace vornic::app {
namespace {

// One row of the table: `args` goes to the parser as it stands, and `holds` judges the options
// that come back. A failing row reports only that `holds` was false, so `name` is what tells the
// rows apart.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    std::function<bool(const Options&)> holds;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `OptionCase`. Without it a failing row would be printed as raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

// The table runs as the suite Table/ParseOptions, so the plain `TEST`s below can use the same
// suite name without a clash.
class ParseOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(ParseOptions, Accepts) {
    const auto r = parseOptions(GetParam().args);
    // Must be an ASSERT: `std::get<Parsed>` below throws if the parser refused the arguments. The
    // error text is fetched only when the check fails, when the variant does hold a `UsageError`.
    ASSERT_TRUE(std::holds_alternative<Parsed>(r)) << std::get<UsageError>(r).message;
    const Parsed& p = std::get<Parsed>(r);
    EXPECT_EQ(p.action, Action::Run);
    EXPECT_TRUE(GetParam().holds(p.options));
}

using V = std::vector<std::string>;
const OptionCase OPTION_CASES[] = {
    {"Defaults",
     {},
     [](const Options& o) {
         return o.mode == Mode::Compress && o.format == Format::V6 && !o.smallest && !o.toStdout &&
                !o.force && !o.removeInput && o.threads == 0 && o.progress && o.files.empty();
     }},
    {"Cluster",
     {"-dkvf"},
     [](const Options& o) {
         // `-k` leaves removal off, which is also the default; that it undoes an earlier `--rm` is
         // shown by KeepAfterRm.
         return o.mode == Mode::Decompress && o.verbose && o.force && !o.removeInput;
     }},
    {"LongForms",
     {"--decompress", "--stdout", "--force", "--quiet", "--no-progress"},
     [](const Options& o) {
         return o.mode == Mode::Decompress && o.toStdout && o.force && o.quiet && !o.progress;
     }},
    {"UniquePrefix",
     {"--decomp", "--thr=3", "--re"},
     [](const Options& o) { return o.mode == Mode::Decompress && o.threads == 3 && o.recursive; }},
    {"ThreadsAttached", {"-T4"}, [](const Options& o) { return o.threads == 4; }},
    {"ThreadsSeparate",
     {"-T", "0", "f"},
     [](const Options& o) { return o.threads == 0 && o.files == V{"f"}; }},
    {"ThreadsInCluster",
     {"-vT2", "f"},
     [](const Options& o) { return o.verbose && o.threads == 2 && o.files == V{"f"}; }},
    {"ThreadsLongSeparate", {"--threads", "7"}, [](const Options& o) { return o.threads == 7; }},
    {"OutputAttached",
     {"-oout", "in"},
     [](const Options& o) { return o.output == "out" && o.files == V{"in"}; }},
    {"OutputLong", {"--output=out", "in"}, [](const Options& o) { return o.output == "out"; }},
    {"LastFormatWins", {"-8", "-6"}, [](const Options& o) { return o.format == Format::V6; }},
    {"FormatAfterSmallest",
     {"--smallest", "-8"},
     [](const Options& o) { return !o.smallest && o.format == Format::V8; }},
    {"Smallest", {"--smallest"}, [](const Options& o) { return o.smallest; }},
    {"KeepAfterRm", {"--rm", "-k"}, [](const Options& o) { return !o.removeInput; }},
    {"LastOfQuietAndVerbose", {"-q", "-v"}, [](const Options& o) { return o.verbose && !o.quiet; }},
    {"DashIsAFile", {"-", "-c"}, [](const Options& o) { return o.files == V{"-"} && o.toStdout; }},
    {"DoubleDashEndsOptions",
     {"--", "-d", "--rm"},
     [](const Options& o) {
         // Both words after `--` look like options, so the mode and the removal must still have
         // their default values.
         return o.mode == Mode::Compress && !o.removeInput && o.files == V{"-d", "--rm"};
     }},
    {"OperandsAnywhere",
     {"a", "-d", "b"},
     [](const Options& o) {
         // The option between the operands applies to both of them, and the operands keep their
         // order.
         return o.mode == Mode::Decompress && o.files == V{"a", "b"};
     }},
    {"Test", {"-t"}, [](const Options& o) { return o.mode == Mode::Test; }},
    {"List", {"-l"}, [](const Options& o) { return o.mode == Mode::List; }},
};
// GoogleTest accepts only letters, digits and underscores in these names, and no two rows may
// share one.
INSTANTIATE_TEST_SUITE_P(Table, ParseOptions, testing::ValuesIn(OPTION_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// The common end of the messages for levels. What precedes it is the option as the user would know
// it: `-kv9` is reported as `-9`, while `--fast=3` is reported whole.
const std::string NO_LEVELS =
    "there are no compression levels; -6 and -8 choose the format (6V, 8V)";

TEST(ParseOptions, RefusesWithReason) {
    // Messages are compared in full, so any change of wording must be made here too. In a cluster
    // the first bad letter is named: `-dx` gets past `d` and stops at `x`. An empty argument after
    // `-T` counts as given, so it is an invalid count and not a missing argument.
    const std::pair<V, std::string> cases[] = {
        {{"-x"}, "invalid option -- 'x'"},
        {{"-dx"}, "invalid option -- 'x'"},
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-T"}, "option requires an argument -- 'T'"},
        {{"--threads"}, "option '--threads' requires an argument"},
        {{"--keep=1"}, "option '--keep' doesn't allow an argument"},
        {{"-Tx"}, "invalid thread count 'x' for -T (0 to 256)"},
        {{"--threads=-1"}, "invalid thread count '-1' for --threads (0 to 256)"},
        {{"-T257"}, "invalid thread count '257' for -T (0 to 256)"},
        {{"-T", ""}, "invalid thread count '' for -T (0 to 256)"},
        {{"-o", "x", "a", "b"}, "-o needs a single input file"},
        {{"-o", "x", "-c", "a"}, "-o and -c cannot be used together"},
        {{"-t", "-o", "x", "a"}, "-o writes a file; -t and -l write none"},
        {{"--rm", "-c", "a"}, "--rm cannot be used with -c, -t or -l"},
        {{"--rm", "-t", "a"}, "--rm cannot be used with -c, -t or -l"},
        // Levels as other compressors take them.
        {{"-1"}, "-1: " + NO_LEVELS},
        {{"-kv9"}, "-9: " + NO_LEVELS},
        {{"-7", "a"}, "-7: " + NO_LEVELS},
        {{"--best"}, "--best: " + NO_LEVELS},
        {{"--fast=3"}, "--fast=3: " + NO_LEVELS},
    };
    for (const auto& [args, message] : cases) {
        const auto r = parseOptions(args);
        // `args[0]` labels a failure, so each row needs at least one argument.
        ASSERT_TRUE(std::holds_alternative<UsageError>(r)) << args[0];
        EXPECT_EQ(std::get<UsageError>(r).message, message);
    }
    // The counterpart of UniquePrefix: `--decomp` fits one long option and is taken, `--s` fits
    // two and is refused.
    const auto r = parseOptions({"--s"});  // --stdout, --smallest
    ASSERT_TRUE(std::holds_alternative<UsageError>(r));
    EXPECT_EQ(std::get<UsageError>(r).message, "option '--s' is ambiguous");
}

TEST(ParseOptions, HelpAndVersionWinOverTheRest) {
    // Both lines hold conflicts that are refused on their own, `-c` with `-o` and `--rm` with
    // `-c`. The parser must therefore settle help and version before it reports a conflict,
    // wherever they stand in the line.
    for (const auto& [args, action] :
         {std::pair{V{"-c", "--help", "-o", "x", "a", "b"}, Action::Help},
          std::pair{V{"-V", "--rm", "-c"}, Action::Version}}) {
        const auto r = parseOptions(args);
        ASSERT_TRUE(std::holds_alternative<Parsed>(r));
        EXPECT_EQ(std::get<Parsed>(r).action, action);
    }
}

TEST(Naming, SuffixesComeAndGo) {
    EXPECT_EQ(compressedName("dir.x/notes", Format::V6), "dir.x/notes.6v");
    EXPECT_EQ(compressedName("notes.8v", Format::V8), "notes.8v.8v");
    // Only the end of the last component counts, and something must be left once the suffix is
    // gone: `.6v` would restore to an empty name.
    const std::pair<const char*, std::optional<std::string>> restored[] = {
        {"notes.6v", "notes"},      {"a/b.c.8v", "a/b.c"},      {".6v", std::nullopt},
        {"dir/.8v", std::nullopt},  {"notes.6V", std::nullopt},  // the suffix is lower case
        {"notes.7v", std::nullopt}, {"notes", std::nullopt},    {"x.6v/notes", std::nullopt},
    };
    for (const auto& [in, out] : restored) {
        EXPECT_EQ(restoredName(in), out) << in;
        // The two functions must agree, so `.6v` has no format suffix in this sense, although it
        // ends in one.
        EXPECT_EQ(hasFormatSuffix(in), out.has_value()) << in;
    }
}

TEST(Naming, TemporaryNameStaysBesideTheTargetAndWithinAComponent) {
    EXPECT_EQ(temporaryName("out/notes.6v", 42, 7), "out/.notes.6v.vornic-42-7.tmp");
    EXPECT_EQ(temporaryName("notes", 1, 0), ".notes.vornic-1-0.tmp");
    // 255 bytes already fill a component on common file systems. The additions here take 31 bytes:
    // the leading dot, `.vornic-`, 7 and 10 digits with a dash between them, and `.tmp`. At most
    // 224 of the original bytes can stay.
    const std::string longName(255, 'n');
    const std::string t = temporaryName("d/" + longName, 4194304, 4294967295u);
    EXPECT_TRUE(t.starts_with("d/.nnn"));
    // The 2 takes off `d/`, as the limit is for the component and not for the path.
    EXPECT_LE(t.size() - 2, 255u);
    EXPECT_TRUE(isTemporaryName(t));
    EXPECT_TRUE(isTemporaryName(temporaryName("notes", 1, 0)));
    // Near misses, each with one part wrong: a number left out, no leading dot, the pattern in a
    // directory's name, no `.tmp`, a letter where digits belong.
    for (const char* other :
         {".notes.vornic--0.tmp", ".notes.vornic-1-.tmp", "notes.vornic-1-0.tmp",
          ".notes.vornic-1-0.tmp/x", ".notes.vornic-1-0", ".notes.vornic-a-0.tmp"})
        EXPECT_FALSE(isTemporaryName(other)) << other;
}

TEST(Progress, LineShowsFilesBytesRateAndTimeLeft) {
    EXPECT_EQ(formatBytes(0), "0 B");
    EXPECT_EQ(formatBytes(1023), "1023 B");
    EXPECT_EQ(formatBytes(1536), "1.5 KiB");
    EXPECT_EQ(formatBytes(std::uint64_t{25} << 20), "25.0 MiB");
    EXPECT_EQ(formatBytes(std::uint64_t{3} << 40), "3.0 TiB");
    // TiB is the largest unit, so the number grows past 1024 here.
    EXPECT_EQ(formatBytes(std::uint64_t{5000} << 40), "5000.0 TiB");
    EXPECT_EQ(formatDuration(0.4), "0:00");
    EXPECT_EQ(formatDuration(75), "1:15");
    EXPECT_EQ(formatDuration(3723), "1:02:03");

    ProgressSnapshot s;
    s.filesDone = 3;
    s.filesTotal = 10;
    s.bytesIn = 10 << 20;
    s.bytesOut = 4 << 20;
    s.totalIn = 40 << 20;
    s.seconds = 2;
    // 10 MiB read in 2 s gives 5 MiB/s, and the 30 MiB still to read take 6 s at that rate. Rate
    // and estimate follow the bytes read, not those written.
    EXPECT_EQ(formatProgress(s), "3/10 files, 10.0 MiB -> 4.0 MiB, 5.0 MiB/s, 0:06 left");
    s.totalIn = 0;  // standard input: no estimate
    EXPECT_EQ(formatProgress(s), "3/10 files, 10.0 MiB -> 4.0 MiB, 5.0 MiB/s");
    // With no time elapsed there is nothing to divide by, so the rate is left out as well.
    s.seconds = 0;
    EXPECT_EQ(formatProgress(s), "3/10 files, 10.0 MiB -> 4.0 MiB");
}

// Bytes that can be computed again for comparison. They step by about 16 and repeat only after
// 2048: seed 1 starts 0, 16, 32.
std::vector<std::byte> pattern(std::size_t n, unsigned seed) {
    std::vector<std::byte> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::byte>((i * 131 + seed) >> 3);
    return v;
}

// Reads from the start in pieces of `step` bytes, using the length gathered so far as the next
// offset. A short read therefore loses nothing, and a read of 0 bytes marks the end.
std::vector<std::byte> readBack(const Spool& s, std::size_t step) {
    std::vector<std::byte> all, buf(step);
    for (;;) {
        const auto got = s.readAt(all.size(), buf);
        // ASSERT cannot be used in a function that returns a value, so the next line leaves the
        // loop after an error.
        EXPECT_TRUE(got.has_value());
        if (!got || *got == 0) return all;
        all.insert(all.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*got));
    }
}

TEST(Spool, MovesToAFileAtTheBoundAndKeepsEveryByte) {
    Spool s(1000);
    const auto a = pattern(999, 1), b = pattern(2, 2), c = pattern(5000, 3);
    ASSERT_TRUE(s.append(a));
    EXPECT_FALSE(s.onDisk());
    ASSERT_TRUE(s.append(b));  // 1001 bytes: over the bound
    EXPECT_TRUE(s.onDisk());
    ASSERT_TRUE(s.append(c));
    std::vector<std::byte> want = a;
    want.insert(want.end(), b.begin(), b.end());
    want.insert(want.end(), c.begin(), c.end());
    EXPECT_EQ(s.size(), want.size());
    // 777 divides neither the total of 6001 nor the parts: the second read spans both joins, at
    // 999 and 1001, and the last one returns only 562 bytes.
    EXPECT_EQ(readBack(s, 777), want);

    Spool small(1000);
    ASSERT_TRUE(small.append(a));
    EXPECT_EQ(readBack(small, 100), a);
    std::byte one[1];
    // Reading at exactly the end succeeds with 0 bytes; `readBack` relies on this to stop.
    EXPECT_EQ(small.readAt(999, one), 0u);
}

// An input goes only while its name leads to the file coded, and only after the sync.
TEST(PendingRemovals, RemoveOnlyTheFilesCodedOnceSynced) {
    const auto dir = test::freshDir("pieces", "removals");
    // Records the file's identity as it is now: device, inode and change time. The file also
    // serves as its own output, so there is something that can be synced.
    auto make = [&](const std::string& name) {
        test::writeText(dir / name, name);
        struct stat st {};
        EXPECT_EQ(::stat((dir / name).c_str(), &st), 0);
        return Removal{(dir / name).string(), st.st_dev, st.st_ino, st.st_ctim, 1,
                       (dir / name).string()};
    };
    PendingRemovals pending;
    const Removal coded = make("coded"), replaced = make("replaced");
    Removal gone = make("gone");
    // This output is never created, so syncing it must fail.
    gone.output = (dir / "no-output").string();
    pending.add(coded);
    pending.add(replaced);
    pending.add(gone);
    // The name now leads to another file, which must stay: one that may reuse the inode
    // number, made a little later (file times are coarse).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::filesystem::remove(dir / "replaced");
    test::writeText(dir / "replaced", "another");
    // Adding a removal deletes nothing; that waits for `sync`.
    EXPECT_TRUE(std::filesystem::exists(dir / "coded"));
    // One entry for each removal, in the order added: empty if the input was removed, otherwise
    // the message that says why it was kept.
    const auto kept = pending.sync();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_FALSE(kept[0]);
    EXPECT_FALSE(std::filesystem::exists(dir / "coded"));
    ASSERT_TRUE(kept[1]);
    EXPECT_EQ(kept[1]->text, "was replaced while it was coded; not removed");
    EXPECT_EQ(test::readText(dir / "replaced"), "another");
    ASSERT_TRUE(kept[2]);  // an output that cannot be synced keeps its input
    EXPECT_EQ(kept[2]->severity, Severity::Error);
    EXPECT_TRUE(std::filesystem::exists(dir / "gone"));
    // Inputs that were kept leave the queue too, so a later `sync` does not try them again.
    EXPECT_TRUE(pending.empty());
    std::filesystem::remove_all(dir);
}

// Stands for jobs that wait for no other. The list is static because it is returned by reference.
const std::vector<std::size_t>& noneFirst(std::size_t) {
    static const std::vector<std::size_t> none;
    return none;
}

TEST(Workers, DeliverInJobOrderWhateverOrderJobsFinishIn) {
    for (unsigned threads : {1u, 2u, 8u}) {
        constexpr std::size_t JOBS = 40;
        std::vector<std::size_t> delivered;
        // 99 is above any worker number here, so a job that never ran fails the last check.
        std::vector<unsigned> workerOf(JOBS, 99);
        std::atomic<std::size_t> running{0}, mostRunning{0};
        runJobs(
            JOBS, threads, 3, noneFirst,
            [&](std::size_t job, unsigned worker) {
                const std::size_t now = ++running;
                std::size_t seen = mostRunning.load();
                // Raises the maximum without a lock. A failed exchange reloads `seen`: if this job
                // counted 3 and another has just stored 4, the loop ends and 4 stays.
                while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
                }
                // Early jobs take longest, so later ones finish first.
                std::this_thread::sleep_for(std::chrono::microseconds((JOBS - job) * 50));
                // Needs no lock, as each job writes only its own element.
                workerOf[job] = worker;
                --running;
            },
            [&](std::size_t job) { delivered.push_back(job); });
        std::vector<std::size_t> want(JOBS);
        std::iota(want.begin(), want.end(), 0);
        // `delivered` is filled without a lock, so this also relies on `runJobs` making its
        // delivery calls one at a time.
        EXPECT_EQ(delivered, want) << threads << " threads";
        EXPECT_LE(mostRunning.load(), std::max(1u, threads));
        for (unsigned w : workerOf)
            EXPECT_LT(w, std::max(1u, threads));
    }
}

TEST(Workers, WindowBoundsTheJobsAheadOfDelivery) {
    std::mutex m;
    std::size_t started = 0, delivered = 0, mostAhead = 0;
    runJobs(
        30, 4, 5, noneFirst,
        [&](std::size_t, unsigned) {
            {
                std::lock_guard lock(m);
                ++started;
                // The job just started is counted, so the window of 5 includes running jobs.
                // `delivered` rises only inside the delivery callback, so a job let in before that
                // callback ran would show up as a sixth.
                mostAhead = std::max(mostAhead, started - delivered);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        },
        [&](std::size_t) {
            std::lock_guard lock(m);
            ++delivered;
        });
    EXPECT_LE(mostAhead, 5u);
}

TEST(Workers, AJobStartsOnlyAfterTheJobsItComesAfter) {
    constexpr std::size_t JOBS = 24;
    std::vector<std::vector<std::size_t>> after(JOBS);
    // Every third job waits for the one three before it and for its direct predecessor: job 6
    // waits for 3 and 5. Only lower numbers are named, so no cycle can arise.
    for (std::size_t j = 3; j < JOBS; j += 3)
        after[j] = {j - 3, j - 1};
    std::mutex m;
    std::vector<int> finished(JOBS, 0);
    std::vector<std::size_t> early;
    // The window is as large as the number of jobs, so it holds none back and `after` alone
    // decides what must wait. The callback's `const auto&` return type hands out the list itself,
    // which outlives the call.
    runJobs(
        JOBS, 8, JOBS, [&](std::size_t j) -> const auto& { return after[j]; },
        [&](std::size_t job, unsigned) {
            {
                std::lock_guard lock(m);
                for (std::size_t k : after[job])
                    if (!finished[k]) early.push_back(job);
            }
            // Jobs with something after them take longest.
            std::this_thread::sleep_for(std::chrono::microseconds(job % 3 == 0 ? 3000 : 300));
            // Marked as the job's last act, under the lock the check above takes, so a job started
            // in time is sure to see it.
            std::lock_guard lock(m);
            finished[job] = 1;
        },
        [](std::size_t) {});
    // `early.front()` is evaluated only when the check fails, and then the list has an element.
    EXPECT_TRUE(early.empty()) << early.size() << " jobs started too early, the first "
                               << early.front();
}

}  // namespace
}  // namespace vornic::app
