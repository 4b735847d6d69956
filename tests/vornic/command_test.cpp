// The vornic command as built, run as a user runs it: for each case the arguments, the files
// made beforehand, the exit status, the exact standard error, and afterwards the exact standard
// output and the exact contents of the directory (so a stray temporary file fails the case).
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vornic/vornic.hpp>

#include "support/child_process.h"
#include "support/test_support.h"

namespace vornic::cli {
namespace {

namespace fs = std::filesystem;
using namespace vornic::test;

// The bytes come from the library called in this process, so what these tests check is that the
// command writes exactly what the library would, not the format itself. The string is built from a
// pointer and a size because compressed data may hold zero bytes, where a plain C string would
// end.
std::string pack(Format f, const std::string& text) {
    auto r = vornic::compress(f, std::as_bytes(std::span(text)));
    EXPECT_TRUE(r) << nameOf(r.result());
    return {reinterpret_cast<const char*>(r->data()), r->size()};
}

// Two texts and their compressed forms.
struct Texts {
    // a is the sample and b the text derived from it; a6 and a8 are a in the 6V and 8V formats, b6
    // and b8 the same for b.
    std::string a, b, a6, a8, b6, b8;
    Texts() {
        a = test::readText(fs::path(VORNIC_SAMPLES_DIR) / "harbour-notes.txt");
        // The test comes before the decrement, so i runs from size - 1 down to 0 and never wraps
        // below zero; for an empty sample the body does not run.
        for (std::size_t i = a.size(); i-- > 0;)
            b += a[i];  // the sample backwards: text of another shape
        // Up to 1000 bytes from the start of the sample follow in their normal order, so b is
        // longer than a. A result that mixed up the two files would therefore differ in length as
        // well as in content.
        b += a.substr(0, 1000);
        a6 = pack(Format::V6, a);
        a8 = pack(Format::V8, a);
        b6 = pack(Format::V6, b);
        b8 = pack(Format::V8, b);
    }
};

// The local static is built on the first call. That matters because CASES below calls T() while
// namespace-scope objects are still being initialized; a plain global would depend on where it is
// defined. The reference stays valid until the program ends.
const Texts& texts() {
    static const Texts t;
    return t;
}

// What a directory holds: each regular file's bytes (the size of a large one), "@target" for
// a symbolic link, "|" for a FIFO; directories are implied by their files.
using Listing = std::map<std::string, std::string>;

// Names are relative to dir and use the same form as the tables, such as "d/e/y". An empty
// directory leaves no trace in the result, and neither does an entry of a kind not handled here,
// such as a device node.
Listing listing(const fs::path& dir) {
    Listing l;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().lexically_relative(dir).string();
        // The link test has to come first: is_fifo and is_regular_file follow links, so a link l
        // to a would otherwise be listed with the bytes of a instead of "@a".
        if (e.is_symlink()) {
            l[name] = "@" + fs::read_symlink(e.path()).string();
        } else if (e.is_fifo()) {
            l[name] = "|";
        } else if (e.is_regular_file()) {
            // A file above 1 MiB is recorded by size alone, so the sparse file of 2 GiB becomes
            // "<2147483648 bytes>" without being read into memory. One of exactly 1 MiB is still
            // compared by content.
            l[name] = e.file_size() > (1 << 20) ? "<" + std::to_string(e.file_size()) + " bytes>"
                                                : test::readText(e.path());
        }
    }
    return l;
}

// What a setup may change before the command runs: the files in dir, and through options its
// standard streams, environment and limits. The working directory is already set to dir at that
// point, so arguments and expected messages can use short relative names.
struct Env {
    fs::path dir;
    ChildOptions options;
    // Names may contain folders, as "d/e/y" does. The setups create none themselves, so they rely
    // on writeText to make the parent folders.
    void put(const std::string& name, const std::string& bytes) const {
        test::writeText(dir / name, bytes);
    }
};

// files is the whole listing expected after the run, inputs included: an input that should survive
// has to be named here with its old bytes, and one that should be removed has to be absent.
struct Want {
    std::string out;
    Listing files;
};

struct Case {
    // This is both the name of the test and the name of its folder, so it must be unique in the
    // table and, as GoogleTest requires, made of letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;
    // Setup and want are functions rather than data, so files are made and expected results
    // computed only when the case itself runs. want is called after the command has finished.
    std::function<void(Env&)> setup;
    int exitCode;
    std::string err;  // exact, or with every number free when errNumbersFree
    std::function<Want()> want;
    bool errNumbersFree = false;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter. Without
// it the raw bytes of the struct would be shown.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Texts& T() {
    return texts();
}

// Setups.
void none(Env&) {}
void withA(Env& e) {
    e.put("a", T().a);
}
void withAB(Env& e) {
    withA(e);
    e.put("b", T().b);
}
void packed(Env& e) {
    e.put("a.6v", T().a6);
    e.put("b.8v", T().b8);
}
// The map is captured by value, since the callers pass temporaries that are gone by the time the
// test runs. more runs last, so it can add to or overwrite the files given here.
std::function<void(Env&)> with(std::map<std::string, std::string> files,
                               std::function<void(Env&)> more = none) {
    return [files, more](Env& e) {
        for (const auto& [n, b] : files)
            e.put(n, b);
        more(e);
    };
}
std::function<void(Env&)> stdinOf(const std::string& bytes, std::function<void(Env&)> more = none) {
    return [bytes, more](Env& e) {
        e.options.stdinData = bytes;
        more(e);
    };
}

void withA_link(Env& e) {
    withA(e);
    // The target is relative and so is resolved from the folder of the link. The link works
    // wherever the test folder lies, and the listing shows it as "@a".
    fs::create_symlink("a", e.dir / "l");
}
void withA6Link(Env& e) {
    e.put("a.6v", T().a6);
    fs::create_symlink("a.6v", e.dir / "l");
}
void withFifo(Env& e) {
    ::mkfifo((e.dir / "p").c_str(), 0644);
}
// A sparse file of exactly 2 GiB: one byte too many for the length field.
void withSparse2GiB(Env& e) {
    // resize_file needs an existing file, so an empty one is made first. The shift is done in
    // uintmax_t because 1 << 31 does not fit an int of 32 bits. The result is 2147483648 bytes,
    // while the largest signed 32-bit value is 2147483647.
    std::ofstream(e.dir / "big").close();
    fs::resize_file(e.dir / "big", std::uintmax_t{1} << 31);
}

// Two hundred tiny files f100..f299 and their 6V forms: with many threads opening and closing
// files at once, a descriptor freed among 0-2 is soon taken by some output.
const std::map<std::string, std::string>& smallFiles() {
    static const auto files = [] {
        std::map<std::string, std::string> f;
        // Numbers from 100 to 299 all have three digits, so the order of the map by name is also
        // the order by number. File f100 holds 25 bytes from offset 700 (15 + 100 % 30), and f299
        // starts at offset 2093. substr throws past the end, so the sample must be at least that
        // long.
        for (std::size_t i = 100; i < 300; ++i)
            f[std::string(1, 'f').append(std::to_string(i))] = T().a.substr(i * 7, 15 + i % 30);
        return f;
    }();
    return files;
}
const std::map<std::string, std::string>& smallFilesPacked() {
    static const auto packed = [] {
        std::map<std::string, std::string> p;
        for (const auto& [n, b] : smallFiles())
            p[n + ".6v"] = pack(Format::V6, b);
        return p;
    }();
    return packed;
}
// The options are taken by value and the file names appended in map order, so an operand such as
// "missing" that is given among the options comes before the small files. packed only selects the
// names; the setup of the case must create the matching files.
std::vector<std::string> smallFileArgs(std::vector<std::string> options, bool packed) {
    for (const auto& [n, b] : smallFiles())
        options.push_back(packed ? n + ".6v" : n);
    return options;
}

// Half the file leaves the header whole, with the original length still in it, and cuts the data.
// Restoring therefore fails late, at an unexpected end, while listing can still report the full
// original size.
std::string truncatedA6() {
    return T().a6.substr(0, T().a6.size() / 2);
}

// a.6v, b.8v and the truncated t.6v, with standard output as given; none of them changes.
std::function<void(Env&)> truncatedWithStdout(StdoutTo to) {
    // The kind of standard output is the one thing that varies between the cases built on this.
    // The files must stay in step with truncatedKept, which is the expected result for the same
    // cases.
    return [to](Env& e) {
        packed(e);
        e.put("t.6v", truncatedA6());
        e.options.stdoutTo = to;
    };
}
Want truncatedKept() {
    // The expected output is empty for a full as well as for a closed standard output, since
    // nothing can be delivered through either.
    return Want{"", {{"a.6v", T().a6}, {"t.6v", truncatedA6()}, {"b.8v", T().b8}}};
}

// This must stay above CASES. Both are initialized at run time, in the order they are defined in
// this file, and several rows append this string to their expected message.
const std::string TRY_HELP = "Try 'vornic --help' for more information.\n";

// Each row gives name, arguments, setup, exit status, standard error and the expected result. The
// rows expect status 0 when the work went through, 2 when something was skipped or drew a warning,
// and 1 when something failed. A failure outranks a warning, as the thread test below checks with
// a missing and a skipped file in one run.
const Case CASES[] = {
    // Compression.
    {"CompressKeepsInput",
     {"a"},
     withA,
     0,
     "",
     [] {
         return Want{"", {{"a", T().a}, {"a.6v", T().a6}}};
     }},
    {"Compress8",
     {"-8", "a"},
     withA,
     0,
     "",
     [] {
         return Want{"", {{"a", T().a}, {"a.8v", T().a8}}};
     }},
    {"CompressMany",
     {"a", "b"},
     withAB,
     0,
     "",
     [] {
         return Want{"", {{"a", T().a}, {"a.6v", T().a6}, {"b", T().b}, {"b.6v", T().b6}}};
     }},
    {"SmallestKeepsTheSmallerOfBoth",
     {"--smallest", "a", "b"},
     withAB,
     0,
     "",
     [] {
         // The choice is made for each file by itself, so a and b may end up in different formats.
         // The comparison is strict: if both forms had 500 bytes, the row would expect the 6V
         // file.
         Listing l{{"a", T().a}, {"b", T().b}};
         if (T().a8.size() < T().a6.size())
             l["a.8v"] = T().a8;
         else
             l["a.6v"] = T().a6;
         if (T().b8.size() < T().b6.size())
             l["b.8v"] = T().b8;
         else
             l["b.6v"] = T().b6;
         return Want{"", l};
     }},
    {"SmallestToStdout",
     {"--smallest", "-c", "a"},
     withA,
     0,
     "",
     [] {
         return Want{T().a8.size() < T().a6.size() ? T().a8 : T().a6, {{"a", T().a}}};
     }},
    {"ToStdout",
     {"-c", "a"},
     withA,
     0,
     "",
     [] {
         return Want{T().a6, {{"a", T().a}}};
     }},
    {"StdinToStdout",
     {},
     stdinOf(T().a),
     0,
     "",
     [] {
         return Want{T().a6, {}};
     }},
    {"DashIsStdin",
     {"-8", "-"},
     stdinOf(T().a),
     0,
     "",
     [] {
         return Want{T().a8, {}};
     }},
    {"StdinToOutputFile",
     {"-o", "x"},
     stdinOf(T().a),
     0,
     "",
     [] {
         return Want{"", {{"x", T().a6}}};
     }},
    {"OutputFile",
     {"-o", "x", "a"},
     withA,
     0,
     "",
     [] {
         return Want{"", {{"a", T().a}, {"x", T().a6}}};
     }},
    {"ExistingOutputKept",
     {"a"},
     with({{"a", T().a}, {"a.6v", "keep"}}),
     1,
     "vornic: a: a.6v already exists (use -f to replace it)\n",
     [] {
         // The old content "keep" shows that the existing file was not even rewritten. The next
         // row differs by -f alone and expects the replacement.
         return Want{"", {{"a", T().a}, {"a.6v", "keep"}}};
     }},
    {"ExistingOutputForced",
     {"-f", "a"},
     with({{"a", T().a}, {"a.6v", "keep"}}),
     0,
     "",
     [] {
         return Want{"", {{"a", T().a}, {"a.6v", T().a6}}};
     }},
    {"OutputIsTheInput",
     {"-f", "-o", "a", "a"},
     withA,
     1,
     "vornic: a: the output a would be the input\n",
     [] {
         // Even -f does not allow this, because writing the output would destroy the data still to
         // be read.
         return Want{"", {{"a", T().a}}};
     }},
    {"FormatSuffixSkipped",
     {"x.6v", "a"},
     with({{"x.6v", "text"}, {"a", T().a}}),
     2,
     "vornic: x.6v: already has a format suffix, skipped\n",
     [] {
         // The skipped name does not stop the run: a is compressed all the same, and the status is
         // 2 rather than 1.
         return Want{"", {{"x.6v", "text"}, {"a", T().a}, {"a.6v", T().a6}}};
     }},
    {"FormatSuffixForced",
     {"-f", "x.8v"},
     with({{"x.8v", T().a}}),
     0,
     "",
     [] {
         // The new suffix is added to the old one, giving x.8v.6v, not put in its place. Otherwise
         // the name would suggest that one restore is enough.
         return Want{"", {{"x.8v", T().a}, {"x.8v.6v", T().a6}}};
     }},
    {"RemoveAfterSuccess",
     {"--rm", "a"},
     withA,
     0,
     "",
     [] {
         return Want{"", {{"a.6v", T().a6}}};
     }},
    {"RemovalsKeepTheMessageOrder",
     {"-v", "-T4", "--rm", "a", "missing", "b"},
     withAB,
     1,
     "a: 6V, 1 -> 1 (1%), 1 s, a.6v\nvornic: missing: No such file or directory\n"
     "b: 6V, 1 -> 1 (1%), 1 s, b.6v\n",
     [] {
         // With four threads b may be finished before the error for "missing" is known, yet the
         // messages must follow the arguments. The sizes and times in the expected text are
         // placeholders; the true flag below has them masked before the comparison.
         return Want{"", {{"a.6v", T().a6}, {"b.6v", T().b6}}};
     },
     true},
    {"KeepOverridesRemove",
     {"--rm", "-k", "a"},
     withA,
     0,
     "",
     [] {
         return Want{"", {{"a", T().a}, {"a.6v", T().a6}}};
     }},
    {"MissingInput",
     {"nofile"},
     none,
     1,
     "vornic: nofile: No such file or directory\n",
     [] {
         return Want{"", {}};
     }},
    {"FailureDoesNotStopTheOthers",
     {"nofile", "a"},
     withA,
     1,
     "vornic: nofile: No such file or directory\n",
     [] {
         return Want{"", {{"a", T().a}, {"a.6v", T().a6}}};
     }},
    {"DirectorySkipped",
     {"d"},
     with({{"d/x", "x"}}),
     2,
     "vornic: d: is a directory, skipped (use -r)\n",
     [] {
         return Want{"", {{"d/x", "x"}}};
     }},
    {"RecursiveSkipsPackedFilesQuietly",
     {"-r", "d"},
     with({{"d/x", T().a}, {"d/e/y", T().b}, {"d/z.6v", "z"}}),
     0,
     "",
     [] {
         // Packed files met while walking a tree are passed over without a message and with status
         // 0, unlike one named on the command line, which gives a warning and status 2.
         return Want{"",
                     {{"d/x", T().a},
                      {"d/x.6v", T().a6},
                      {"d/e/y", T().b},
                      {"d/e/y.6v", T().b6},
                      {"d/z.6v", "z"}}};
     }},
    {"RecursiveLeavesTemporaryFilesOfKilledRunsAlone",
     {"-r", "d"},
     with({{"d/x", T().a}, {"d/.x.6v.vornic-4242-7.tmp", "half"}, {"d/.y.vornic-1.tmp", "y"}}),
     0,
     "",
     [] {
         // The two hidden names differ in form. The first has a format suffix and two numbers
         // before ".tmp" and is left alone; the second has neither the suffix nor the second
         // number, so it counts as an ordinary file and is compressed.
         return Want{"",
                     {{"d/x", T().a},
                      {"d/x.6v", T().a6},
                      {"d/.x.6v.vornic-4242-7.tmp", "half"},
                      {"d/.y.vornic-1.tmp", "y"},
                      {"d/.y.vornic-1.tmp.6v", pack(Format::V6, "y")}}};
     }},
    {"SymlinkSkipped",
     {"l"},
     withA_link,
     2,
     "vornic: l: is a symbolic link, skipped (use -f to follow it)\n",
     [] {
         return Want{"", {{"a", T().a}, {"l", "@a"}}};
     }},
    {"SymlinkFollowedWithForce",
     {"-f", "l"},
     withA_link,
     0,
     "",
     [] {
         return Want{"", {{"a", T().a}, {"l", "@a"}, {"l.6v", T().a6}}};
     }},
    {"LinkFollowedWhereNoFileIsWritten",
     {"-t", "l"},
     withA6Link,
     0,
     "",
     [] {
         // No -f is needed to follow the link here, since testing creates no file beside it. The
         // report uses the name as given, l, not the target.
         return Want{"l: OK\n", {{"a.6v", T().a6}, {"l", "@a.6v"}}};
     }},
    {"LinkFollowedToStdout",
     {"-dc", "l"},
     withA6Link,
     0,
     "",
     [] {
         return Want{T().a, {{"a.6v", T().a6}, {"l", "@a.6v"}}};
     }},
    {"OutputDashIsStdout",
     {"-o", "-", "a"},
     withA,
     0,
     "",
     [] {
         return Want{T().a6, {{"a", T().a}}};
     }},
    {"FifoSkipped",
     {"p"},
     withFifo,
     2,
     "vornic: p: is not a regular file, skipped (use -f to read it)\n",
     [] {
         return Want{"", {{"p", "|"}}};
     }},
    {"FifoInputNeverRemoved",
     {"-f", "--rm", "p"},
     withFifo,
     2,
     "vornic: p: is not a regular file; not removed\n",
     [] {
         // Nothing writes to the FIFO, so reading it yields no bytes and the expected p.6v is the
         // packed form of an empty input. The compression counts as done, but the input stays and
         // the status is 2.
         return Want{"", {{"p", "|"}, {"p.6v", pack(Format::V6, "")}}};
     }},
    {"SeveralCompressedToStdoutRefused",
     {"-c", "a", "b"},
     withAB,
     1,
     "vornic: several compressed files cannot share standard output: one restores as the first "
     "with trailing data (compress them one by one, or into files)\n",
     [] {
         // The refusal comes before any data is written, so standard output stays empty. Restoring
         // several files to standard output is allowed, as RestoreManyToStdoutInOrder shows.
         return Want{"", {{"a", T().a}, {"b", T().b}}};
     }},
    {"InputTooLarge",
     {"big"},
     withSparse2GiB,
     1,
     "vornic: big: input too large (2 GiB or more)\n",
     [] {
         return Want{"", {{"big", "<2147483648 bytes>"}}};
     }},
    {"CombinedShortOptions",
     {"-kvf8", "a"},
     with({{"a", T().a}, {"a.8v", "old"}}),
     0,
     "a: 8V, 1 -> 1 (1%), 1 s, a.8v\n",
     [] {
         // The letters act as -k -v -f -8. Without the f the existing a.8v, holding "old", would
         // be kept and the run would fail.
         return Want{"", {{"a", T().a}, {"a.8v", T().a8}}};
     },
     true},
    {"DoubleDashEndsOptions",
     {"--", "-a"},
     with({{"-a", T().a}}),
     0,
     "",
     [] {
         return Want{"", {{"-a", T().a}, {"-a.6v", T().a6}}};
     }},
    {"Threads",
     {"-T", "2", "a", "b"},
     withAB,
     0,
     "",
     [] {
         return Want{"", {{"a", T().a}, {"a.6v", T().a6}, {"b", T().b}, {"b.6v", T().b6}}};
     }},

    // A closed standard stream: no file opened takes its place, and using it fails.
    {"ClosedStderrKeepsMessagesOutOfOutputs", smallFileArgs({"-v", "-T8", "missing"}, false),
     [](Env& e) {
         // With -v there is a message for each file. If some output were opened as descriptor 2,
         // such a line would land inside it and its bytes would no longer match. Nothing can be
         // captured from a closed stream, so the status 1 is the only sign of the missing file.
         for (const auto& [n, b] : smallFiles())
             e.put(n, b);
         e.options.stderrClosed = true;
     },
     1, "",
     [] {
         Listing l(smallFilesPacked().begin(), smallFilesPacked().end());
         l.insert(smallFiles().begin(), smallFiles().end());
         return Want{"", l};
     }},
    {"ClosedStderrKeepsMessagesOutOfRestoredFiles",
     smallFileArgs({"-d", "-v", "--rm", "-T8"}, true),
     [](Env& e) {
         for (const auto& [n, b] : smallFilesPacked())
             e.put(n, b);
         e.options.stderrClosed = true;
     },
     0, "",
     [] {
         // The packed files are gone because of --rm, so the originals alone remain. The status is
         // 0: progress lines that cannot be written do not count as a failure.
         return Want{"", Listing(smallFiles().begin(), smallFiles().end())};
     }},
    {"ClosedStdinIsNotAFileOpenedLater",
     {"-dc", "-T1", "a.6v", "-"},
     [](Env& e) {
         // A newly opened file takes the lowest free descriptor, which is 0 here. If a.6v were
         // opened there, "-" could read that file instead of failing. The expected error is the
         // one for a closed descriptor, and the output of a.6v is still delivered in full.
         e.put("a.6v", T().a6);
         e.options.stdinClosed = true;
     },
     1,
     "vornic: stdin: read failed: Bad file descriptor\n",
     [] {
         return Want{T().a, {{"a.6v", T().a6}}};
     }},
    {"ClosedStdoutFailsTheWrite",
     {"-dc", "a.6v", "b.8v"},
     [](Env& e) {
         // The first file to write reports the failure, and b.8v, which would fail in the same
         // way, adds no second message.
         packed(e);
         e.options.stdoutTo = StdoutTo::Closed;
     },
     1,
     "vornic: a.6v: cannot write standard output: Bad file descriptor\n",
     [] {
         return Want{"", {{"a.6v", T().a6}, {"b.8v", T().b8}}};
     }},

    // Jobs whose files overlap run as if one after another, whatever -T says.
    {"InputThatAnEarlierJobReplacesIsReadAfterIt",
     {"-T4", "-f", "--rm", "a", "a.6v"},
     with({{"a", T().a}, {"a.6v", T().b6}}),
     0,
     "",
     [] {
         // In order: a is packed over the old a.6v and removed, then the new a.6v is packed into
         // a.6v.6v and removed. A second job that started early would have read the old a.6v and
         // left the packed form of b6 instead.
         return Want{"", {{"a.6v.6v", pack(Format::V6, T().a6)}}};
     }},
    {"OutputThatReplacesAnEarlierInputWaitsForIt",
     {"-T4", "-d", "-f", "--rm", "x.6v", "x.6v.6v"},
     with({{"x.6v", T().a6}, {"x.6v.6v", pack(Format::V6, T().b6)}}),
     0,
     "",
     [] {
         // The first job turns x.6v into x and removes it; the second then restores x.6v.6v to the
         // name x.6v, with b6 as content. If the second wrote first, x would come out as b instead
         // of a.
         return Want{"", {{"x", T().a}, {"x.6v", T().b6}}};
     }},
    {"SecondJobWithTheSameOutputRefused",
     {"-T4", "-d", "-f", "a.6v", "./a.8v"},
     with({{"a.6v", T().a6}, {"a.8v", T().b8}}),
     1,
     "vornic: ./a.8v: ./a is also the output of a.6v; not written\n",
     [] {
         // "a" and "./a" are different spellings of one output, so comparing the names as text
         // would miss the clash. The earlier job wins and -f does not change that; the refused
         // input is left as it was.
         return Want{"", {{"a.6v", T().a6}, {"a.8v", T().b8}, {"a", T().a}}};
     }},
    {"HardLinkedInputCodedOnce",
     {"-T4", "--rm", "a", "b", "./a"},
     [](Env& e) {
         withA(e);
         // Both names now lead to one file with a link count of two. The expected result removes
         // the name a and leaves b, through which the content can still be reached. The third
         // operand, ./a, is the first one again by another path and gets its own message.
         fs::create_hard_link(e.dir / "a", e.dir / "b");
     },
     2,
     "vornic: b: has 1 other link; coded once, as a\n"
     "vornic: ./a: is named more than once; coded once\n",
     [] {
         return Want{"", {{"a.6v", T().a6}, {"b", T().a}}};
     }},
    {"NameTooLongForItsSuffixRefused",
     {std::string(254, 'n')},
     with({{std::string(254, 'n'), T().a}}),
     1,
     "vornic: " + std::string(254, 'n') + ": cannot write " + std::string(254, 'n') +
         ".6v: File name too long\n",
     [] {
         // The input name of 254 bytes fits the usual limit of 255 on a file name, but with ".6v"
         // it becomes 257. Creating the output fails, and the input must survive.
         return Want{"", {{std::string(254, 'n'), T().a}}};
     }},

    // Usage.
    {"UnknownOption",
     {"-x", "a"},
     withA,
     1,
     "vornic: invalid option -- 'x'\n" + TRY_HELP,
     [] {
         return Want{"", {{"a", T().a}}};
     }},
    {"OriginalProgramsCommandLineExplained",
     {"e", "notes", "notes.6v"},
     with({{"notes", T().a}}),
     1,
     "vornic: e: No such file or directory; vornic6 and vornic8 take 'e|d infile outfile', "
     "vornic takes the files themselves (-d to restore)\n" +
         TRY_HELP,
     [] {
         // None of the three operands is processed, although notes exists and could have been
         // compressed. The explanation replaces the separate errors that e and notes.6v would
         // otherwise give.
         return Want{"", {{"notes", T().a}}};
     }},
    {"HelpToAFullStdout",
     {"--help"},
     [](Env& e) { e.options.stdoutTo = StdoutTo::DevFull; },
     1,
     "vornic: standard output: No space left on device\n",
     [] {
         return Want{"", {}};
     }},
    {"UnusableTemporaryFolderNamed",
     {"-o", "x"},
     [](Env& e) {
         // More than standard input is held in memory.
         e.options.stdinData = std::string(std::size_t{65} << 20, 'x');
         // The folder does not exist in the test folder, and 65 MiB of input is too much for
         // memory alone, so the command has to try the temporary folder. The message must give the
         // variable with its value, and the output x must not appear.
         e.options.environment = {"TMPDIR=./missing"};
     },
     1,
     "vornic: stdin: cannot hold the input in TMPDIR=./missing: No such file or directory\n",
     [] {
         return Want{"", {}};
     }},
    {"LevelOptionRefusedWithWhatTheDigitsMean",
     {"-9", "a"},
     withA,
     1,
     "vornic: -9: there are no compression levels; -6 and -8 choose the format (6V, 8V)\n" +
         TRY_HELP,
     [] {
         return Want{"", {{"a", T().a}}};
     }},
    {"BadThreadCount",
     {"--threads=x", "a"},
     withA,
     1,
     "vornic: invalid thread count 'x' for --threads (0 to 256)\n" + TRY_HELP,
     [] {
         return Want{"", {{"a", T().a}}};
     }},
    {"RemoveWithStdoutRefused",
     {"--rm", "-c", "a"},
     withA,
     1,
     "vornic: --rm cannot be used with -c, -t or -l\n" + TRY_HELP,
     [] {
         return Want{"", {{"a", T().a}}};
     }},
    {"Version",
     {"--version"},
     none,
     0,
     "",
     [] {
         // The expected text is taken from the library at run time, so a new version number needs
         // no change here.
         return Want{"vornic " + std::string(vornic_version()) + "\n", {}};
     }},

    // Restoring.
    {"Restore6",
     {"-d", "a.6v"},
     with({{"a.6v", T().a6}}),
     0,
     "",
     [] {
         return Want{"", {{"a.6v", T().a6}, {"a", T().a}}};
     }},
    {"Restore8",
     {"--decompress", "b.8v"},
     with({{"b.8v", T().b8}}),
     0,
     "",
     [] {
         return Want{"", {{"b.8v", T().b8}, {"b", T().b}}};
     }},
    {"FormatFromMagicNotSuffix",
     {"-d", "x.6v"},
     with({{"x.6v", T().a8}}),
     0,
     "",
     [] {
         // The content is 8V although the name says 6v. The suffix serves to form the output name
         // x, while the magic at the start of the data selects the decoder.
         return Want{"", {{"x.6v", T().a8}, {"x", T().a}}};
     }},
    {"ForeignFile",
     {"-d", "f.6v"},
     with({{"f.6v", "plain text"}}),
     1,
     "vornic: f.6v: not in a known compressed format\n",
     [] {
         return Want{"", {{"f.6v", "plain text"}}};
     }},
    {"TruncatedLeavesNoOutput",
     {"-d", "t.6v"},
     with({{"t.6v", truncatedA6()}}),
     1,
     "vornic: t.6v: unexpected end of file\n",
     [] {
         return Want{"", {{"t.6v", truncatedA6()}}};
     }},
    {"ShortHeader",
     {"-d", "h.8v"},
     with({{"h.8v", "8V\x01"}}),
     1,
     "vornic: h.8v: unexpected end of file\n",
     [] {
         // Three bytes are a valid magic and the first byte of the length. The file is therefore
         // recognized and reported as cut short, not as being of an unknown format.
         return Want{"", {{"h.8v", "8V\x01"}}};
     }},
    {"UnknownSuffixSkipped",
     {"-d", "x"},
     with({{"x", T().a6}}),
     2,
     "vornic: x: unknown suffix, skipped (use -c or -o)\n",
     [] {
         return Want{"", {{"x", T().a6}}};
     }},
    {"UnknownSuffixToStdout",
     {"-dc", "x"},
     with({{"x", T().a6}}),
     0,
     "",
     [] {
         return Want{T().a, {{"x", T().a6}}};
     }},
    {"UnknownSuffixToOutput",
     {"-d", "-o", "y", "x"},
     with({{"x", T().a6}}),
     0,
     "",
     [] {
         return Want{"", {{"x", T().a6}, {"y", T().a}}};
     }},
    {"RestoreOverExistingKept",
     {"-d", "a.6v"},
     with({{"a.6v", T().a6}, {"a", "keep"}}),
     1,
     "vornic: a.6v: a already exists (use -f to replace it)\n",
     [] {
         return Want{"", {{"a.6v", T().a6}, {"a", "keep"}}};
     }},
    {"RestoreOverExistingForced",
     {"-df", "a.6v"},
     with({{"a.6v", T().a6}, {"a", "keep"}}),
     0,
     "",
     [] {
         return Want{"", {{"a.6v", T().a6}, {"a", T().a}}};
     }},
    {"RestoreRemovesInput",
     {"-d", "--rm", "a.6v"},
     with({{"a.6v", T().a6}}),
     0,
     "",
     [] {
         return Want{"", {{"a", T().a}}};
     }},
    {"FailedRestoreKeepsInput",
     {"-d", "--rm", "t.6v"},
     with({{"t.6v", truncatedA6()}}),
     1,
     "vornic: t.6v: unexpected end of file\n",
     [] {
         return Want{"", {{"t.6v", truncatedA6()}}};
     }},
    {"TrailingDataWarned",
     {"-d", "a.6v"},
     with({{"a.6v", T().a6 + std::string(10000, 'x')}}),
     2,
     "vornic: a.6v: trailing data ignored\n",
     [] {
         // The extra bytes do not begin with a known magic, so they are taken as trailing data
         // rather than as another compressed file. The restored file is complete and kept, and the
         // status is 2.
         return Want{"", {{"a.6v", T().a6 + std::string(10000, 'x')}, {"a", T().a}}};
     }},
    {"OneTrailingByteWarned",
     {"-d", "a.6v"},
     with({{"a.6v", T().a6 + "x"}}),
     2,
     "vornic: a.6v: trailing data ignored\n",
     [] {
         return Want{"", {{"a.6v", T().a6 + "x"}, {"a", T().a}}};
     }},
    // Compressed files one after another, as cat makes them, restore one after another.
    {"ConcatenatedFilesRestoreWhole",
     {"-d", "--rm", "both.6v"},
     with({{"both.6v", T().a6 + T().b8 + T().a6}}),
     0,
     "",
     [] {
         // The parts are in 6V, 8V and 6V again, so the format has to be chosen anew from each
         // header. The suffix is taken off once, for the whole file.
         return Want{"", {{"both", T().a + T().b + T().a}}};
     }},
    {"ConcatenatedStdinRestoresWhole",
     {"-dc"},
     stdinOf(T().b8 + T().a6),
     0,
     "",
     [] {
         return Want{T().b + T().a, {}};
     }},
    {"ConcatenatedFileTestedToTheEnd",
     {"-t", "both.6v"},
     with({{"both.6v", T().a6 + truncatedA6()}}),
     1,
     "vornic: both.6v: unexpected end of file\n",
     [] {
         // The first part is whole, but the file gets no OK line, since the result is given for
         // the file and not for each part.
         return Want{"", {{"both.6v", T().a6 + truncatedA6()}}};
     }},
    {"RemoveKeepsAnInputWithTrailingData",
     {"-d", "--rm", "a.6v"},
     with({{"a.6v", T().a6 + "junk"}}),
     2,
     "vornic: a.6v: trailing data ignored; the input is kept\n",
     [] {
         return Want{"", {{"a.6v", T().a6 + "junk"}, {"a", T().a}}};
     }},
    {"RemoveKeepsAnInputWithTrailingDataWhenQuiet",
     {"-dq", "--rm", "a.6v"},
     with({{"a.6v", T().a6 + "junk"}}),
     2,
     "",
     [] {
         // -q silences the warning but changes nothing else: the status is still 2 and the input
         // is still kept in spite of --rm.
         return Want{"", {{"a.6v", T().a6 + "junk"}, {"a", T().a}}};
     }},
    {"RemoveKeepsAnInputWithADamagedSecondFile",
     {"-d", "--rm", "both.6v"},
     with({{"both.6v", T().a6 + truncatedA6()}}),
     1,
     "vornic: both.6v: unexpected end of file\n",
     [] {
         // No file named both is left, although its first part could be restored: an output is
         // either complete or absent.
         return Want{"", {{"both.6v", T().a6 + truncatedA6()}}};
     }},
    {"NegativeLengthNamed",
     {"-d", "n.6v"},
     with({{"n.6v", std::string("6V\x01\x00\x00\x80", 6) + "data"}}),
     1,
     "vornic: n.6v: damaged header: it announces a negative length\n",
     [] {
         // The explicit size of 6 is needed because the string holds zero bytes and would
         // otherwise end after the third. The length is stored with its low byte first, so 01 00
         // 00 80 is 0x80000001, which is -2147483647 as a signed 32-bit number.
         return Want{"", {{"n.6v", std::string("6V\x01\x00\x00\x80", 6) + "data"}}};
     }},
    {"RestoreStdin",
     {"-d"},
     stdinOf(T().b8),
     0,
     "",
     [] {
         return Want{T().b, {}};
     }},
    {"RestoreForeignStdin",
     {"-d"},
     stdinOf("hello"),
     1,
     "vornic: stdin: not in a known compressed format\n",
     [] {
         return Want{"", {}};
     }},
    {"RestoreManyToStdoutInOrder",
     {"-dc", "a.6v", "b.8v"},
     packed,
     0,
     "",
     [] {
         return Want{T().a + T().b, {{"a.6v", T().a6}, {"b.8v", T().b8}}};
     }},

    // Testing and listing.
    {"TestReportsEachFile",
     {"-t", "a.6v", "b.8v"},
     packed,
     0,
     "",
     [] {
         return Want{"a.6v: OK\nb.8v: OK\n", {{"a.6v", T().a6}, {"b.8v", T().b8}}};
     }},
    {"TestReportsErrorsInOrder",
     {"-t", "a.6v", "t.6v", "f", "b.8v"},
     with({{"t.6v", truncatedA6()}, {"f", "text"}}, packed),
     1,
     "vornic: t.6v: unexpected end of file\nvornic: f: not in a known compressed format\n",
     [] {
         // Results go to standard output and errors to standard error, each stream in argument
         // order. The files after the damaged one are still tested.
         return Want{"a.6v: OK\nb.8v: OK\n",
                     {{"a.6v", T().a6}, {"b.8v", T().b8}, {"t.6v", truncatedA6()}, {"f", "text"}}};
     }},
    {"TestTakesOnlyCompressedFilesFromATree",
     {"-tr", "d"},
     with({{"d/a.6v", T().a6}, {"d/e/notes", "text"}}),
     0,
     "",
     [] {
         // The text file in the tree is passed over silently, with status 0; the row before, where
         // such a file is named directly, expects an error.
         return Want{"d/a.6v: OK\n", {{"d/a.6v", T().a6}, {"d/e/notes", "text"}}};
     }},
    {"TestQuiet",
     {"-tq", "a.6v"},
     packed,
     0,
     "",
     [] {
         return Want{"", {{"a.6v", T().a6}, {"b.8v", T().b8}}};
     }},
    {"ListTable",
     {"-l", "a.6v", "b.8v"},
     packed,
     0,
     "",
     [] {
         char text[512];
         const auto& t = T();
         // The ratio is compressed over original with one decimal, so 500 of 1000 bytes gives
         // "50.0%". It returns a string, whose c_str() stays valid until the snprintf call using
         // it has ended.
         auto pct = [](std::size_t c, std::size_t o) {
             char p[16];
             std::snprintf(p, sizeof p, "%.1f%%", 100.0 * double(c) / double(o));
             return std::string(p);
         };
         // The total ratio is taken from the summed sizes, not from the mean of the two ratios:
         // 100 of 1000 and 90 of 100 bytes give 190 of 1100, which is 17.3%, not 50.0%.
         std::snprintf(text, sizeof text,
                       "format   compressed     original   ratio  name\n"
                       "6V     %12zu %12zu %7s  a.6v\n"
                       "8V     %12zu %12zu %7s  b.8v\n"
                       "total  %12zu %12zu %7s  (2 files)\n",
                       t.a6.size(), t.a.size(), pct(t.a6.size(), t.a.size()).c_str(), t.b8.size(),
                       t.b.size(), pct(t.b8.size(), t.b.size()).c_str(), t.a6.size() + t.b8.size(),
                       t.a.size() + t.b.size(),
                       pct(t.a6.size() + t.b8.size(), t.a.size() + t.b.size()).c_str());
         return Want{text, {{"a.6v", T().a6}, {"b.8v", T().b8}}};
     }},
    {"ListReadsOnlyHeaders",
     {"-l", "t.6v", "f", "h"},
     with({{"t.6v", truncatedA6()}, {"f", "text"}, {"h", "6V"}}),
     1,
     "vornic: f: not in a known compressed format\nvornic: h: unexpected end of file\n",
     [] {
         char text[256];
         // The damaged t.6v is listed without an error: its compressed size is that of the file
         // and its original size comes from the header. As a single file is left in the table, no
         // total line is expected.
         std::snprintf(text, sizeof text,
                       "format   compressed     original   ratio  name\n"
                       "6V     %12zu %12zu %7s  t.6v\n",
                       truncatedA6().size(), T().a.size(), [] {
                           // The lambda returns a pointer to this buffer, so it is static; an
                           // automatic array would be gone before snprintf reads it.
                           static char p[16];
                           std::snprintf(
                               p, sizeof p, "%.1f%%",
                               100.0 * double(truncatedA6().size()) / double(T().a.size()));
                           return p;
                       }());
         return Want{text, {{"t.6v", truncatedA6()}, {"f", "text"}, {"h", "6V"}}};
     }},

    // Failures of the output.
    {"FileSizeLimitLeavesNoFile",
     {"a"},
     [](Env& e) {
         // The packed form of the sample must be longer than 1000 bytes for the limit to be hit.
         // The command has to report the failed write and end with status 1, leaving neither a
         // partial a.6v nor a temporary file.
         withA(e);
         e.options.fileSizeLimit = 1000;
     },
     1,
     "vornic: a: cannot write a.6v: File too large\n",
     [] {
         return Want{"", {{"a", T().a}}};
     }},
    // A failing standard output gives the same messages whatever -T says: the first file
    // that writes there reports it, and the later ones for it are not run.
    {"FullStdoutReportedOnceOnOneThread",
     {"-dc", "-T1", "a.6v", "t.6v", "b.8v"},
     truncatedWithStdout(StdoutTo::DevFull),
     1,
     "vornic: a.6v: cannot write standard output: No space left on device\n",
     truncatedKept},
    {"FullStdoutReportedOnceOnFourThreads",
     {"-dc", "-T4", "a.6v", "t.6v", "b.8v"},
     truncatedWithStdout(StdoutTo::DevFull),
     1,
     "vornic: a.6v: cannot write standard output: No space left on device\n",
     truncatedKept},
    {"ClosedStdoutBeforeDamageOnOneThread",
     {"-dc", "-T1", "t.6v", "a.6v"},
     truncatedWithStdout(StdoutTo::Closed),
     1,
     "vornic: t.6v: cannot write standard output: Bad file descriptor\n",
     truncatedKept},
    {"ClosedStdoutBeforeDamageOnFourThreads",
     {"-dc", "-T4", "t.6v", "a.6v"},
     truncatedWithStdout(StdoutTo::Closed),
     1,
     "vornic: t.6v: cannot write standard output: Bad file descriptor\n",
     truncatedKept},
    {"FullStdout",
     {"-c", "a"},
     [](Env& e) {
         withA(e);
         e.options.stdoutTo = StdoutTo::DevFull;
     },
     1,
     "vornic: a: cannot write standard output: No space left on device\n",
     [] {
         return Want{"", {{"a", T().a}}};
     }},
};

// Each run of digits and dots as "#".
std::string maskNumbers(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // can have for bytes above 127.
        const bool number = std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.';
        if (!number) {
            out += s[i];
        } else if (out.empty() || out.back() != '#') {
            // One mark stands for the whole run, so values of different length compare equal:
            // "0.02 s" and "1 s" both become "# s". Digits in names are masked too, and "a.6v"
            // turns into "a#v"; the exact file names are checked through the listing instead.
            out += '#';
        }
    }
    return out;
}

