#include "coding.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_io.h"
#include "input_removal.h"
#include "job_plan.h"
#include "safe_output.h"
#include "streams.h"

namespace vornic::app {
namespace {

using Clock = std::chrono::steady_clock;

std::string resultText(vornic_result r) {
    // The library's name speaks of the length a caller passed in; here the file changed.
    if (r == VORNIC_LENGTH_MISMATCH) return "input length changed while it was read";
    return vornic_result_name(r);
}

std::string alreadyExists(const std::string& target) {
    return target + " already exists (use -f to replace it)";
}

std::string readFailure(int systemError) {
    return resultText(VORNIC_READ_FAILED) + ": " + std::strerror(systemError);
}

// The reason for a failed run, with the system's word when a callback failed. A failed write
// comes first: the decoder may still find damage after it (writing the prefix it restored),
// which output written later would never have reached.
std::string failureText(vornic_result r, int readErrno, int writeErrno, const std::string& dest) {
    if (writeErrno != 0) return "cannot write " + dest + ": " + std::strerror(writeErrno);
    if (r == VORNIC_READ_FAILED && readErrno != 0) return readFailure(readErrno);
    return resultText(r);
}

// Why bytes that should start a compressed file do not: a negative length gets its own words,
// since the magic says the file is one of ours.
std::string headerFailure(vornic_result r, const std::byte* bytes, std::size_t n) {
    const bool ourMagic =
        n >= 2 && vornic_read_header(bytes, 2, nullptr, nullptr) == VORNIC_TRUNCATED;
    if (r == VORNIC_INVALID_FORMAT && ourMagic && n >= VORNIC_HEADER_SIZE) {
        return "damaged header: it announces a negative length";
    }
    return resultText(r);
}

FileMetadata metadataOf(const struct stat& st) {
    FileMetadata m;
    m.mode = st.st_mode;
    m.atime = st.st_atim;
    m.mtime = st.st_mtim;
    m.uid = st.st_uid;
    m.gid = st.st_gid;
    return m;
}

// Where one output goes: a new file, written under a temporary name beside the target and
// renamed into place when complete; a device or FIFO that is there already, written into and
// never replaced; or standard output, in the job's turn.
struct Destination {
    enum class Kind { File, Stream, Stdout };

    Kind kind = Kind::File;
    std::string target;  // empty for standard output
    TempOutput temp;
    UniqueFd stream;
    StdoutPart* part = nullptr;

    Writer writer(std::atomic<std::uint64_t>* counter) {
        if (kind == Kind::Stdout) return Writer(*part, counter);
        return Writer(kind == Kind::Stream ? stream.get() : temp.fd(), nullptr, counter);
    }
    int write(std::span<const std::byte> bytes) {
        if (kind == Kind::Stdout) return part->write(bytes);
        return writeFully(kind == Kind::Stream ? stream.get() : temp.fd(), bytes);
    }
};

// One coded copy of the input and where it goes.
struct Copy {
    Format format = Format::V6;
    Destination dest;
    // The copy, while several wait to be compared for a destination that takes only one.
    std::unique_ptr<Spool> spool;
    vornic_result result = VORNIC_OK;
    int readErrno = 0;
    int writeErrno = 0;
    std::uint64_t size = 0;
};

// The smallest copy; on a tie the first, of the default format.
Copy& smallest(std::vector<Copy>& copies) {
    return *std::min_element(copies.begin(), copies.end(),
                             [](const Copy& a, const Copy& b) { return a.size < b.size; });
}

// The header that starts a file: the bytes of it there are, and what they say.
struct Head {
    std::size_t size = 0;
    vornic_format format{};
    std::uint32_t length = 0;
};

// What follows in an input being restored.
enum class Next { Stream, End, TrailingData };

// What the restore of one input gave.
struct Restored {
    std::string formats;  // "6V", or "6V+8V" for files of both formats one after another
    std::uint64_t length = 0;
    bool trailingData = false;
};

class JobRun {
  public:
    JobRun(const Job& job, std::size_t index, const RunSettings& s, Contexts& c, JobOutcome& o)
        : job_(job), index_(index), s_(s), o_(*s.options), contexts_(c), out_(o) {}
    ~JobRun() {
        if (fd_ > STDIN_FILENO) ::close(fd_);
    }

    void run();

