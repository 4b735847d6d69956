#include "common/entry.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornic {
namespace {

constexpr std::string_view USAGE = "Usage: vornic e|d infile outfile";
constexpr std::string_view NOT_FOUND = "File not found";

// Error numbers of the report that are not the system's own.
constexpr int SHORT_READ = 100;   // a read of a fixed size met the end of the file first
constexpr int SHORT_WRITE = 101;  // a write of a fixed size took fewer bytes
constexpr int SAME_FILE = 5;      // the output is the input: refused like a sharing conflict

// Result of the fixed-size transfers below: 0, a system error, or one of these.
constexpr int TRANSFER_SHORT = -1;  // the end of the input, or a write that took no byte

// Room for the longest message line and its line break.
constexpr std::size_t MESSAGE_ROOM = 64;

constexpr bool messagesFit() {
    if (USAGE.size() >= MESSAGE_ROOM || NOT_FOUND.size() >= MESSAGE_ROOM) return false;
    for (auto s = std::uint8_t{0}; s <= static_cast<std::uint8_t>(LAST_STATUS); ++s) {
        const char* m = messageOf(static_cast<Status>(s));
        if (m != nullptr && std::string_view(m).size() >= MESSAGE_ROOM) return false;
    }
    return true;
}
static_assert(messagesFit(), "a message line is longer than the buffer say() writes it from");

// Ends the process with the I/O failure report: the error number, the failed operation, the
// operation again and the stage of the run, then an empty line. Open files are left to the
// system; nothing more is written to the output.
[[noreturn]] void failIo(int number, IoSite site, IoStage stage) {
    char text[128];
    const int len = std::snprintf(
        text, sizeof text, "Runtime error %d at $%08X\n  $%08X\n  $%08X\n\n", number,
        static_cast<unsigned>(site), static_cast<unsigned>(site), static_cast<unsigned>(stage));
    if (len > 0) {
        // Nothing is left to report a failure of this write to.
        const ssize_t ignored = ::write(STDERR_FILENO, text, static_cast<std::size_t>(len));
        (void)ignored;
    }
    std::_Exit(number);
}

int writeAll(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t r = ::write(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return TRANSFER_SHORT;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return 0;
}

int readAll(int fd, void* data, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return TRANSFER_SHORT;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return 0;
}

// One run of the program: the two files, the stage for the report, and the steps in order.
class Run {
  public:
    explicit Run(const FormatCodec& codec) : codec_(codec) {}

    int main(int argc, char** argv);

  private:
    void say(std::string_view line) {
        char text[MESSAGE_ROOM];
        const std::size_t n = line.copy(text, sizeof text - 1);
        text[n] = '\n';
        const int result = writeAll(STDOUT_FILENO, text, n + 1);
        if (result == TRANSFER_SHORT) failIo(SHORT_WRITE, IoSite::WriteMessage, stage_);
        if (result != 0) fail(result, IoSite::WriteMessage);
    }

    [[noreturn]] void fail(int systemError, IoSite site) {
        // A failure without a recorded error must still not end with exit code 0.
        failIo(ioErrorNumber(systemError != 0 ? systemError : EIO), site, stage_);
    }

    // A fatal condition of the program's own: its message, both files closed, exit code 1.
    int stop(std::string_view message) {
        say(message);
        closeFiles();
        return 1;
    }
    int stop(Status status) { return stop(messageOf(status)); }

    void closeFiles() {
        if (inFd_ >= 0 && ::close(inFd_) != 0) fail(errno, IoSite::CloseInput);
        inFd_ = -1;
        if (outFd_ >= 0 && ::close(outFd_) != 0) fail(errno, IoSite::CloseOutput);
        outFd_ = -1;
    }

    int openInput(const char* path, bool compressing);
    void createOutput(const char* path);
    int compress();
    int restore();
    void readHeaderPart(std::uint8_t* dst, std::size_t n) {
        const int result = readAll(inFd_, dst, n);
        if (result == TRANSFER_SHORT) failIo(SHORT_READ, IoSite::ReadHeader, stage_);
        if (result != 0) fail(result, IoSite::ReadHeader);
    }
    int finishRun(Status status, const InputSource& in, const OutputSink& out);

    const FormatCodec& codec_;
    int inFd_ = -1;
    int outFd_ = -1;
    struct stat inStat_ {};
    IoStage stage_ = IoStage::SetUp;
};

int Run::main(int argc, char** argv) {
    if (argc != 4) {
        say(USAGE);
        return 0;
    }
    // The whole argument decides, case-sensitively; anything else is refused before any file
    // is touched.
    const std::string_view mode = argv[1];
    if (mode != "e" && mode != "d") {
        say(USAGE);
        return 1;
    }
    const bool compressing = mode == "e";
    if (const int refused = openInput(argv[2], compressing); refused != 0) return refused;
    createOutput(argv[3]);
    return compressing ? compress() : restore();
}

// Opens the input read-only and checks it can be coded. Returns 0, or the exit code of a
// refusal (its message written, the output not touched).
int Run::openInput(const char* path, bool compressing) {
    // In mode e a FIFO without a writer would block the open for ever; it is refused below
    // anyway. Mode d opens blocking, so it waits for the writer of a FIFO.
    const int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | (compressing ? O_NONBLOCK : 0);
    inFd_ = ::open(path, flags);
    if (inFd_ < 0) {
        say(NOT_FOUND);
        return 1;
    }
    if (::fstat(inFd_, &inStat_) != 0) fail(errno, IoSite::SizeQuery);
    if (S_ISDIR(inStat_.st_mode)) return stop(NOT_FOUND);
    if (!compressing) return 0;
    // The header announces the size before the data, so only a regular file can be announced,
    // and only while the signed 32-bit length field holds its size.
    if (!S_ISREG(inStat_.st_mode)) return stop(Status::InputNotRegular);
    if (static_cast<std::uint64_t>(inStat_.st_size) > MAX_INPUT_SIZE) {
        return stop(Status::InputTooLarge);
    }
    const int status = ::fcntl(inFd_, F_GETFL);
    if (status < 0 || ::fcntl(inFd_, F_SETFL, status & ~O_NONBLOCK) != 0) {
        fail(errno, IoSite::SetInputMode);
    }
    return 0;
}

// Creates the output, or empties it once it is known not to be the input: the file is opened
// without truncation and compared with the input by device and inode (the same path, a hard
// link and a symbolic link all meet there), so the input stays intact.
void Run::createOutput(const char* path) {
    outFd_ = ::open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (outFd_ < 0) fail(errno, IoSite::CreateOutput);
    struct stat outStat {};
    if (::fstat(outFd_, &outStat) != 0) fail(errno, IoSite::QueryOutput);
    if (outStat.st_dev == inStat_.st_dev && outStat.st_ino == inStat_.st_ino) {
        failIo(SAME_FILE, IoSite::SameFile, stage_);
    }
    // Devices and pipes have no length to cut (and refuse ftruncate).
    if (S_ISREG(outStat.st_mode) && outStat.st_size != 0 && ::ftruncate(outFd_, 0) != 0) {
        fail(errno, IoSite::TruncateOutput);
    }
}

int Run::compress() {
    stage_ = IoStage::Compress;
    const auto size = static_cast<std::uint64_t>(inStat_.st_size);
    const auto header = makeHeader(codec_.magic, static_cast<std::int32_t>(size));
    if (const int result = writeAll(outFd_, header.data(), header.size()); result != 0) {
        // A write that took nothing or hit the file-size limit is short, not failed.
        if (result == TRANSFER_SHORT || result == EFBIG) return stop(Status::DiskError);
        fail(result, IoSite::WriteHeader);
    }
    // The coder sees exactly the announced size, however the file changes meanwhile.
    InputSource in = InputSource::file(inFd_, size);
    OutputSink out = OutputSink::file(outFd_);
    Status status = codec_.encode(in, out);
    if (status == Status::Ok && !in.failed() && out.status() == Status::Ok) {
        // A file that shrank or grew while it was read would not restore to what the header
        // announces: the output would be a file that fails later, so the run fails now.
        std::uint8_t probe;
        ssize_t extra;
        do {
            extra = ::read(inFd_, &probe, 1);
        } while (extra < 0 && errno == EINTR);
        if (extra < 0) fail(errno, IoSite::ProbeInputEnd);
        if (in.delivered() != size || extra > 0) status = Status::InputChanged;
    }
    return finishRun(status, in, out);
}

int Run::restore() {
    stage_ = IoStage::Restore;
    std::uint8_t header[HEADER_SIZE];
    // The magic is checked before the length is read: a foreign file of two to five bytes is
    // "Invalid format", a shorter one a short read.
    readHeaderPart(header, MAGIC_SIZE);
    if (header[0] != codec_.magic[0] || header[1] != codec_.magic[1]) {
        return stop(Status::InvalidFormat);
    }
    readHeaderPart(header + MAGIC_SIZE, HEADER_SIZE - MAGIC_SIZE);
    // The encoder never writes a negative length; the decoder gets only valid counts.
    const std::int32_t length = readLength(header + MAGIC_SIZE);
    if (length < 0) return stop(Status::InvalidFormat);
    InputSource in = InputSource::file(inFd_);
    OutputSink out = OutputSink::file(outFd_);
    const Status status = codec_.decode(in, out, length);
    return finishRun(status, in, out);
}

int Run::finishRun(Status status, const InputSource& in, const OutputSink& out) {
    // A failed read looks like the end of the data to the coder, so it is reported first.
    if (in.failed()) fail(in.error().systemError, in.error().site);
    // The sink's own record wins over a coder that lost its writer's status.
    if (out.status() != Status::Ok) status = out.status();
    if (status == Status::IoFailure) fail(out.error().systemError, out.error().site);
    if (status != Status::Ok) return stop(status);
    closeFiles();
    return 0;
}

}  // namespace

int ioErrorNumber(int systemError) {
    switch (systemError) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return 3;
        case EACCES:
        case EPERM:
        case EEXIST:
        case EBUSY:
        case ETXTBSY:
        case ENOTEMPTY:
        case EISDIR:
            return 5;
        case ENOSPC:
        case EDQUOT:
            return 101;
        case EROFS:
            return 150;
        default:
            return systemError;
    }
}

int runEntry(int argc, char** argv, const FormatCodec& codec) {
    // A file-size limit or a closed pipe must end in a message or a report, not a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    Run run(codec);
    return run.main(argc, argv);
}

}  // namespace vornic