// The times of -v lines ("0.02 s,") as "T s,".
std::string maskTimes(const std::string& s) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = s.find(" s,"); at != std::string::npos; at = s.find(" s,", at + 3)) {
        std::size_t from = at;
        // Walks back from the space over digits and dots, but never into text already copied. For
        // "1%), 0.02 s, a.6v" it stops at the first 0, giving "1%), T s, a.6v", so sizes, ratios
        // and names are still compared exactly.
        while (from > copied &&
               (std::isdigit(static_cast<unsigned char>(s[from - 1])) || s[from - 1] == '.'))
            --from;
        out.append(s, copied, from - copied);
        out += 'T';
        // Copying resumes at the space itself, so the " s," stays in the result.
        copied = at;
    }
    out.append(s, copied);
    return out;
}

// The option names in text: "-d" and "--decompress" in "-d, --decompress".
std::set<std::string> optionNames(std::string_view text) {
    std::set<std::string> names;
    auto nameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        // A dash counts as the start of an option only when no letter, digit or dash stands before
        // it. This leaves out the dash inside a word such as "man-page" and the later dashes of a
        // long option.
        if (text[i] != '-' || (i > 0 && nameChar(text[i - 1]))) continue;
        std::size_t j = i + 1;
        if (text[j] == '-') ++j;
        // A dash or double dash on its own, as for standard input or the end of options, is not an
        // option name.
        if (j >= text.size() || !std::isalnum(static_cast<unsigned char>(text[j]))) continue;
        while (j < text.size() && nameChar(text[j]))
            ++j;
        names.emplace(text.substr(i, j - i));
        // Continues at the character that ended the name, which the loop then steps over. It
        // cannot be a dash, since dashes belong to names, so no option is missed.
        i = j;
    }
    return names;
}

