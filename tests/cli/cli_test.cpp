// The command line of both programs, run as built: for each case the arguments, the files
// made beforehand, the exact standard output and standard error, the exit code, and the state
// of the output file afterwards. Every other file of the directory must be left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/test_support.h"

namespace vornic::cli {
namespace {

namespace fs = std::filesystem;
using namespace vornic::test;

struct Program {
    const char* name;
    const char* path;
    std::string magic;
    std::string otherMagic;  // the other program's
};

const Program PROGRAMS[] = {
    {"vornic6", VORNIC6_PATH, "6V", "8V"},
    {"vornic8", VORNIC8_PATH, "8V", "6V"},
};

void PrintTo(const Program& p, std::ostream* os) {
    *os << p.name;
}

const std::string USAGE = "Usage: vornic e|d infile outfile\n";

// The codes of the I/O failure report, as docs/errors.md lists them.
enum Code : unsigned {
    CREATE_OUTPUT = 0x00010001,
    WRITE_HEADER = 0x00010002,
    READ_HEADER = 0x00010003,
    WRITE_MESSAGE = 0x00010007,
    SAME_FILE = 0x00010008,
    ALLOCATE_MODEL = 0x0001000D,
    READ_BLOCK = 0x00020001,
    WRITE_BLOCK = 0x00020002,
    SET_UP = 0x00030001,
    COMPRESS = 0x00030002,
    RESTORE = 0x00030003,
};

std::string report(int number, Code site, Code stage) {
    char text[128];
    std::snprintf(text, sizeof text, "Runtime error %d at $%08X\n  $%08X\n  $%08X\n\n", number,
                  site, site, stage);
    return text;
}

const std::string& sample() {
    static const std::string text =
        test::readText(fs::path(VORNIC_SAMPLES_DIR) / "harbour-notes.txt");
    return text;
}

std::string header(const std::string& magic, std::uint32_t length) {
    std::string h = magic;
    for (int i = 0; i < 4; ++i)
        h += static_cast<char>(length >> (8 * i) & 0xFF);
    return h;
}

// One case's directory and the program under test. The case's setup makes files here, sets
// the child's options and, where the output is compared, the bytes it must hold.
struct Env {
    const Program& program;
    fs::path work;
    ChildOptions options;
    std::string expected;               // what Output::Equals and the like compare with
    std::optional<fs::perms> outPerms;  // the output's permission bits, checked when set
    int heldLock = -1;                  // a descriptor the test holds a lock through