  private:
    void error(std::string text) { out_.notices.push_back({Severity::Error, std::move(text)}); }
    void warning(std::string text) { out_.notices.push_back({Severity::Warning, std::move(text)}); }
    std::string destName(const std::string& target) const {
        return target.empty() ? "standard output" : target;
    }

    // Steps shared by the operations.
    bool open();
    bool checkTarget(Destination& d);
    bool openDestination(Destination& d);
    bool finishDestination(Destination& d);
    bool sendHeld(const Spool& spool, Destination& d);
    void report(const std::string& formats, std::uint64_t from, std::uint64_t to,
                std::uint64_t packed, std::uint64_t original, const std::string& outcome);
    void removeInput(const std::string& output);
    // Reads the reader to its end, each block to take(block), which may refuse it (false,
    // with the error noted).
    template <typename Take>
    bool drain(Reader& reader, Take take);

    // Compression.
    void compress();
    bool holdPipedInput(std::unique_ptr<Spool>& held, InputRef& in, std::uint64_t& length);
    bool prepareCopies(std::vector<Copy>& copies);
    void codeCopy(Copy& c, const InputRef& in, std::uint64_t length, bool countIn, bool countOut);
    void codeCopies(std::vector<Copy>& copies, const InputRef& in, std::uint64_t length);
    bool checkCopy(const Copy& kept, const InputRef& in);

    // Restoring and testing.
    void restore();
    std::optional<Next> judgeHeader(std::span<const std::byte> bytes, Head& head, bool first);
    bool restoreAll(Reader& reader, Writer& writer, const std::string& dest, Restored& restored);

    void list();