class Command : public testing::TestWithParam<Case> {};

// Runs one row: an empty folder, the setup, the command, then the comparison of status, messages,
// output and files. Apart from the skip, the checks do not end the test, so one run shows each
// difference and the folder is removed at the end.
TEST_P(Command, Behaves) {
    const Case& c = GetParam();
    Env env{test::freshDir("command", c.name), {}};
    env.options.workDir = env.dir;
    // This has to come after the working directory is set and before the child starts, because it
    // may also change the options.
    c.setup(env);
    const ChildResult r = runChild(VORNIC_PATH, c.args, env.options);
    if (!r.skipReason.empty()) GTEST_SKIP() << r.skipReason;
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.errNumbersFree) {
        EXPECT_EQ(maskNumbers(r.err), maskNumbers(c.err));
    } else {
        EXPECT_EQ(r.err, c.err);
    }
    const Want w = c.want();
    EXPECT_EQ(r.out.size(), w.out.size());
    // Comparing inside EXPECT_TRUE keeps GoogleTest from printing whole binary contents on a
    // mismatch. The separate check of the sizes still gives useful numbers.
    EXPECT_TRUE(r.out == w.out) << "standard output differs";
    const Listing l = listing(env.dir);
    EXPECT_EQ(l.size(), w.files.size());
    // This loop finds missing and changed files, the next one files that should not be there. Both
    // are needed to make the listing exact, and they name the file at fault where comparing the
    // maps would not.
    for (const auto& [name, bytes] : w.files) {
        const auto it = l.find(name);
        if (it == l.end()) {
            ADD_FAILURE() << name << " is missing";
        } else {
            EXPECT_TRUE(it->second == bytes) << name << " differs";
        }
    }
    for (const auto& [name, bytes] : l) {
        if (!w.files.contains(name)) ADD_FAILURE() << "unexpected file " << name;
    }
    fs::remove_all(env.dir);
}