    void file(const std::string& name, const std::string& bytes) const {
        test::writeText(work / name, bytes);
    }
    void sampleAs(const std::string& name) const { file(name, sample()); }
    // The sample compressed by the program itself.
    std::string packedSample() const {
        const fs::path src = work / ".sample", dst = work / ".packed";
        test::writeText(src, sample());
        ChildOptions plain;
        plain.workDir = work;
        const ChildResult r = runChild(program.path, {"e", src, dst}, plain);
        EXPECT_EQ(r.exitCode, 0) << "compressing the sample failed: " << r.out << r.err;
        std::string packed = test::readText(dst);
        fs::remove(src);
        fs::remove(dst);
        return packed;
    }
    // Lets user nobody work in the directory, for the cases that drop root.
    void openToAll() const {
        fs::permissions(work.parent_path(), fs::perms(0755));
        fs::permissions(work, fs::perms(0777));
    }
};

enum class Output {
    Absent,
    Empty,
    Unchanged,
    Equals,
    StartsWith,
    PrefixOfExpected,  // a non-empty proper prefix of the expected bytes
    Device,            // still the character device it was
    NotChecked,
};

struct CliCase {
    const char* name;
    std::vector<std::string> args;
    std::function<void(Env&)> setup;
    std::string out;  // exact standard output
    std::string err;  // exact standard error
    int exitCode;
    Output output;
    std::string outName = "out";
};

void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

// Names over 255 characters: one too long for a single component, and a longer path of
// shorter components that is valid; cut at 255 it would name another file.
const std::string LONG_NAME(300, 'n');
const std::string DEEP_PATH = [] {
    std::string p;
    for (char c = 'a'; c < 'f'; ++c)
        p += std::string(58, c) + "/";
    return p + "output";
}();

void nothing(Env&) {}
// The output exists, and another run holds its lock for as long as this one runs.
void outputLockedByAnotherRun(Env& e) {
    e.sampleAs("in");
    e.file("out", "another run writes this");
    e.heldLock = ::open((e.work / "out").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(e.heldLock, LOCK_EX), 0);
}
void sampleIn(Env& e) {
    e.sampleAs("in");
}
void sampleInKeepOut(Env& e) {
    e.sampleAs("in");
    e.file("out", "keep");
}
// An input file made from the program under test.
std::function<void(Env&)> restoreInput(std::function<std::string(const Program&)> bytes) {
    return [bytes](Env& e) { e.file("in", bytes(e.program)); };
}
// The same with an existing output file.
std::function<void(Env&)> keepOutputWith(std::function<std::string(const Program&)> bytes) {
    return [bytes](Env& e) {
        e.file("in", bytes(e.program));
        e.file("out", "keep");
    };
}

// The sample cut inside its compressed data, with an output file that must not be emptied.
void cutArchiveIn(Env& e) {
    e.file("in", e.packedSample().substr(0, 1500));
    e.expected = sample();
}

// The lowest address-space limit, to 4 KiB, under which the program exits 0 with `args`; 0
// when no limit can be set.
rlim_t lowestWorkingLimit(const Env& e, const std::vector<std::string>& args) {
    ChildOptions o;
    o.workDir = e.work;
    rlim_t works = rlim_t{1} << 30, fails = 0;
    o.addressSpaceLimit = works;
    if (runChild(e.program.path, args, o).exitCode != 0) return 0;
    while (works - fails > 4096) {
        const rlim_t mid = (fails + works) / 2 / 4096 * 4096;
        o.addressSpaceLimit = mid;
        (runChild(e.program.path, args, o).exitCode == 0 ? works : fails) = mid;
    }
    return works;
}

// An address-space limit under which the program starts (it prints the usage line) but its
// mode cannot have the model memory: `percent` of the way from the first to the second. The
// output exists and must stay as it is.
std::function<void(Env&)> shortOfModelMemory(std::string mode, rlim_t percent) {
    return [mode, percent](Env& e) {
        e.file("in", mode == "e" ? sample() : e.packedSample());
        const rlim_t start = lowestWorkingLimit(e, {});
        const rlim_t run = lowestWorkingLimit(e, {mode, "in", "probe"});
        fs::remove(e.work / "probe");
        e.file("out", "keep");
        // The sanitizers reserve terabytes of shadow memory at start, beyond any such limit.
        if (start == 0) GTEST_SKIP() << "the program does not start under an address-space limit";
        ASSERT_GT(run, start + 65536) << "the model memory is too small to miss";
        e.options.addressSpaceLimit = start + (run - start) * percent / 100 / 4096 * 4096;
    };
}

const std::string NOT_FOUND = "File not found\n";
const std::string NOT_REGULAR = "Input is not a regular file\n";
const std::string INVALID = "Invalid format\n";
const std::string DISK_ERROR = "Disk error\n";
const std::string CHANGED = "Input file changed while it was read\n";
const std::string UNEXPECTED_END = "Unexpected end of file\n";

const CliCase CASES[] = {
    // Argument count and mode.
    {"NoArguments", {}, nothing, USAGE, "", 0, Output::Absent},
    // Only the bare program name asks for the usage line; a missing or extra argument (an
    // empty variable in a script) is a failed command.
    {"OneArgument", {"e"}, nothing, USAGE, "", 1, Output::Absent},
    {"TwoArguments", {"e", "in"}, sampleIn, USAGE, "", 1, Output::Absent},
    {"FourArguments", {"e", "in", "out", "extra"}, sampleIn, USAGE, "", 1, Output::Absent},
    {"ModeX", {"x", "in", "out"}, sampleInKeepOut, USAGE, "", 1, Output::Unchanged},
    {"SecondWriterRefused",
     {"e", "in", "out"},
     outputLockedByAnotherRun,
     "Output file is in use by another run\n",
     "",
     1,
     Output::Unchanged},
    {"ModeUpperCaseE", {"E", "in", "out"}, sampleInKeepOut, USAGE, "", 1, Output::Unchanged},
    {"ModeWord", {"encode", "in", "out"}, sampleInKeepOut, USAGE, "", 1, Output::Unchanged},
    {"ModeWithSpace", {"e ", "in", "out"}, sampleInKeepOut, USAGE, "", 1, Output::Unchanged},
    {"ModeEmpty", {"", "in", "out"}, sampleInKeepOut, USAGE, "", 1, Output::Unchanged},
    {"UsageToFullDevice",
     {},
     [](Env& e) { e.options.stdoutTo = StdoutTo::DevFull; },
     "",
     report(101, WRITE_MESSAGE, SET_UP),
     101,
     Output::Absent},

    // The input.
    {"MissingInput", {"e", "in", "out"}, nothing, NOT_FOUND, "", 1, Output::Absent},
    {"DirectoryInput",
     {"d", "in", "out"},
     [](Env& e) { fs::create_directory(e.work / "in"); },
     NOT_FOUND,
     "",
     1,
     Output::Absent},
    {"MissingInputAndOutputDirectory",
     {"e", "in", "nodir/out"},
     nothing,
     NOT_FOUND,
     "",
     1,
     Output::Absent,
     "nodir/out"},
    {"UnreadableInput",
     {"e", "in", "out"},
     [](Env& e) {
         e.sampleAs("in");
         fs::permissions(e.work / "in", fs::perms::none);
         e.openToAll();
         e.options.unprivileged = true;
     },
     NOT_FOUND,
     "",
     1,
     Output::Absent},
    {"ReadOnlyInputIsRead",
     {"d", "in", "out"},
     [](Env& e) {
         e.file("in", header(e.program.otherMagic, 0));
         fs::permissions(e.work / "in", fs::perms(0444));
         e.openToAll();
         e.options.unprivileged = true;
     },
     INVALID,
     "",
     1,
     Output::Absent},
    {"ReadOnlyInputCompresses",
     {"e", "in", "out"},
     [](Env& e) {
         e.sampleAs("in");
         fs::permissions(e.work / "in", fs::perms(0444));
         e.openToAll();
         e.options.unprivileged = true;
         e.expected = header(e.program.magic, static_cast<std::uint32_t>(sample().size()));
         e.outPerms = fs::perms(0444);
     },
     "",
     "",
     0,
     Output::StartsWith},
    {"FifoInput",
     {"e", "in", "out"},
     [](Env& e) { ASSERT_EQ(::mkfifo((e.work / "in").c_str(), 0644), 0); },
     NOT_REGULAR,
     "",
     1,
     Output::Absent},
    {"PipeInput",
     {"e", "/dev/stdin", "out"},
     [](Env& e) { e.options.stdinData = sample(); },
     NOT_REGULAR,
     "",
     1,
     Output::Absent},
    {"CharacterDeviceInput",
     {"e", "/dev/zero", "out"},
     nothing,
     NOT_REGULAR,
     "",
     1,
     Output::Absent},
    {"InputOf2GiB",
     {"e", "in", "out"},
     [](Env& e) {
         e.file("in", "");
         fs::resize_file(e.work / "in", std::uintmax_t{1} << 31);  // sparse
     },
     "File too large\n",
     "",
     1,
     Output::Absent},
    {"KernelFileWithoutSize",
     {"e", "/proc/version", "out"},
     nothing,
     CHANGED,
     "",
     1,
     Output::Absent},
    {"PipeInputRestores",
     {"d", "/dev/stdin", "out"},
     [](Env& e) {
         e.options.stdinData = e.packedSample();
         e.expected = sample();
         e.outPerms = fs::perms(0644);  // a pipe's mode is not a file's: 0666 under the umask
     },
     "",
     "",
     0,
     Output::Equals},
    {"PipeInputWithOtherMagic",
     {"d", "/dev/stdin", "out"},
     [](Env& e) { e.options.stdinData = header(e.program.otherMagic, 5) + "xyzzy"; },
     INVALID,
     "",
     1,
     Output::Absent},

    // The output.
    {"OutputInMissingDirectory",
     {"e", "in", "nodir/out"},
     sampleIn,
     "",
     report(3, CREATE_OUTPUT, SET_UP),
     3,
     Output::Absent,
     "nodir/out"},
    {"OutputIsADirectory",
     {"e", "in", "out"},
     [](Env& e) {
         e.sampleAs("in");
         fs::create_directory(e.work / "out");
     },
     "",
     report(5, CREATE_OUTPUT, SET_UP),
     5,
     Output::NotChecked},
    {"OutputWithoutWritePermission",
     {"e", "in", "out"},
     [](Env& e) {
         sampleInKeepOut(e);
         fs::permissions(e.work / "out", fs::perms(0444));
         e.openToAll();
         e.options.unprivileged = true;
     },
     "",
     report(5, CREATE_OUTPUT, SET_UP),
     5,
     Output::Unchanged},
    {"OutputNameOf300Characters",
     {"e", "in", LONG_NAME},
     sampleIn,
     "",
     report(3, CREATE_OUTPUT, SET_UP),
     3,
     Output::Absent,
     LONG_NAME},
    {"OutputPathOf300Characters",
     {"d", "in", DEEP_PATH},
     [](Env& e) {
         e.file("in", e.packedSample());
         fs::create_directories((e.work / DEEP_PATH).parent_path());
         e.expected = sample();
     },
     "",
     "",
     0,
     Output::Equals,
     DEEP_PATH},
    {"OutputOnReadOnlyFileSystem",
     {"e", "in", "ro/out"},
     [](Env& e) {
         e.sampleAs("in");
         fs::create_directory(e.work / "ro");
         e.options.readOnlyMount = e.work / "ro";
     },
     "",
     report(150, CREATE_OUTPUT, SET_UP),
     150,
     Output::Absent,
     "ro/out"},
    {"OutputToFullDevice",
     {"e", "in", "/dev/full"},
     sampleIn,
     "",
     report(101, WRITE_HEADER, COMPRESS),
     101,
     Output::Device,
     "/dev/full"},
    {"RestoreToFullDevice",
     {"d", "in", "/dev/full"},
     [](Env& e) { e.file("in", e.packedSample()); },
     "",
     report(101, WRITE_BLOCK, RESTORE),
     101,
     Output::Device,
     "/dev/full"},

    // Output and input are one file.
    {"SamePath",
     {"e", "in", "in"},
     sampleIn,
     "",
     report(5, SAME_FILE, SET_UP),
     5,
     Output::Unchanged,
     "in"},
    {"SamePathInRestore",
     {"d", "in", "in"},
     sampleIn,
     "",
     report(5, SAME_FILE, SET_UP),
     5,
     Output::Unchanged,
     "in"},
    {"HardLink",
     {"e", "in", "hard"},
     [](Env& e) {
         e.sampleAs("in");
         fs::create_hard_link(e.work / "in", e.work / "hard");
     },
     "",
     report(5, SAME_FILE, SET_UP),
     5,
     Output::Unchanged,
     "hard"},
    {"SymbolicLink",
     {"e", "in", "sym"},
     [](Env& e) {
         e.sampleAs("in");
         fs::create_symlink("in", e.work / "sym");
     },
     "",
     report(5, SAME_FILE, SET_UP),
     5,
     Output::Unchanged,
     "sym"},

    // The container header in mode d, judged before the output is touched: an existing output
    // (perhaps the real archive, the arguments swapped) stays as it was.
    {"EmptyCompressedFile",
     {"d", "in", "out"},
     keepOutputWith([](const Program&) { return ""; }),
     "",
     report(100, READ_HEADER, RESTORE),
     100,
     Output::Unchanged},
    {"OneByteCompressedFile",
     {"d", "in", "out"},
     keepOutputWith([](const Program& p) { return p.magic.substr(0, 1); }),
     "",
     report(100, READ_HEADER, RESTORE),
     100,
     Output::Unchanged},
    {"HeaderCutInTheLength",
     {"d", "in", "out"},
     keepOutputWith([](const Program& p) { return p.magic + std::string("\x05\x00", 2); }),
     "",
     report(100, READ_HEADER, RESTORE),
     100,
     Output::Unchanged},
    {"OtherProgramsMagic",
     {"d", "in", "out"},
     keepOutputWith([](const Program& p) { return header(p.otherMagic, 0); }),
     INVALID,
     "",
     1,
     Output::Unchanged},
    {"OtherMagicBeforeShortLength",
     {"d", "in", "out"},
     keepOutputWith([](const Program& p) { return p.otherMagic; }),
     INVALID,
     "",
     1,
     Output::Unchanged},
    {"NegativeLength",
     {"d", "in", "out"},
     keepOutputWith([](const Program& p) { return header(p.magic, 0xFFFFFFFF) + "\x12\x34"; }),
     INVALID,
     "",
     1,
     Output::Unchanged},
    {"ArgumentsSwapped",
     {"d", "in", "out"},
     [](Env& e) {
         e.file("out", e.packedSample());
         e.sampleAs("in");
     },
     INVALID,
     "",
     1,
     Output::Unchanged},

    // Short writes: a file-size limit, with SIGXFSZ ignored by the program itself. A failed
    // compression leaves no archive; a failed restore keeps the restored prefix.
    {"FileSizeLimitInHeader",
     {"e", "in", "out"},
     [](Env& e) {
         e.sampleAs("in");
         e.options.fileSizeLimit = 3;
     },
     DISK_ERROR,
     "",
     1,
     Output::Absent},
    {"FileSizeLimitInStream",
     {"e", "in", "out"},
     [](Env& e) {
         e.sampleAs("in");
         e.options.fileSizeLimit = 1000;
     },
     DISK_ERROR,
     "",
     1,
     Output::Absent},
    {"FileSizeLimitInRestore",
     {"d", "in", "out"},
     [](Env& e) {
         e.file("in", e.packedSample());
         e.options.fileSizeLimit = 1000;
         e.expected = sample().substr(0, 1000);
     },
     DISK_ERROR,
     "",
     1,
     Output::Equals},

    // Whole runs.
    {"EmptyInput",
     {"e", "in", "out"},
     [](Env& e) {
         e.file("in", "");
         e.expected = header(e.program.magic, 0);
     },
     "",
     "",
     0,
     Output::Equals},
    {"CompressesSample",
     {"e", "in", "out"},
     [](Env& e) {
         e.sampleAs("in");
         e.expected = header(e.program.magic, static_cast<std::uint32_t>(sample().size()));
     },
     "",
     "",
     0,
     Output::StartsWith},
    {"RestoresSample",
     {"d", "in", "out"},
     [](Env& e) {
         e.file("in", e.packedSample());
         e.expected = sample();
     },
     "",
     "",
     0,
     Output::Equals},
    // Bytes after the end of the file are not read as part of it.
    {"TrailingDataIgnored",
     {"d", "in", "out"},
     [](Env& e) {
         e.file("in", e.packedSample() + e.program.magic + std::string(300, '\xff'));
         e.expected = sample();
     },
     "",
     "",
     0,
     Output::Equals},
    {"TruncatedCompressedFile",
     {"d", "in", "out"},
     [](Env& e) {
         e.file("in", e.packedSample().substr(0, 1500));
         e.expected = sample();
     },
     "Unexpected end of file\n",
     "",
     1,
     Output::PrefixOfExpected},
    {"RestoresEmpty",
     {"d", "in", "out"},
     restoreInput([](const Program& p) { return header(p.magic, 0); }),
     "",
     "",
     0,
     Output::Empty},
    {"ReplacesAnExistingOutput",
     {"d", "in", "out"},
     [](Env& e) {
         e.file("in", e.packedSample());
         e.file("out", std::string(9000, 'x'));
         e.expected = sample();
     },
     "",
     "",
     0,
     Output::Equals},

    // The input changes or fails at the program's first read of it.
    {"InputGrowsWhileRead",
     {"e", "in", "out"},
     [](Env& e) {
         e.sampleAs("in");
         e.options.fault = InputFault::Grow;
     },
     CHANGED,
     "",
     1,
     Output::Absent},
    {"InputShrinksWhileRead",
     {"e", "in", "out"},
     [](Env& e) {
         sampleInKeepOut(e);  // the replaced output goes as well
         e.options.fault = InputFault::Shrink;
     },
     CHANGED,
     "",
     1,
     Output::Absent},
    {"ReadFailsInCompress",
     {"e", "in", "out"},
     [](Env& e) {
         e.sampleAs("in");
         e.options.fault = InputFault::FailRead;
     },
     "",
     report(5, READ_BLOCK, COMPRESS),
     5,
     Output::Absent},
    {"ReadFailsInHeader",
     {"d", "in", "out"},
     [](Env& e) {
         e.file("in", header(e.program.magic, 0));
         e.file("out", "keep");
         e.options.fault = InputFault::FailRead;
     },
     "",
     report(5, READ_HEADER, RESTORE),
     5,
     Output::Unchanged},

    // Messages never land in the output: not when it is standard output's file, nor when
    // standard output is closed and a file could take its descriptor.
    {"OutputIsStandardOutputsPipe",
     {"d", "in", "/dev/stdout"},
     restoreInput([](const Program& p) { return header(p.otherMagic, 0); }),
     "",
     INVALID,
     1,
     Output::NotChecked,
     "/dev/stdout"},
    {"OutputIsStandardOutputsFile",
     {"d", "in", "/dev/stdout"},
     [](Env& e) {
         cutArchiveIn(e);
         e.options.stdoutTo = StdoutTo::File;
         e.options.stdoutFile = "out";
     },
     "",
     UNEXPECTED_END,
     1,
     Output::PrefixOfExpected},
    {"OutputIsStandardOutputsFileByLink",
     {"e", "/proc/version", "link"},
     [](Env& e) {
         fs::create_symlink("out", e.work / "link");
         e.options.stdoutTo = StdoutTo::File;
         e.options.stdoutFile = "out";
         e.expected = "";
     },
     "",
     CHANGED,
     1,
     Output::Equals},  // emptied; the link is the user's and stays
    {"StandardOutputClosed",
     {"d", "in", "out"},
     [](Env& e) {
         cutArchiveIn(e);
         e.options.stdoutTo = StdoutTo::Closed;
     },
     "",
     UNEXPECTED_END,
     1,
     Output::PrefixOfExpected},
    {"StandardOutputAndErrorClosed",
     {"d", "in", "out"},
     [](Env& e) {
         cutArchiveIn(e);
         e.options.stdoutTo = StdoutTo::Closed;
         e.options.stderrClosed = true;
     },
     "",
     "",
     9,  // the message had nowhere to go
     Output::PrefixOfExpected},
    {"UsageWithStandardOutputClosed",
     {},
     [](Env& e) { e.options.stdoutTo = StdoutTo::Closed; },
     "",
     USAGE,
     0,
     Output::Absent},

    // Too little memory for the model: the report, the output untouched. Just above the start,
    // even the exception for the failed allocation may find no room.
    {"NoMemoryForTheEncoder",
     {"e", "in", "out"},
     shortOfModelMemory("e", 50),
     "",
     report(203, ALLOCATE_MODEL, SET_UP),
     203,
     Output::Unchanged},
    {"NoMemoryForTheDecoder",
     {"d", "in", "out"},
     shortOfModelMemory("d", 50),
     "",
     report(203, ALLOCATE_MODEL, SET_UP),
     203,
     Output::Unchanged},
    {"MemoryOnlyToStart",
     {"e", "in", "out"},
     shortOfModelMemory("e", 0),
     "",
     report(203, ALLOCATE_MODEL, SET_UP),
     203,
     Output::Unchanged},

    // A new output takes the read and write bits of a regular input, under the umask; an
    // existing one keeps its own.
    {"PrivateInputGivesPrivateArchive",
     {"e", "in", "out"},
     [](Env& e) {
         e.sampleAs("in");
         fs::permissions(e.work / "in", fs::perms(0600));
         e.outPerms = fs::perms(0600);
     },
     "",
     "",
     0,
     Output::NotChecked},
    {"PrivateArchiveGivesPrivateFile",
     {"d", "in", "out"},
     [](Env& e) {
         e.file("in", e.packedSample());
         fs::permissions(e.work / "in", fs::perms(0600));
         e.expected = sample();
         e.outPerms = fs::perms(0600);
     },
     "",
     "",
     0,
     Output::Equals},
    {"NewOutputUnderUmaskWithoutExecuteBits",
     {"e", "in", "out"},
     [](Env& e) {
         e.sampleAs("in");
         fs::permissions(e.work / "in", fs::perms(07777));
         e.options.umask = 027;
         e.outPerms = fs::perms(0640);
     },
     "",
     "",
     0,
     Output::NotChecked},
    {"ExistingOutputKeepsItsMode",
     {"e", "in", "out"},
     [](Env& e) {
         sampleInKeepOut(e);
         fs::permissions(e.work / "in", fs::perms(0600));
         fs::permissions(e.work / "out", fs::perms(0664));
         e.outPerms = fs::perms(0664);
     },
     "",
     "",
     0,
     Output::NotChecked},
};

// What a directory holds: each path with its type and, for files up to 1 MiB, its bytes.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const fs::path& dir, const std::vector<fs::path>& skip) {
    Snapshot s;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const fs::path p = entry.path();
        if (std::find(skip.begin(), skip.end(), p) != skip.end()) continue;
        const fs::file_status st = fs::symlink_status(p);
        std::string& v = s[p.lexically_relative(dir).string()];
        v = std::to_string(static_cast<int>(st.type()));
        if (st.type() == fs::file_type::regular) {
            const auto size = fs::file_size(p);
            v.append(":").append(std::to_string(size));
            if (size <= (1u << 20) &&
                (st.permissions() & fs::perms::owner_read) != fs::perms::none) {
                v.append(":").append(test::readText(p));
            }
        }
    }
    return s;
}

