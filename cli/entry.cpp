#include "cli/entry.h"

#include <cerrno>
#include <csignal>
#include <exception>
#include <memory>
#include <new>
#include <string_view>

#include <vornic.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/failure_report.h"
#include "cli/fd_stream.h"
#include "cli/interrupt_cleanup.h"
#include "cli/io_error.h"
#include "cli/messages.h"

namespace vornic::cli {
namespace {

constexpr std::string_view USAGE = "Usage: vornic e|d infile outfile";
constexpr std::string_view NOT_FOUND = "File not found";

// Error numbers of the report that are not the system's own.
constexpr int SHORT_READ = 100;     // the input ended inside the header
constexpr int SHORT_WRITE = 101;    // a write of a fixed size took fewer bytes
constexpr int SAME_FILE = 5;        // the output is the input: refused like a sharing conflict
constexpr int OUT_OF_MEMORY = 203;  // the model memory could not be had

// Mode d's blocks: what one read of the input asks for and what one write of the output hands
// over at most (the output as the decoder gives it, so a slow input is not held back). Large
// blocks keep the calls and system calls per byte few.
constexpr std::size_t RESTORE_READ_SIZE = 256 * 1024;
constexpr std::size_t RESTORE_WRITE_SIZE = 1024 * 1024;

// Room for the longest message line and its line break.
constexpr std::size_t MESSAGE_ROOM = 64;

constexpr bool messagesFit() {
    if (USAGE.size() >= MESSAGE_ROOM || NOT_FOUND.size() >= MESSAGE_ROOM) return false;
    for (auto m = std::uint8_t{0}; m <= static_cast<std::uint8_t>(LAST_MESSAGE); ++m) {
        if (std::string_view(textOf(static_cast<Message>(m))).size() >= MESSAGE_ROOM) return false;
    }
    return true;
}
static_assert(messagesFit(), "a message line is longer than the buffer say() writes it from");

// Moves a file the program opened off descriptors 0 to 2, which were closed when it started:
// a message or report must never be written into one of its files.
int aboveStandardStreams(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The programs reach std::terminate only when a failed allocation of the model memory cannot
// even allocate its exception (the library catches it otherwise). The output does not exist yet.
[[noreturn]] void onTerminate() {
    failIo(OUT_OF_MEMORY, IoSite::AllocateModel, IoStage::SetUp);
}

// One run of the program: the two files, the stage for the report, and the steps in order.
class Run {
  public:
    Run(vornic_format format, bool stdoutClosed)
        : format_(format), messageFd_(stdoutClosed ? STDERR_FILENO : STDOUT_FILENO) {}
    ~Run() {
        vornic_encoder_free(encoder_);
        vornic_decoder_free(decoder_);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    int main(int argc, char** argv);

    // Ends the run with the I/O failure report; a compression in progress leaves no output.
    [[noreturn]] void report(int number, IoSite site) {
        discardOutput();
        failIo(number, site, stage_);
    }

    [[noreturn]] void fail(int systemError, IoSite site) {
        // A failure without a recorded error must still not end with exit code 0.
        report(ioErrorNumber(systemError != 0 ? systemError : EIO), site);
    }

  private:
    // Messages go to standard output, unless that is closed or is the output file itself.
    void say(std::string_view line) {
        char text[MESSAGE_ROOM];
        const std::size_t n = line.copy(text, sizeof text - 1);
        text[n] = '\n';
        const int result = writeAll(messageFd_, text, n + 1);
        if (result == TRANSFER_SHORT) report(SHORT_WRITE, IoSite::WriteMessage);
        if (result != 0) fail(result, IoSite::WriteMessage);
    }

    // The output is standard output's file: messages written there would land in the data.
    void keepMessagesOutOf(const struct stat& output) {
        struct stat out {};
        if (::fstat(STDOUT_FILENO, &out) == 0 && sameFile(out, output)) messageFd_ = STDERR_FILENO;
    }

    // A fatal condition of the program's own: its message, both files closed, exit code 1.
    int stop(std::string_view message) {
        say(message);
        discardOutput();
        closeFiles();
        return 1;
    }
    int stop(Message m) { return stop(textOf(m)); }

    void closeFiles() {
        // From here on the output is complete or already discarded.
        disarmInterruptCleanup();
        if (inFd_ >= 0 && ::close(inFd_) != 0) fail(errno, IoSite::CloseInput);
        inFd_ = -1;
        if (outFd_ >= 0 && ::close(outFd_) != 0) {
            const int error = errno;
            outFd_ = -1;
            fail(error, IoSite::CloseOutput);
        }
        outFd_ = -1;
    }

    // A failed compression must not leave a file that looks like an archive: the output file
    // this run opened is emptied (other names of it keep nothing) and its name removed when it
    // still names that file (a symbolic link is kept). Devices and pipes are left alone; in
    // mode d the restored prefix is the user's data and stays.
    void discardOutput() {
        disarmInterruptCleanup();
        if (!discardOnFailure_) return;
        discardOnFailure_ = false;
        if (outFd_ >= 0) {
            const int ignored = ::ftruncate(outFd_, 0);  // the removal below matters more
            (void)ignored;
        }
        struct stat named {};
        if (::lstat(outPath_, &named) == 0 && sameFile(named, outStat_)) ::unlink(outPath_);
    }

    int openInput(const char* path, bool compressing);
    void checkOutputName(const char* path);
    // Returns 0, or the exit code of a refusal (the output is left as it was).
    int createOutput(const char* path, bool compressing);
    int compress();
    int restore();
    int readHeader();
    int readInput();
    void takeModel(bool compressing);
    int finishRun(vornic_result result, const IoError& read, const FdSink& out);

    vornic_format format_;
    vornic_encoder* encoder_ = nullptr;
    vornic_decoder* decoder_ = nullptr;
    int messageFd_;
    int inFd_ = -1;
    int outFd_ = -1;
    struct stat inStat_ {};
    struct stat outStat_ {};
    const char* outPath_ = nullptr;
    bool discardOnFailure_ = false;
    IoStage stage_ = IoStage::SetUp;
    // Mode d: the input block, then the output block; the part of the input the decoder has not
    // taken yet, and whether the input has ended.
    std::unique_ptr<std::uint8_t[]> blocks_;
    vornic_in_buffer in_{};
    bool inputEnded_ = false;
};

int Run::main(int argc, char** argv) {
    if (argc != 4) {
        say(USAGE);
        // Asking how to use the program succeeds; any other wrong count is a failed command.
        return argc <= 1 ? 0 : 1;
    }
    // Decided before any message: standard output may already be the file named as output.
    if (struct stat named{}; ::stat(argv[3], &named) == 0) keepMessagesOutOf(named);
    // The whole argument decides, case-sensitively; anything else is refused before any file
    // is touched.
    const std::string_view mode = argv[1];
    if (mode != "e" && mode != "d") {
        say(USAGE);
        return 1;
    }
    const bool compressing = mode == "e";
    if (const int refused = openInput(argv[2], compressing); refused != 0) return refused;
    checkOutputName(argv[3]);
    takeModel(compressing);
    // Mode d judges the header before the output is touched: a wrong input must not cost the
    // file named as output.
    if (!compressing) {
        if (const int refused = readHeader(); refused != 0) return refused;
        stage_ = IoStage::SetUp;
    }
    if (const int refused = createOutput(argv[3], compressing); refused != 0) return refused;
    return compressing ? compress() : restore();
}

// Opens the input read-only and checks it can be coded. Returns 0, or the exit code of a
// refusal (its message written, the output not touched).
int Run::openInput(const char* path, bool compressing) {
    // In mode e a FIFO without a writer would block the open for ever; it is refused below
    // anyway. Mode d opens blocking, so it waits for the writer of a FIFO.
    const int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | (compressing ? O_NONBLOCK : 0);
    inFd_ = aboveStandardStreams(::open(path, flags));
    if (inFd_ < 0) {
        say(NOT_FOUND);
        return 1;
    }
    if (::fstat(inFd_, &inStat_) != 0) fail(errno, IoSite::SizeQuery);
    if (S_ISDIR(inStat_.st_mode)) return stop(NOT_FOUND);
    if (!compressing) return 0;
    // The header announces the size before the data, so only a regular file can be announced,
    // and only while the signed 32-bit length field holds its size.
    if (!S_ISREG(inStat_.st_mode)) return stop(Message::InputNotRegular);
    if (static_cast<std::uint64_t>(inStat_.st_size) > VORNIC_MAX_INPUT_SIZE) {
        return stop(Message::InputTooLarge);
    }
    const int status = ::fcntl(inFd_, F_GETFL);
    if (status < 0 || ::fcntl(inFd_, F_SETFL, status & ~O_NONBLOCK) != 0) {
        fail(errno, IoSite::SetInputMode);
    }
    return 0;
}

// An output path that already names the input is refused before anything else happens, so
// mode d refuses it before reading the header, as it did when the output was opened first.
void Run::checkOutputName(const char* path) {
    struct stat named {};
    if (::stat(path, &named) == 0 && sameFile(named, inStat_)) {
        failIo(SAME_FILE, IoSite::SameFile, stage_);
    }
}

// Creates the output, or empties it once it is known not to be the input: the file is opened
// without truncation and compared with the input by device and inode (the same path, a hard
// link and a symbolic link all meet there), so the input stays intact. A new file gets the read
// and write permissions of a regular input (under the umask, as cp gives them); an existing
// one keeps its own.
int Run::createOutput(const char* path, bool compressing) {
    const mode_t mode = S_ISREG(inStat_.st_mode) ? (inStat_.st_mode & 0666) : 0666;
    outFd_ = aboveStandardStreams(::open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, mode));
    if (outFd_ < 0) fail(errno, IoSite::CreateOutput);
    if (::fstat(outFd_, &outStat_) != 0) fail(errno, IoSite::QueryOutput);
    if (sameFile(outStat_, inStat_)) failIo(SAME_FILE, IoSite::SameFile, stage_);
    keepMessagesOutOf(outStat_);
    if (!S_ISREG(outStat_.st_mode)) return 0;  // devices and pipes have no length to cut
    // One writer at a time: a second run into the same file would interleave with this one,
    // leaving an archive that restores to one input with the other's bytes after it. The lock
    // lasts until the file is closed; a file system without locks goes without.
    if (::flock(outFd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return stop(Message::OutputInUse);
    }
    // A file that could not be emptied is left as it was.
    if (outStat_.st_size != 0 && ::ftruncate(outFd_, 0) != 0) fail(errno, IoSite::TruncateOutput);
    outPath_ = path;
    discardOnFailure_ = compressing;
    if (compressing) armInterruptCleanup(outFd_, path, outStat_);
    return 0;
}

// All the model memory is taken before the output is created or truncated, and in mode d the
// blocks too (a failed allocation ends in the same report, from runEntry).
void Run::takeModel(bool compressing) {
    if (compressing) {
        encoder_ = vornic_encoder_create(format_);
    } else {
        decoder_ = vornic_decoder_create(format_);
        blocks_ =
            std::make_unique_for_overwrite<std::uint8_t[]>(RESTORE_READ_SIZE + RESTORE_WRITE_SIZE);
    }
    if (encoder_ == nullptr && decoder_ == nullptr) report(OUT_OF_MEMORY, IoSite::AllocateModel);
}

int Run::compress() {
    stage_ = IoStage::Compress;
    // The coder sees exactly the announced size, however the file changes meanwhile.
    const auto size = static_cast<std::uint64_t>(inStat_.st_size);
    FdSource in;
    in.fd = inFd_;
    in.expected = size;
    FdSink out;
    out.fd = outFd_;
    const vornic_result r =
        vornic_compress_stream(encoder_, size, &FdSource::read, &in, &FdSink::write, &out);
    return finishRun(r, in.error, out);
}

// Reads the next block of the input, once the decoder has taken all of the last one. Returns 0,
// or the errno value of a failed read.
int Run::readInput() {
    std::size_t got = 0;
    const int error = readSome(inFd_, blocks_.get(), RESTORE_READ_SIZE, &got);
    in_ = {blocks_.get(), got, 0};
    if (error == 0 && got == 0) inputEnded_ = true;
    return error;
}

// Mode d's first step: the input goes to the decoder, with no room for output, until the decoder
// has judged the header. It takes every header byte it is given, so each read follows the last.
// Returns 0, or the exit code of a refusal.
int Run::readHeader() {
    stage_ = IoStage::Restore;
    vornic_decompress_begin(decoder_);
    vornic_out_buffer none{nullptr, 0, 0};
    vornic_result header = VORNIC_PENDING;
    while (header == VORNIC_PENDING) {
        if (const int error = readInput(); error != 0) fail(error, IoSite::ReadHeader);
        vornic_decompress_next(decoder_, &none, &in_, inputEnded_);
        header = vornic_decoder_header(decoder_, nullptr, nullptr);
    }
    // The magic is judged at two bytes, so a foreign file of two to five bytes is "Invalid
    // format"; a shorter one, or one of this format cut inside the header, a short read. A
    // negative length, which the encoder never writes, is refused too.
    if (header == VORNIC_TRUNCATED) report(SHORT_READ, IoSite::ReadHeader);
    if (header != VORNIC_OK) return stop(Message::InvalidFormat);
    return 0;
}

// Restores the file whose header readHeader judged, from the input the decoder has not taken.
int Run::restore() {
    stage_ = IoStage::Restore;
    FdSink sink;
    sink.fd = outFd_;
    sink.headerWritten = true;  // restored data only
    std::uint8_t* room = blocks_.get() + RESTORE_READ_SIZE;
    for (;;) {
        vornic_out_buffer out{room, RESTORE_WRITE_SIZE, 0};
        const vornic_result r = vornic_decompress_next(decoder_, &out, &in_, inputEnded_);
        // Written before anything else is judged, a read failure included: the bytes restored
        // so far are the user's data.
        if (out.pos > 0 && FdSink::write(&sink, room, out.pos) != 0) {
            return finishRun(VORNIC_WRITE_FAILED, {}, sink);
        }
        if (r != VORNIC_PENDING) return finishRun(r, {}, sink);
        if (in_.pos == in_.size && !inputEnded_) {
            if (const int error = readInput(); error != 0) fail(error, IoSite::ReadBlock);
        }
    }
}

int Run::finishRun(vornic_result result, const IoError& read, const FdSink& out) {
    switch (result) {
        case VORNIC_OK:
            closeFiles();
            return 0;
        case VORNIC_READ_FAILED:
            fail(read.systemError, read.site);
        case VORNIC_WRITE_FAILED:
            if (out.short_) return stop(Message::DiskError);
            fail(out.error.systemError, out.error.site);
        case VORNIC_LENGTH_MISMATCH:
            return stop(Message::InputChanged);
        case VORNIC_INVALID_FORMAT:
        case VORNIC_BAD_TOKEN:  // the programs have always said "Invalid format" for both
            return stop(Message::InvalidFormat);
        case VORNIC_BAD_POSITION:
            return stop(Message::BadPosition);
        case VORNIC_DICTIONARY_SPENT:
            return stop(Message::AuxSpent);
        case VORNIC_TRUNCATED:
            return stop(Message::UnexpectedEnd);
        default:
            // Results a file run cannot produce; never reported as success.
            fail(EIO, IoSite::None);
    }
}

}  // namespace

int runEntry(int argc, char** argv, vornic_format format) noexcept {
    // Before any file is opened: a closed standard output could otherwise be reopened as one.
    const bool stdoutClosed = ::fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF;
    std::set_terminate(onTerminate);
    // A file-size limit or a closed pipe must end in a message or a report, not a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    Run run(format, stdoutClosed);
    try {
        return run.main(argc, argv);
    } catch (const std::bad_alloc&) {
        run.report(OUT_OF_MEMORY, IoSite::AllocateModel);
    } catch (...) {
        run.fail(EIO, IoSite::None);
    }
}

}  // namespace vornic::cli