INSTANTIATE_TEST_SUITE_P(Table, Command, testing::ValuesIn(CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// The exit status is that of the script, so for a pipeline it is that of its last command. A
// failure further to the left shows only through the data that reaches the end.
ChildResult sh(const fs::path& dir, const std::string& script) {
    ChildOptions o;
    o.workDir = dir;
    return runChild("/bin/sh", {"-c", script}, o);
}

TEST(Pipelines, StdinThroughBothWaysGivesTheInputBack) {
    const fs::path d = test::freshDir("command", "pipelines");
    test::writeText(d / "a", texts().a);
    const std::string v = VORNIC_PATH;
    // The path of the command is inserted without quotes, so it must not contain spaces or
    // characters special to the shell. Each script ends in a command whose status is the verdict:
    // cmp, the -t run, or grep looking for the name that -l gives to standard input.
    for (const std::string& script :
         {"cat a | " + v + " | " + v + " -d | cmp - a",
          "cat a | " + v + " -8 | " + v + " -dc | cmp - a",
          "cat a | " + v + " --smallest - | " + v + " -d - | cmp - a", v + " -c a | " + v + " -t",
          v + " -c a | " + v + " -l | grep -q ' stdin$'"}) {
        const ChildResult r = sh(d, script);
        EXPECT_EQ(r.exitCode, 0) << script << "\n" << r.out << r.err;
    }
    fs::remove_all(d);
}

TEST(Metadata, OutputsTakeTheInputsModeAndTimes) {
    const fs::path d = test::freshDir("command", "metadata");
    test::writeText(d / "a", texts().a);
    ::chmod((d / "a").c_str(), 0640);
    // The first entry is the access time and the second the modification time, the one checked
    // below. They are set after the content is written, since writing would update them; the
    // nanoseconds show that the time is not cut to whole seconds.
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (d / "a").c_str(), times, 0), 0);
    ChildOptions o;
    o.workDir = d;
    ASSERT_EQ(runChild(VORNIC_PATH, {"--rm", "a"}, o).exitCode, 0);
    // The first pass checks a.6v and then restores it, the second checks the restored a. Because
    // of --rm the original a is already gone, so the second pass cannot be looking at the old
    // file. The attributes thus survive both directions.
    for (const char* step : {"a.6v", "a"}) {
        struct stat st {};
        ASSERT_EQ(::stat((d / step).c_str(), &st), 0) << step;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << step;
        EXPECT_EQ(st.st_mtim.tv_sec, 1234567890) << step;
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789) << step;
        if (std::string(step) == "a.6v") {
            ASSERT_EQ(runChild(VORNIC_PATH, {"-d", "--rm", "a.6v"}, o).exitCode, 0);
        }
    }
    EXPECT_EQ(test::readText(d / "a"), texts().a);
    // Standard input has no metadata: the file gets the mode of a new file.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    o.stdinData = texts().a;
    ASSERT_EQ(runChild(VORNIC_PATH, {"-o", "s.6v"}, o).exitCode, 0);
    struct stat st {};
    ASSERT_EQ(::stat((d / "s.6v").c_str(), &st), 0);
    // The umask can only be read by setting it, which is why it was changed and put back above.
    // With the usual mask 022 the expected mode is 0644.
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    fs::remove_all(d);
}