bool absent(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) != 0 && (errno == ENOENT || errno == ENAMETOOLONG);
}

class Cli : public ::testing::TestWithParam<std::tuple<Program, CliCase>> {
  protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "vornic-cli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root_ = templ;
        fs::create_directory(root_ / "work");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path root_;
};

TEST_P(Cli, Runs) {
    const auto& [program, c] = GetParam();
    Env env{program, root_ / "work", {}, {}, {}};
    env.options.workDir = env.work;
    c.setup(env);
    if (HasFatalFailure() || IsSkipped()) return;
    if (env.options.fault != InputFault::None) env.options.faultTarget = env.work / "in";

    const fs::path outPath = env.work / c.outName;
    const std::optional<std::string> before =
        c.output == Output::Unchanged ? std::optional(test::readText(outPath)) : std::nullopt;
    const std::vector<fs::path> skip = {outPath, env.options.faultTarget};
    const Snapshot others = snapshot(env.work, skip);

    const ChildResult r = runChild(program.path, c.args, env.options);
    if (env.heldLock >= 0) ::close(env.heldLock);
    if (!r.skipReason.empty()) GTEST_SKIP() << r.skipReason;
    ASSERT_FALSE(r.timedOut) << "the program did not end";
    ASSERT_EQ(r.signal, 0) << "the program was killed by a signal";
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, c.exitCode);

    switch (c.output) {
        case Output::Absent:
            EXPECT_TRUE(absent(outPath)) << c.outName << " was created";
            break;
        case Output::Empty:
            ASSERT_TRUE(fs::is_regular_file(outPath));
            EXPECT_EQ(fs::file_size(outPath), 0u);
            break;
        case Output::Unchanged:
            EXPECT_EQ(test::readText(outPath), *before);
            break;
        case Output::Equals:
            EXPECT_EQ(test::readText(outPath), env.expected);
            break;
        case Output::StartsWith:
            EXPECT_TRUE(test::readText(outPath).starts_with(env.expected));
            break;
        case Output::PrefixOfExpected: {
            // What was restored before the fault: some of the data, none of it wrong.
            const std::string restored = test::readText(outPath);
            EXPECT_FALSE(restored.empty());
            EXPECT_LT(restored.size(), env.expected.size());
            EXPECT_TRUE(env.expected.starts_with(restored));
            break;
        }
        case Output::Device:
            EXPECT_TRUE(fs::is_character_file(outPath));
            break;
        case Output::NotChecked:
            break;
    }
    if (env.outPerms) {
        EXPECT_EQ(fs::status(outPath).permissions() & fs::perms::mask, *env.outPerms);
    }
    EXPECT_EQ(snapshot(env.work, skip), others) << "another file was created or changed";
}

