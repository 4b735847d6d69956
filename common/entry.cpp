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

// Stage of the run that issued a failed operation: the caller line of the report.
enum class Stage : std::uint32_t {
    SetUp = 0x00010010,
    Compress = 0x00010011,
    Restore = 0x00010012,
};

// N at offset zero of the report is the error number; the program ends with it.
[[noreturn]] void failIo(int number, IoSite site, Stage stage) {
    char text[128];
    const int len = std::snprintf(
        text, sizeof text, "Runtime error %d at $%08X\n  $%08X\n  $%08X\n\n", number,
        static_cast<unsigned>(site), static_cast<unsigned>(site), static_cast<unsigned>(stage));
    if (len > 0) {
        ssize_t ignored = ::write(STDERR_FILENO, text, static_cast<std::size_t>(len));
        (void)ignored;
    }
    std::_Exit(number);
}

bool writeAll(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t r = ::write(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) errno = 0;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Reads exactly n bytes; false at an early end (errno 0) or a failure (errno set).
bool readAll(int fd, void* data, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) errno = 0;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

class Run {
  public:
    explicit Run(const FormatCodec& codec) : codec_(codec) {}

    int main(int argc, char** argv);

  private:
    void say(std::string_view line) {
        char text[128];
        const std::size_t n = line.copy(text, sizeof text - 1);
        text[n] = '\n';
        if (!writeAll(STDOUT_FILENO, text, n + 1)) fail(errno, IoSite::WriteMessage);
    }

    [[noreturn]] void fail(int systemError, IoSite site) {
        failIo(ioErrorNumber(systemError), site, stage_);
    }

    // A fatal condition of the program's own: its message, both files closed, exit code 1.
    int stop(Status status) {
        say(messageOf(status));
        closeFiles();
        return 1;
    }

    void closeFiles() {
        if (inFd_ >= 0 && ::close(inFd_) != 0) fail(errno, IoSite::CloseInput);
        inFd_ = -1;
        if (outFd_ >= 0 && ::close(outFd_) != 0) fail(errno, IoSite::CloseOutput);
        outFd_ = -1;
    }

    int compress(std::uint64_t size);
    int restore();
    int finishRun(Status status, const InputSource& in, const OutputSink& out);

    const FormatCodec& codec_;
    int inFd_ = -1;
    int outFd_ = -1;
    Stage stage_ = Stage::SetUp;
};

int Run::main(int argc, char** argv) {
    if (argc != 4) {
        say(USAGE);
        return 0;
    }
    const std::string_view mode = argv[1];
    if (mode != "e" && mode != "d") {
        say(USAGE);
        return 1;
    }
    const bool compressing = mode == "e";

    inFd_ = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    struct stat inStat {};
    if (inFd_ < 0 || ::fstat(inFd_, &inStat) != 0 || S_ISDIR(inStat.st_mode)) {
        if (inFd_ >= 0) ::close(inFd_);
        inFd_ = -1;
        say("File not found");
        return 1;
    }
    if (compressing) {
        // The header holds the size, so only a regular file's size can be announced in advance.
        if (!S_ISREG(inStat.st_mode)) return stop(Status::InputNotRegular);
        if (static_cast<std::uint64_t>(inStat.st_size) > MAX_INPUT_SIZE) {
            return stop(Status::InputTooLarge);
        }
    }

    // Writing the output over the input would destroy it before it is read.
    struct stat outStat {};
    if (::stat(argv[3], &outStat) == 0 && outStat.st_dev == inStat.st_dev &&
        outStat.st_ino == inStat.st_ino) {
        failIo(5, IoSite::CreateOutput, stage_);
    }
    outFd_ = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (outFd_ < 0) fail(errno, IoSite::CreateOutput);

    return compressing ? compress(static_cast<std::uint64_t>(inStat.st_size)) : restore();
}

int Run::compress(std::uint64_t size) {
    stage_ = Stage::Compress;
    const auto header = makeHeader(codec_.magic, static_cast<std::int32_t>(size));
    if (!writeAll(outFd_, header.data(), header.size())) {
        if (errno == 0 || errno == EFBIG) return stop(Status::DiskError);
        fail(errno, IoSite::WriteHeader);
    }
    InputSource in = InputSource::file(inFd_, size);
    OutputSink out = OutputSink::file(outFd_);
    Status status = codec_.encode(in, out);
    if (status == Status::Ok && !in.failed()) {
        // The header announced `size` bytes: a file that shrank or grew meanwhile would not
        // restore to what it is now.
        std::uint8_t probe;
        ssize_t extra;
        do {
            extra = ::read(inFd_, &probe, 1);
        } while (extra < 0 && errno == EINTR);
        if (extra < 0) fail(errno, IoSite::ReadBlock);
        if (in.delivered() != size || extra > 0) status = Status::InputChanged;
    }
    return finishRun(status, in, out);
}

int Run::restore() {
    stage_ = Stage::Restore;
    std::uint8_t header[HEADER_SIZE];
    if (!readAll(inFd_, header, MAGIC_SIZE)) {
        failIo(errno == 0 ? 100 : ioErrorNumber(errno), IoSite::ReadHeader, stage_);
    }
    if (header[0] != codec_.magic[0] || header[1] != codec_.magic[1]) {
        return stop(Status::InvalidFormat);
    }
    if (!readAll(inFd_, header + MAGIC_SIZE, HEADER_SIZE - MAGIC_SIZE)) {
        failIo(errno == 0 ? 100 : ioErrorNumber(errno), IoSite::ReadHeader, stage_);
    }
    const std::int32_t length = readLength(header + MAGIC_SIZE);
    if (length < 0) return stop(Status::InvalidFormat);
    InputSource in = InputSource::file(inFd_);
    OutputSink out = OutputSink::file(outFd_);
    const Status status = codec_.decode(in, out, length);
    return finishRun(status, in, out);
}

int Run::finishRun(Status status, const InputSource& in, const OutputSink& out) {
    if (in.failed()) fail(in.error().systemError, in.error().site);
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
    // A file-size limit or a closed pipe must end in an error report, not a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    Run run(codec);
    return run.main(argc, argv);
}

}  // namespace vornic