// As a user of groups OWN (primary) and MEMBER, compressing files of various groups: a group
// the user is in stays; another becomes the user's own, and then the group and others lose
// their access rather than pass it to that group. Set-id and sticky bits never pass.
TEST(Metadata, GroupKeptWhereAllowedElseItsAccessDropped) {
    constexpr uid_t USER = 43210;
    constexpr gid_t OWN = 43211, MEMBER = 43212, OTHER = 43213;
    struct Row {
        const char* name;
        gid_t group;
        mode_t mode;
        gid_t wantGroup;
        mode_t wantMode;
    };
    // In "other-open" the mode 0644 becomes 0600, not 0604: when the group cannot be kept, others
    // lose their access along with it. In "own-setid" 06755 becomes 0755, so the set-id bits go
    // even though owner and group stay the same.
    const Row rows[] = {
        {"member", MEMBER, 0640, MEMBER, 0640},         {"other", OTHER, 0640, OWN, 0600},
        {"other-open", OTHER, 0644, OWN, 0600},         {"own-setid", OWN, 06755, OWN, 0755},
        {"member-sticky", MEMBER, 01664, MEMBER, 0664},
    };
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the command as a user of two groups";
    const fs::path d = test::freshDir("command", "groups");
    // The command runs as USER, who must be able to create the outputs in this folder, while the
    // test itself runs as root.
    ASSERT_EQ(::chown(d.c_str(), USER, OWN), 0);
    std::vector<std::string> args;
    for (const Row& row : rows) {
        writeText(d / row.name, texts().a);
        // The owner is changed before the mode, because chown may clear set-id bits and the row
        // with 06755 would then no longer test them.
        ASSERT_EQ(::chown((d / row.name).c_str(), USER, row.group), 0);
        ASSERT_EQ(::chmod((d / row.name).c_str(), row.mode), 0);
        args.push_back(row.name);
    }
    ChildOptions o;
    o.workDir = d;
    o.runAs = Identity{USER, OWN, {OWN, MEMBER}};
    const ChildResult r = runChild(VORNIC_PATH, args, o);
    if (!r.skipReason.empty()) GTEST_SKIP() << r.skipReason;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const Row& row : rows) {
        struct stat st {};
        ASSERT_EQ(::stat((d / (std::string(row.name) + ".6v")).c_str(), &st), 0) << row.name;
        EXPECT_EQ(st.st_uid, USER) << row.name;
        EXPECT_EQ(st.st_gid, row.wantGroup) << row.name;
        EXPECT_EQ(st.st_mode & 07777, row.wantMode) << row.name;
    }
    fs::remove_all(d);
}