INSTANTIATE_TEST_SUITE_P(
    Both, Cli, ::testing::Combine(::testing::ValuesIn(PROGRAMS), ::testing::ValuesIn(CASES)),
    [](const auto& p) {
        return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
    });

// Mode d on a FIFO whose writer gives the first bytes one at a time, pausing after each, so the
// program meets the header across reads. It judges the header as soon as the bytes that decide
// are there, and ends with the file's last byte, never by waiting for more: a wrong magic or a
// complete file while the writer still holds the FIFO open.
struct TrickleCase {
    const char* name;
    std::function<std::string(const Env&)> input;
    bool holdOpen;  // the writer keeps the FIFO open until the program has ended
    std::string out;
    std::string err;
    int exitCode;
    bool restores;  // the output then holds the sample; else the existing one stays as it was
};

void PrintTo(const TrickleCase& c, std::ostream* os) {
    *os << c.name;
}

const TrickleCase TRICKLE_CASES[] = {
    {"RestoresSample", [](const Env& e) { return e.packedSample(); }, false, "", "", 0, true},
    {"CompleteFileWhileTheWriterWaits", [](const Env& e) { return e.packedSample(); }, true, "", "",
     0, true},
    {"OtherMagicWhileTheWriterWaits", [](const Env& e) { return e.program.otherMagic; }, true,
     INVALID, "", 1, false},
    {"HeaderCutInTheLength",
     [](const Env& e) { return e.program.magic + std::string("\x05\x00", 2); }, false, "",
     report(100, READ_HEADER, RESTORE), 100, false},
};