    const Job& job_;
    std::size_t index_;
    const RunSettings& s_;
    const Options& o_;
    Contexts& contexts_;
    JobOutcome& out_;
    int fd_ = -1;
    struct stat st_ {};
    bool regular_ = false;
    Clock::time_point start_ = Clock::now();
};

bool JobRun::open() {
    if (job_.path.empty()) {
        fd_ = STDIN_FILENO;
    } else {
        // O_NONBLOCK keeps a FIFO without a writer from blocking the open; it is cleared below.
        fd_ = ::open(job_.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd_ < 0) {
            error(std::strerror(errno));
            return false;
        }
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    }
    if (::fstat(fd_, &st_) != 0) {
        error(std::strerror(errno));
        return false;
    }
    if (S_ISDIR(st_.st_mode)) {
        error("is a directory");
        return false;
    }
    regular_ = S_ISREG(st_.st_mode);
    return true;
}

// Where the output goes, for a destination with a target. An existing regular file is
// replaced only with -f, and never when it is the input itself; a device or FIFO is written
// into (compressed data not into a terminal without -f); anything else is refused.
bool JobRun::checkTarget(Destination& d) {
    struct stat t {};
    if (::stat(d.target.c_str(), &t) != 0) return true;
    if (t.st_dev == st_.st_dev && t.st_ino == st_.st_ino) {
        error("the output " + d.target + " would be the input");
        return false;
    }
    if (S_ISCHR(t.st_mode) || S_ISFIFO(t.st_mode)) {
        d.kind = Destination::Kind::Stream;
        return true;
    }
    if (!S_ISREG(t.st_mode)) {
        error(d.target + (S_ISDIR(t.st_mode) ? " is a directory" : " is not a regular file") +
              "; not replaced");
        return false;
    }
    if (!o_.force) {
        error(alreadyExists(d.target));
        return false;
    }
    return true;
}

bool JobRun::openDestination(Destination& d) {
    switch (d.kind) {
        case Destination::Kind::File:
            if (const int e = d.temp.create(d.target); e != 0) {
                error("cannot create a file beside " + d.target + ": " + std::strerror(e));
                return false;
            }
            return true;
        case Destination::Kind::Stream:
            // Without O_TRUNC or O_CREAT: the node is written into as it is. A FIFO waits for
            // its reader, as a shell's redirection does.
            d.stream = UniqueFd(::open(d.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
            if (!d.stream) {
                error("cannot open " + d.target + ": " + std::strerror(errno));
                return false;
            }
            if (o_.mode == Mode::Compress && !o_.force && ::isatty(d.stream.get())) {
                error("compressed data not written to a terminal (use -f to force it)");
                return false;
            }
            return true;
        case Destination::Kind::Stdout:
            if (!out_.stdoutPart) out_.stdoutPart = std::make_unique<StdoutPart>(*s_.turns, index_);
            d.part = out_.stdoutPart.get();
            return true;
    }
    return false;
}

// A file gets the input's metadata and its name; a stream is closed.
bool JobRun::finishDestination(Destination& d) {
    int e = 0;
    if (d.kind == Destination::Kind::File) {
        const FileMetadata meta = metadataOf(st_);
        // Synced here only when the input goes at once; else the batch is synced later.
        const bool sync = o_.removeInput && job_.removeAtOnce;
        e = d.temp.commit(job_.path.empty() ? nullptr : &meta, o_.force, sync);
        if (e == EEXIST) {
            error(alreadyExists(d.target));
            return false;
        }
    } else if (d.kind == Destination::Kind::Stream) {
        e = d.stream.close();
    }
    if (e != 0) error("cannot write " + d.target + ": " + std::strerror(e));
    return e == 0;
}

// A copy held in a spool, to its destination.
bool JobRun::sendHeld(const Spool& spool, Destination& d) {
    std::vector<std::byte> block(std::size_t{1} << 16);
    for (std::uint64_t at = 0; at < spool.size();) {
        const auto got = spool.readAt(at, block);
        if (!got) {
            error("cannot read the output again from " + temporaryFolderText() + ": " +
                  std::strerror(spool.error()));
            return false;
        }
        if (const int e = d.write(std::span(block.data(), *got)); e != 0) {
            error("cannot write " + destName(d.target) + ": " + std::strerror(e));
            return false;
        }
        at += *got;
    }
    return true;
}

// The -v line: "NAME: 6V, 4966 -> 2105 (42.4%), 0.01 s, NAME.6v".
void JobRun::report(const std::string& formats, std::uint64_t from, std::uint64_t to,
                    std::uint64_t packed, std::uint64_t original, const std::string& outcome) {
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.2f s",
                  std::chrono::duration<double>(Clock::now() - start_).count());
    out_.report = job_.name + ": " + formats + ", " + std::to_string(from) + " -> " +
                  std::to_string(to) + " (" + formatRatio(packed, original) + "), " + seconds +
                  ", " + outcome + "\n";
}

// Only a regular file, and only the one this run coded. It goes now when a later job replaces
// it (its output synced first), else once the delivery has synced a batch of outputs.
void JobRun::removeInput(const std::string& output) {
    if (job_.path.empty()) return;
    if (!regular_) {
        warning("is not a regular file; not removed");
        return;
    }
    Removal r{
        job_.path, st_.st_dev, st_.st_ino, st_.st_ctim, static_cast<std::uint64_t>(st_.st_size),
        output};
    if (!job_.removeAtOnce) {
        out_.removal = std::move(r);
    } else if (const auto kept = app::removeInput(r)) {
        out_.notices.push_back(*kept);
    }
}

template <typename Take>
bool JobRun::drain(Reader& reader, Take take) {
    std::vector<std::byte> block(std::size_t{1} << 16);
    for (;;) {
        const auto got = reader.read(block);
        if (!got) {
            error(readFailure(reader.error()));
            return false;
        }
        if (*got == 0) return true;
        if (!take(std::span<const std::byte>(block.data(), *got))) return false;
    }
}

void JobRun::compress() {
    InputRef in{fd_, regular_, nullptr};
    std::unique_ptr<Spool> held;
    std::uint64_t length = static_cast<std::uint64_t>(st_.st_size);
    if (!regular_ && !holdPipedInput(held, in, length)) return;
    if (length > VORNIC_MAX_INPUT_SIZE) {
        error(resultText(VORNIC_INPUT_TOO_LARGE));
        return;
    }
    const std::vector<Format> formats = codedFormats(o_);
    std::vector<Copy> copies(formats.size());
    for (std::size_t i = 0; i < formats.size(); ++i) {
        Copy& c = copies[i];
        c.format = formats[i];
        if (job_.toStdout) {
            c.dest.kind = Destination::Kind::Stdout;
        } else {
            c.dest.target = job_.targets.at(i);
            if (!checkTarget(c.dest)) return;
        }
    }
    if (!prepareCopies(copies)) return;
    codeCopies(copies, in, length);
    for (const Copy& c : copies) {
        if (c.result == VORNIC_OK) continue;
        if (c.spool && c.result == VORNIC_WRITE_FAILED) {
            error("cannot hold the output in " + temporaryFolderText() + ": " +
                  std::strerror(c.writeErrno));
        } else {
            error(failureText(c.result, c.readErrno, c.writeErrno, destName(c.dest.target)));
        }
        return;
    }
    Copy& kept = smallest(copies);
    for (Copy& c : copies) {
        if (&c != &kept) c.dest.temp.discard();
    }
    if (kept.spool && (!openDestination(kept.dest) || !sendHeld(*kept.spool, kept.dest))) return;
    if (!finishDestination(kept.dest)) return;
    if (o_.verbose) {
        report(nameOf(kept.format), length, kept.size, kept.size, length,
               destName(kept.dest.target));
    }
    if (!o_.removeInput || job_.toStdout) return;
    // Only a file can be read again and compared.
    if (kept.dest.kind != Destination::Kind::File) {
        warning("the output " + kept.dest.target + " is not a regular file; the input is kept");
    } else if (checkCopy(kept, in)) {
        removeInput(kept.dest.target);
    }
}

// The header needs the length: a pipe or device is taken whole first.
bool JobRun::holdPipedInput(std::unique_ptr<Spool>& held, InputRef& in, std::uint64_t& length) {
    held = std::make_unique<Spool>();
    Reader reader(InputRef{fd_, false, nullptr},
                  job_.path.empty() ? &s_.counters->stdinHeld : nullptr);
    const bool whole = drain(reader, [&](std::span<const std::byte> block) {
        if (held->size() + block.size() > VORNIC_MAX_INPUT_SIZE) {
            error(resultText(VORNIC_INPUT_TOO_LARGE));
            return false;
        }
        if (!held->append(block)) {
            error("cannot hold the input in " + temporaryFolderText() + ": " +
                  std::strerror(held->error()));
            return false;
        }
        return true;
    });
    in = InputRef{-1, true, held.get()};
    length = held->size();
    return whole;
}

// Each copy written as it is made: to a temporary file of its own beside its target, or, when
// it is the only one, to its stream or standard output. Several copies for a destination that
// takes only one are held until the smallest is known.
bool JobRun::prepareCopies(std::vector<Copy>& copies) {
    for (Copy& c : copies) {
        if (c.dest.kind != Destination::Kind::File && copies.size() > 1) {
            c.spool = std::make_unique<Spool>();
        } else if (!openDestination(c.dest)) {
            return false;
        }
    }
    return true;
}

void JobRun::codeCopy(Copy& c, const InputRef& in, std::uint64_t length, bool countIn,
                      bool countOut) {
    Encoder* enc = contexts_.encoder(c.format);
    if (enc == nullptr) {
        c.result = VORNIC_OUT_OF_MEMORY;
        return;
    }
    Reader reader(in, countIn ? &s_.counters->bytesIn : nullptr);
    std::atomic<std::uint64_t>* counter = countOut ? &s_.counters->bytesOut : nullptr;
    Writer writer = c.spool ? Writer(-1, c.spool.get(), counter) : c.dest.writer(counter);
    c.result = vornic_compress_stream(enc->get(), length, &Reader::callback, &reader,
                                      &Writer::callback, &writer);
    c.readErrno = reader.error();
    c.writeErrno = writer.error();
    c.size = writer.written();
}

void JobRun::codeCopies(std::vector<Copy>& copies, const InputRef& in, std::uint64_t length) {
    // Runs on two threads with --smallest: nothing may escape it.
    auto code = [&](Copy& c, bool countIn, bool countOut) {
        try {
            codeCopy(c, in, length, countIn, countOut);
        } catch (const std::bad_alloc&) {
            c.result = VORNIC_OUT_OF_MEMORY;
        }
    };
    if (copies.size() == 1) {
        code(copies[0], true, true);
        return;
    }
    // Every format at once: the others on threads of their own, each with its own context. The
    // progress line counts the input once, and the smallest output when all are done.
    std::vector<std::thread> others;
    for (std::size_t i = 1; i < copies.size(); ++i) {
        try {
            others.emplace_back(code, std::ref(copies[i]), false, false);
        } catch (const std::system_error&) {
            code(copies[i], false, false);
        }
    }
    code(copies[0], true, false);
    for (std::thread& t : others)
        t.join();
    s_.counters->bytesOut.fetch_add(smallest(copies).size, std::memory_order_relaxed);
}

// No checksum guards the file: it is restored and compared before the original goes.
bool JobRun::checkCopy(const Copy& kept, const InputRef& in) {
    Decoder* dec = contexts_.decoder(kept.format);
    const int check = ::open(kept.dest.target.c_str(), O_RDONLY | O_CLOEXEC);
    if (dec == nullptr || check < 0) {
        error("cannot check " + kept.dest.target + ", the input is kept");
        if (check >= 0) ::close(check);
        return false;
    }
    Reader reader(InputRef{check, true, nullptr}, nullptr);
    Comparer comparer(in);
    const vornic_result r = vornic_decompress_stream(dec->get(), &Reader::callback, &reader,
                                                     &Comparer::callback, &comparer);
    ::close(check);
    if (r != VORNIC_OK || !comparer.atEnd()) {
        error("the check of " + kept.dest.target + " failed (" + resultText(r) +
              "), the input is kept");
        return false;
    }
    return true;
}

void JobRun::restore() {
    const bool test = o_.mode == Mode::Test;
    Destination dest;
    Writer writer(-1, nullptr, nullptr);  // -t: to nowhere
    if (job_.toStdout) {
        dest.kind = Destination::Kind::Stdout;
    } else if (!test) {
        dest.target = job_.targets.at(0);
        if (!checkTarget(dest)) return;
    }
    if (!test) {
        if (!openDestination(dest)) return;
        writer = dest.writer(&s_.counters->bytesOut);
    }
    Reader reader(InputRef{fd_, regular_, nullptr}, &s_.counters->bytesIn);
    Restored restored;
    // On a failure, what went to standard output or a stream stays there: a prefix of the
    // original, as with any number of threads.
    if (!restoreAll(reader, writer, destName(dest.target), restored)) return;
    if (!test && !finishDestination(dest)) return;
    const bool removing = o_.removeInput && !test && !job_.toStdout;
    const bool keptInput = restored.trailingData || dest.kind == Destination::Kind::Stream;
    if (restored.trailingData) {
        warning(removing ? "trailing data ignored; the input is kept" : "trailing data ignored");
    } else if (removing && keptInput) {
        warning("the output " + dest.target + " is not a regular file; the input is kept");
    }
    const std::uint64_t packed =
        regular_ ? static_cast<std::uint64_t>(st_.st_size) : reader.extent();
    if (o_.verbose) {
        report(restored.formats, packed, restored.length, packed, restored.length,
               test ? "OK" : destName(dest.target));
    } else if (test && !o_.quiet) {
        out_.report = job_.name + ": OK\n";
    }
    // Only an input restored whole, to the last byte, into a file, goes.
    if (removing && !keptInput) removeInput(dest.target);
}

// Judges the bytes that start a file, up to a header's worth of them, and picks the format whose
// decoder restores it. After the first file, the end of the input ends the run, and bytes
// without a magic are trailing data.
std::optional<Next> JobRun::judgeHeader(std::span<const std::byte> bytes, Head& head, bool first) {
    head.size = std::min<std::size_t>(bytes.size(), VORNIC_HEADER_SIZE);
    const std::byte* b = bytes.data();
    if (!first) {
        if (head.size == 0) return Next::End;
        if (head.size < 2 || vornic_read_header(b, 2, nullptr, nullptr) != VORNIC_TRUNCATED)
            return Next::TrailingData;
    }
    const vornic_result r = vornic_read_header(b, head.size, &head.format, &head.length);
    if (r == VORNIC_OK) return Next::Stream;
    error(headerFailure(r, b, head.size));
    return std::nullopt;
}

// Restores every compressed file in the input, one after another (as cat made it), whatever
// their formats. The input goes through a block of its own: each file's decoder takes its
// header and data from there and stops at its last byte, so the next file starts where it
// stopped, with nothing read twice.
bool JobRun::restoreAll(Reader& reader, Writer& writer, const std::string& dest,
                        Restored& restored) {
    constexpr std::size_t BLOCK = std::size_t{1} << 16;
    std::vector<std::byte> block(BLOCK), room(BLOCK);
    vornic_in_buffer in{block.data(), 0, 0};
    bool ended = false;
    // When fewer than `want` bytes wait, those to the front of the block and reads after them
    // until `want` wait or the input ends; false after a failed read (noted).
    auto fill = [&](std::size_t want) {
        if (in.size - in.pos >= want) return true;
        std::memmove(block.data(), block.data() + in.pos, in.size - in.pos);
        in.size -= in.pos;
        in.pos = 0;
        while (in.size < want && !ended) {
            const auto got = reader.read(std::span(block).subspan(in.size));
            if (!got) {
                error(readFailure(reader.error()));
                return false;
            }
            ended = *got == 0;
            in.size += *got;
        }
        return true;
    };
    for (bool first = true;; first = false) {
        if (!fill(VORNIC_HEADER_SIZE)) return false;
        Head head;
        const auto next =
            judgeHeader(std::span(block).subspan(in.pos, in.size - in.pos), head, first);
        if (!next) return false;
        if (*next == Next::End) return true;
        if (*next == Next::TrailingData) {
            restored.trailingData = true;
            return true;
        }
        const Format f = static_cast<Format>(head.format);
        Decoder* dec = contexts_.decoder(f);
        if (dec == nullptr) {
            error(resultText(VORNIC_OUT_OF_MEMORY));
            return false;
        }
        vornic_decompress_begin(dec->get());
        vornic_result r = VORNIC_PENDING;
        while (r == VORNIC_PENDING) {
            if (in.pos == in.size && !ended && !fill(1)) return false;
            vornic_out_buffer out{room.data(), room.size(), 0};
            r = vornic_decompress_next(dec->get(), &out, &in, ended);
            // The bytes restored before a fault are written too: a prefix of the original.
            if (out.pos > 0 && !writer.write(std::span(room).first(out.pos))) {
                r = VORNIC_WRITE_FAILED;
            }
        }
        if (r != VORNIC_OK) {
            error(failureText(r, 0, writer.error(), dest));
            return false;
        }
        const std::string name = nameOf(f);
        if (restored.formats.find(name) == std::string::npos) {
            restored.formats += (restored.formats.empty() ? "" : "+") + name;
        }
        restored.length += head.length;
    }
}

void JobRun::list() {
    std::array<std::byte, VORNIC_HEADER_SIZE> bytes{};
    Reader reader(InputRef{fd_, regular_, nullptr}, nullptr);
    const auto got = reader.readFull(bytes);
    if (!got) {
        error(readFailure(reader.error()));
        return;
    }
    Head head;
    if (!judgeHeader(std::span(bytes).first(*got), head, true)) return;
    std::uint64_t size = static_cast<std::uint64_t>(st_.st_size);
    if (!regular_) {
        // A pipe tells its size only by being read to the end.
        if (!drain(reader, [](std::span<const std::byte>) { return true; })) return;
        size = reader.extent();
    }
    out_.row = ListRow{static_cast<Format>(head.format), size, head.length};
}

void JobRun::run() {
    if (!open()) return;
    switch (o_.mode) {
        case Mode::Compress:
            compress();
            break;
        case Mode::Decompress:
        case Mode::Test:
            restore();
            break;
        case Mode::List:
            list();
            break;
    }
}

}  // namespace

namespace {

// The context of format f in `list`, made when it is not there yet; nullptr when its memory
// cannot be had.
template <typename Context>
Context* contextOf(std::vector<std::unique_ptr<Context>>& list, Format f) {
    for (const auto& c : list) {
        if (c->format() == f) return *c ? c.get() : nullptr;
    }
    list.push_back(std::make_unique<Context>(f));
    return *list.back() ? list.back().get() : nullptr;
}

}  // namespace

Encoder* Contexts::encoder(Format f) {
    Encoder* e = contextOf(encoders_, f);
    // Without the memory for two stages the file is coded in one, with the same bytes.
    if (e != nullptr) (void)e->setThreads(encoderThreads_);
    return e;
}

Decoder* Contexts::decoder(Format f) {
    return contextOf(decoders_, f);
}

void runJob(const Job& job, std::size_t index, const RunSettings& settings, Contexts& contexts,
            JobOutcome& outcome) {
    try {
        JobRun j(job, index, settings, contexts, outcome);
        j.run();
    } catch (const std::bad_alloc&) {
        outcome.stdoutPart.reset();
        outcome.notices.push_back({Severity::Error, resultText(VORNIC_OUT_OF_MEMORY)});
    } catch (const std::exception& e) {
        outcome.stdoutPart.reset();
        outcome.notices.push_back({Severity::Error, e.what()});
    }
}

}  // namespace vornic::app