// A device or FIFO named as an output is written into, never replaced; one named as an input
// is never removed. Devices need root, and get a file system of their own in a private mount
// namespace, so that nothing outside the test folder can be touched.
TEST(SpecialFiles, WrittenIntoNeverReplacedOrRemoved) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a device node";
    const fs::path d = test::freshDir("command", "special-files");
    writeText(d / "a", texts().a);
    writeText(d / "a.6v", texts().a6);
    fs::create_directory(d / "dev");
    const std::string v = VORNIC_PATH;
    // Status 99 marks a failed preparation, as opposed to a failed test. After each run, node
    // prints its status and the type of both special files, so a replaced one shows at once.
    // Opening a FIFO for writing waits for a reader, hence the cat in the background; timeout
    // keeps it from hanging, and wait lets it finish before cmp reads its copy.
    const std::string script =
        "mount -t tmpfs vornic-test dev && mknod dev/null c 1 3 && mkfifo dev/fifo || exit 99\n"
        "node() { echo \"$1 $(stat -c %F dev/null) $(stat -c %F dev/fifo)\"; }\n" +
        v + " -f -o dev/null a; node $?\n" +  //
        v + " -d -f -o dev/null a.6v; node $?\n" + v + " -f --rm -o dev/null a 2>&1; node $?\n" +
        v + " -f --rm dev/null 2>&1; node $?\n" + "timeout 10 cat dev/fifo > got & " + v +
        " -o dev/fifo a; node $?; wait\n" + "cmp got a.6v && echo same\n" + "ls a dev\n";
    // The script is wrapped in single quotes, so it must not contain one itself; its $ expressions
    // are then expanded by the inner shell. The mount disappears with the namespace, leaving an
    // empty dev folder to remove.
    const ChildResult r = sh(d, "unshare -m sh -c '" + script + "'");
    if (r.exitCode == 99 || r.err.find("unshare") != std::string::npos)
        GTEST_SKIP() << "cannot mount a file system in a private namespace: " << r.err;
    const std::string nodes = " character special file fifo\n";
    // The five runs give 0, 0, 2, 2 and 0. The two with --rm print their messages into standard
    // output through 2>&1, so their place in the order is checked as well. The file null.6v comes
    // from the run that reads dev/null as an input.
    EXPECT_EQ(r.out, "0" + nodes + "0" + nodes +
                         "vornic: a: the output dev/null is not a regular file; the input is "
                         "kept\n2" +
                         nodes + "vornic: dev/null: is not a regular file; not removed\n2" + nodes +
                         "0" + nodes + "same\na\n\ndev:\nfifo\nnull\nnull.6v\n");
    EXPECT_EQ(r.err, "");
    fs::remove_all(d);
}