class Trickle : public ::testing::TestWithParam<std::tuple<Program, TrickleCase>> {};

// A program that stops reading early fails the case through its result, not this process.
struct SigpipeIgnored {
    struct sigaction saved {};
    SigpipeIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &saved);
    }
    ~SigpipeIgnored() { ::sigaction(SIGPIPE, &saved, nullptr); }
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;
};

TEST_P(Trickle, JudgesTheHeaderAsItComes) {
    const auto& [program, c] = GetParam();
    Env env{program,
            test::freshDir("cli-trickle", std::string(program.name) + "-" + c.name),
            {},
            {},
            {}};
    env.options.workDir = env.work;
    const std::string input = c.input(env);
    env.file("out", "keep");
    const fs::path fifo = env.work / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const SigpipeIgnored sigpipe;

    Child child(program.path, {"d", "fifo", "out"}, env.options);
    ASSERT_GT(child.pid(), 0) << child.wait().skipReason;
    // Until the program opens the FIFO to read, an open to write without blocking fails.
    int fd = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
        fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(fd, 0) << "the program never opened its input";
    ASSERT_EQ(::fcntl(fd, F_SETFL, 0), 0);
    const std::size_t trickled = std::min<std::size_t>(input.size(), 6);
    for (std::size_t i = 0; i < trickled; ++i) {
        ASSERT_EQ(::write(fd, &input[i], 1), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::string_view rest = std::string_view(input).substr(trickled); !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        ASSERT_GT(n, 0) << "the program stopped reading";
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!c.holdOpen) ::close(fd);
    const ChildResult r = child.wait();
    if (c.holdOpen) ::close(fd);

    ASSERT_FALSE(r.timedOut) << "the program waited for more input";
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(test::readText(env.work / "out"), c.restores ? sample() : "keep");
    fs::remove_all(env.work);
}

INSTANTIATE_TEST_SUITE_P(Both, Trickle,
                         ::testing::Combine(::testing::ValuesIn(PROGRAMS),
                                            ::testing::ValuesIn(TRICKLE_CASES)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + "_" +
                                    std::get<1>(p.param).name;
                         });

}  // namespace
}  // namespace vornic::cli