// Many files with failures and warnings among them: every thread count gives the same files
// and the same messages in the same order.
TEST(Threads, AnyCountGivesTheSameFilesAndMessageOrder) {
    const auto& t = texts();
    std::map<std::string, std::string> inputs;
    for (int i = 0; i < 24; ++i) {
        // The offsets differ so that the files do, and the remainder keeps them inside a; b is
        // longer, so they are valid there too. For i = 5 the file f105 is a from offset 985 (if
        // the sample is longer than that) followed by 250 letters z.
        const std::size_t from = static_cast<std::size_t>(i * 197) % t.a.size();
        inputs[std::string(1, 'f').append(std::to_string(100 + i))] =
            (i % 3 == 0 ? t.b : t.a).substr(from) +
            std::string(static_cast<std::size_t>(i) * 50, 'z');
    }
    inputs["x.6v"] = "skipped";
    std::vector<std::string> args{"-v"};
    for (const auto& [name, bytes] : inputs) {
        args.push_back(name);
        // The missing name is placed between f105 and f106, so that its error has to appear
        // between their lines. The name x.6v sorts after the f names, which makes its warning the
        // last line.
        if (name == "f105") args.push_back("missing");
    }
    std::vector<std::string> stderrs;
    std::vector<Listing> results;
    for (const char* threads : {"-T1", "-T4", "-T0"}) {
        const fs::path d = test::freshDir("command", std::string("threads") + threads);
        for (const auto& [name, bytes] : inputs)
            test::writeText(d / name, bytes);
        ChildOptions o;
        o.workDir = d;
        std::vector<std::string> a = args;
        a.insert(a.begin(), threads);
        const ChildResult r = runChild(VORNIC_PATH, a, o);
        // The run has both an error and a skipped file, and the error decides the status.
        EXPECT_EQ(r.exitCode, 1) << r.err;
        // The times differ from run to run.
        stderrs.push_back(maskTimes(r.err));
        results.push_back(listing(d));
        fs::remove_all(d);
    }
    // Each of the 24 text files gains a packed one and x.6v gains none: 25 inputs give 49 files,
    // or 2 * 25 - 1. Without this check three equally incomplete results would pass the
    // comparisons below.
    EXPECT_EQ(results[0].size(), 2 * inputs.size() - 1);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
    EXPECT_EQ(stderrs[0], stderrs[1]);
    EXPECT_EQ(stderrs[0], stderrs[2]);
    EXPECT_NE(stderrs[0].find("f105.6v\nvornic: missing: No such file or directory\nf106: "),
              std::string::npos)
        << stderrs[0];
    EXPECT_TRUE(stderrs[0].ends_with("vornic: x.6v: already has a format suffix, skipped\n"));
}

// Large files compressed while threads are to spare take the encoder's second stage: the files,
// and standard output written from the second thread, are those of one thread.
TEST(Threads, SecondStageGivesTheSameFiles) {
    const fs::path d = test::freshDir("command", "second-stage");
    const test::Bytes big = test::wordText(4, 600000);
    test::writeFile(d / "big", big);
    test::writeFile(d / "other", test::madeInput("runs-in-text", 300000, 2));
    ChildOptions o;
    o.workDir = d;
    for (const char* format : {"-6", "-8"}) {
        std::vector<std::string> outs;
        for (const char* threads : {"-T1", "-T0", "-T2", "-T5"}) {
            const ChildResult r = runChild(VORNIC_PATH, {format, threads, "-c", "big"}, o);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            outs.push_back(r.out);
            // The outputs of the previous thread count are still in the folder, so -f is needed to
            // replace them.
            const ChildResult f = runChild(VORNIC_PATH, {format, threads, "-f", "big", "other"}, o);
            EXPECT_EQ(f.exitCode, 0) << f.err;
            // format + 1 skips the dash, so "-6" gives the suffix ".6v".
            const std::string suffix = std::string(".") + (format + 1) + "v";
            outs.push_back(test::readText(d / ("big" + suffix)) +
                           test::readText(d / ("other" + suffix)));
        }
        // Each thread count adds two entries, the standard output at an even index and the joined
        // files at an odd one. Entries 0 and 1 come from -T1, so i % 2 picks the matching result
        // of one thread.
        for (std::size_t i = 2; i < outs.size(); ++i)
            EXPECT_TRUE(outs[i] == outs[i % 2]) << format << " run " << i;
    }
    fs::remove_all(d);
}

// A damaged file among others restored to standard output: what it gives is the same whether
// it is written as it is made (-T1) or held until its turn.
TEST(Threads, RestoreToStdoutIsTheSameWithADamagedFileAmongOthers) {
    const fs::path d = test::freshDir("command", "threads-stdout");
    test::writeText(d / "a.6v", texts().a6);
    test::writeText(d / "t.6v", texts().a6.substr(0, texts().a6.size() / 2));
    test::writeText(d / "b.8v", texts().b8);
    ChildOptions o;
    o.workDir = d;
    const ChildResult one = runChild(VORNIC_PATH, {"-dc", "-T1", "a.6v", "t.6v", "b.8v"}, o);
    const ChildResult many = runChild(VORNIC_PATH, {"-dc", "-T3", "a.6v", "t.6v", "b.8v"}, o);
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_EQ(many.exitCode, 1);
    EXPECT_EQ(one.err, "vornic: t.6v: unexpected end of file\n");
    EXPECT_EQ(many.err, one.err);
    EXPECT_TRUE(one.out.starts_with(texts().a) && one.out.ends_with(texts().b));
    // The output is longer than a and b together, so what could be restored of the damaged file
    // before its end is written between them rather than held back. The next check wants the same
    // part with three threads.
    EXPECT_GT(one.out.size(), texts().a.size() + texts().b.size());
    EXPECT_TRUE(many.out == one.out);
    fs::remove_all(d);
}

// Files restored to standard output are held for their turn in memory, within a bound, never
// in the temporary folder: three of 70 MiB each (more than the bound) arrive whole and in
// order with TMPDIR unusable.
TEST(Threads, LargeFilesToStdoutNeedNoTemporaryFolder) {
    const fs::path d = test::freshDir("command", "large-to-stdout");
    const std::string zeros = pack(Format::V8, std::string(std::size_t{70} << 20, '\0'));
    // Each file is 70 MiB of zero bytes followed by its own name as a second compressed part. Once
    // tr has deleted the zeros, the names show in which order the files arrived and that each was
    // read to its end.
    for (const std::string name : {"one", "two", "six"})
        writeText(d / (name + ".8v"), zeros + pack(Format::V6, name));
    // The status of the pipeline would be that of tr, so the script prints that of the command to
    // standard error, where it is checked together with the absence of other messages.
    const ChildResult r =
        sh(d, "{ TMPDIR=./missing " + std::string(VORNIC_PATH) +
                  " -dc -T3 one.8v two.8v six.8v; echo \"exit $?\" >&2; } | tr -d '\\000'");
    EXPECT_EQ(r.err, "exit 0\n");
    EXPECT_EQ(r.out, "onetwosix");
    fs::remove_all(d);
}

// A file is read in blocks of 64 KiB. Files one after another, the last one's header starting
// one to five bytes before a block ends: it is whole only after the next read, and with a cut
// header the file cut is the last.
TEST(Restore, HeaderAcrossTheEndOfARead) {
    const fs::path d = test::freshDir("command", "header-across-reads");
    const std::string empty = pack(Format::V6, "");  // the header alone
    ASSERT_EQ(empty.size(), VORNIC_HEADER_SIZE);
    ChildOptions o;
    o.workDir = d;
    // With before = 2 the first two bytes of the last header end one block and the other four
    // begin the next. The values 1 to 5 cover each way to split a header of six bytes.
    for (std::size_t before = 1; before < VORNIC_HEADER_SIZE; ++before) {
        SCOPED_TRACE(before);
        // Whole files first, then headers of empty ones up to where the last file starts.
        const std::size_t start = (std::size_t{1} << 16) - before;
        std::string packed, restored;
        // Adds whole files until the gap up to start is a multiple of the header size. For before
        // = 4 the gap is 65532, already divisible by 6, so none is added. The samples must be
        // short enough for packed not to pass start.
        for (std::size_t n = 0; (start - packed.size()) % empty.size() != 0; ++n) {
            // The remainders repeat after six pairs of files, so if twelve files have not produced
            // a fitting gap, more would not either.
            ASSERT_LT(n, 2 * empty.size()) << "no whole files end where the empty ones can";
            packed += n % 2 == 0 ? texts().a6 : texts().b8;
            restored += n % 2 == 0 ? texts().a : texts().b;
        }
        while (packed.size() < start)
            packed += empty;
        // The last file begins exactly at start. The empty files before it add nothing to the
        // output, so the expected text is restored followed by b.
        writeText(d / "f.8v", packed + texts().b8);
        const ChildResult whole = runChild(VORNIC_PATH, {"-dc", "f.8v"}, o);
        EXPECT_EQ(whole.exitCode, 0) << whole.err;
        EXPECT_TRUE(whole.out == restored + texts().b);
        // One byte of the header is missing. This must count as a cut file with status 1, not as
        // trailing data with status 2. For before = 5 the file ends exactly with the block, so the
        // end is known only after one more read.
        writeText(d / "f.8v", packed + texts().b8.substr(0, VORNIC_HEADER_SIZE - 1));
        const ChildResult cut = runChild(VORNIC_PATH, {"-t", "f.8v"}, o);
        EXPECT_EQ(cut.exitCode, 1);
        EXPECT_EQ(cut.err, "vornic: f.8v: unexpected end of file\n");
    }
    fs::remove_all(d);
}

// Every option of --help is in the man page, and every option of the man page in --help.
TEST(Documentation, HelpAndManPageNameTheSameOptions) {
    ChildOptions o;
    // Printing the help makes no files, so no folder of its own is needed.
    o.workDir = fs::temp_directory_path();
    const ChildResult r = runChild(VORNIC_PATH, {"--help"}, o);
    ASSERT_EQ(r.exitCode, 0);
    const std::string man = test::readText(fs::path(VORNIC_SOURCE_DIR) / "docs/man/vornic.1.scd");
    ASSERT_FALSE(man.empty());
    // The lines that define options: in the help "  -o, --output=FILE   text" (up to the
    // gap before the text), in the man page "*-o* _FILE_, *--output*=_FILE_".
    std::set<std::string> help, page;
    std::istringstream helpLines(r.out), pageLines(man);
    for (std::string line; std::getline(helpLines, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == 0 || start == std::string::npos || line[start] != '-') continue;
        // For "  -o, --output=FILE   text" the part taken is "-o, --output=FILE", which gives -o
        // and --output. Cutting at the gap keeps options mentioned in the description out. On a
        // line without a gap the length is too large and substr stops at the end.
        help.merge(optionNames(line.substr(start, line.find("  ", start) - start)));
    }
    for (std::string line; std::getline(pageLines, line);) {
        if (line.starts_with("*-")) page.merge(optionNames(line));
    }
    // Guards the comparison below: if the layout of both texts changed and no line matched, two
    // empty sets would be equal.
    EXPECT_GE(help.size(), 20u);
    EXPECT_EQ(help, page);
}

}  // namespace
}  // namespace vornic::cli
