#include "coding.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "job_plan.h"
#include "naming.h"
#include "safe_output.h"
#include "streams.h"

namespace vornic::app {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t indexOf(Format f) {
    return f == Format::V6 ? 0 : 1;
}

const char* formatName(Format f) {
    return f == Format::V6 ? "6V" : "8V";
}

std::string resultText(vornic_result r) {
    return vornic_result_name(r);
}

// The reason for a failed run, with the system's word when a callback failed.
std::string failureText(vornic_result r, int readErrno, int writeErrno, const std::string& dest) {
    std::string text = resultText(r);
    if (r == VORNIC_READ_FAILED && readErrno != 0)
        text += ": " + std::string(std::strerror(readErrno));
    if (r == VORNIC_WRITE_FAILED && writeErrno != 0) {
        text = "cannot write " + dest + ": " + std::strerror(writeErrno);
    }
    return text;
}

class JobRun {
  public:
    JobRun(const Job& job, const RunSettings& s, Contexts& c, JobOutcome& o)
        : job_(job), s_(s), o_(*s.options), contexts_(c), out_(o) {}
    ~JobRun() {
        if (fd_ > STDIN_FILENO) ::close(fd_);
    }

    void run();

  private:
    void error(std::string text) { out_.notices.push_back({Severity::Error, std::move(text)}); }
    void warning(std::string text) { out_.notices.push_back({Severity::Warning, std::move(text)}); }

    bool open();
    bool checkTarget(const std::string& target);
    bool removeInput();
    std::string destName(const std::string& target) const {
        return target.empty() ? "standard output" : target;
    }

    // The header at the start of an input: its bytes as read, and what they say.
    struct Head {
        std::array<std::byte, VORNIC_HEADER_SIZE> bytes{};
        std::size_t size = 0;
        vornic_format format{};
        std::uint32_t length = 0;
    };
    // Reads and parses the header through `reader`; false (with the error noted) when the read
    // fails or the bytes are no header.
    bool readHead(Reader& reader, Head& head);

    void compress();
    void decompress();
    void list();

    const Job& job_;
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

// An existing target is replaced only with -f, and never when it is the input itself.
bool JobRun::checkTarget(const std::string& target) {
    struct stat t {};
    if (::stat(target.c_str(), &t) != 0) return true;
    if (t.st_dev == st_.st_dev && t.st_ino == st_.st_ino) {
        error("the output " + target + " would be the input");
        return false;
    }
    if (!o_.force) {
        out_.notices.push_back(
            {Severity::Error, target + " already exists (use -f to replace it)"});
        return false;
    }
    return true;
}

bool JobRun::removeInput() {
    if (job_.path.empty()) return true;
    // Only the file this run coded: the name may have been given to another since.
    // (A symbolic link followed with -f is removed when it still leads to that file.)
    struct stat now {};
    const bool found = ::lstat(job_.path.c_str(), &now) == 0 &&
                       (!S_ISLNK(now.st_mode) || ::stat(job_.path.c_str(), &now) == 0);
    if (!found || now.st_dev != st_.st_dev || now.st_ino != st_.st_ino) {
        warning("was replaced while it was coded; not removed");
        return false;
    }
    if (::unlink(job_.path.c_str()) != 0) {
        error(std::string("cannot remove the input: ") + std::strerror(errno));
        return false;
    }
    return true;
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

// One coded copy of the input and where it went.
struct Copy {
    Format format = Format::V6;
    TempOutput temp;
    std::unique_ptr<Spool> spool;
    vornic_result result = VORNIC_OK;
    int readErrno = 0;
    int writeErrno = 0;
    std::uint64_t size = 0;
};

void JobRun::compress() {
    InputRef in{fd_, regular_, nullptr};
    std::unique_ptr<Spool> spooled;
    std::uint64_t length = static_cast<std::uint64_t>(st_.st_size);
    if (!regular_) {
        // The header needs the length: take the whole input first.
        spooled = std::make_unique<Spool>();
        Reader r(InputRef{fd_, false, nullptr}, 0, nullptr);
        std::vector<std::byte> block(std::size_t{1} << 16);
        for (;;) {
            const auto got = r.read(block);
            if (!got) {
                error(resultText(VORNIC_READ_FAILED) + ": " + std::strerror(r.error()));
                return;
            }
            if (*got == 0) break;
            if (spooled->size() + *got > VORNIC_MAX_INPUT_SIZE) {
                error(resultText(VORNIC_INPUT_TOO_LARGE));
                return;
            }
            if (!spooled->append(std::span(block.data(), *got))) {
                error(std::string("cannot hold the input: ") + std::strerror(spooled->error()));
                return;
            }
        }
        in = InputRef{-1, true, spooled.get()};
        length = spooled->size();
    }
    if (length > VORNIC_MAX_INPUT_SIZE) {
        error(resultText(VORNIC_INPUT_TOO_LARGE));
        return;
    }

    const std::vector<Format> formats = codedFormats(o_);
    auto targetFor = [&](Format f) -> std::string {
        if (s_.toStdout) return {};
        return job_.targets[f == formats[0] ? 0 : 1];
    };
    for (Format f : formats) {
        if (!s_.toStdout && !checkTarget(targetFor(f))) return;
    }

    std::vector<Copy> copies(formats.size());
    for (std::size_t i = 0; i < formats.size(); ++i) {
        Copy& c = copies[i];
        c.format = formats[i];
        if (!s_.toStdout) {
            const int e = c.temp.create(targetFor(c.format));
            if (e != 0) {
                error("cannot create a file beside " + targetFor(c.format) + ": " +
                      std::strerror(e));
                return;
            }
        } else if (!s_.stdoutDirect || formats.size() > 1) {
            c.spool = std::make_unique<Spool>();
        }
    }
    auto codeOne = [&](Copy& c) {
        Encoder* enc = contexts_.encoder(c.format);
        if (enc == nullptr) {
            c.result = VORNIC_OUT_OF_MEMORY;
            return;
        }
        Reader reader(in, 0, c.format == formats[0] ? &s_.counters->bytesIn : nullptr);
        const int fd = c.spool ? -1 : (s_.toStdout ? STDOUT_FILENO : c.temp.fd());
        Writer writer(fd, c.spool.get(), formats.size() == 1 ? &s_.counters->bytesOut : nullptr);
        c.result = vornic_compress_stream(enc->get(), length, &Reader::callback, &reader,
                                          &Writer::callback, &writer);
        if (c.result == VORNIC_OK && !writer.flush()) c.result = VORNIC_WRITE_FAILED;
        c.readErrno = reader.error();
        c.writeErrno = writer.error();
        c.size = writer.written();
    };
    // Runs on two threads with --smallest: nothing may escape it.
    auto code = [&](Copy& c) {
        try {
            codeOne(c);
        } catch (const std::bad_alloc&) {
            c.result = VORNIC_OUT_OF_MEMORY;
        }
    };
    if (copies.size() == 1) {
        code(copies[0]);
    } else {
        // Both formats at once: the second on a thread of its own, with its own context.
        std::thread other;
        try {
            other = std::thread(code, std::ref(copies[1]));
        } catch (const std::system_error&) {
            code(copies[1]);
        }
        code(copies[0]);
        if (other.joinable()) other.join();
        s_.counters->bytesOut.fetch_add(std::min(copies[0].size, copies[1].size),
                                        std::memory_order_relaxed);
    }
    for (Copy& c : copies) {
        if (c.result != VORNIC_OK) {
            error(failureText(c.result, c.readErrno, c.writeErrno, destName(targetFor(c.format))));
            return;
        }
    }
    // The smaller copy wins; on a tie the default format.
    Copy& kept = copies.size() > 1 && copies[1].size < copies[0].size ? copies[1] : copies[0];
    for (Copy& c : copies) {
        if (&c != &kept) c.temp.discard();
    }
    const std::string target = targetFor(kept.format);
    if (s_.toStdout) {
        out_.stdoutData = std::move(kept.spool);
    } else {
        const FileMetadata meta = metadataOf(st_);
        const int e =
            kept.temp.commit(job_.path.empty() ? nullptr : &meta, o_.force, o_.removeInput);
        if (e != 0) {
            error(e == EEXIST ? target + " already exists (use -f to replace it)"
                              : "cannot write " + target + ": " + std::strerror(e));
            return;
        }
    }
    if (o_.verbose) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f s",
                      std::chrono::duration<double>(Clock::now() - start_).count());
        out_.report = job_.name + ": " + formatName(kept.format) + ", " + std::to_string(length) +
                      " -> " + std::to_string(kept.size) + " (" + formatRatio(kept.size, length) +
                      "), " + text + ", " + destName(target) + "\n";
    }
    if (o_.removeInput && !s_.toStdout && !job_.path.empty()) {
        // No checksum guards the file: restore it and compare before the original goes.
        Decoder* dec = contexts_.decoder(kept.format);
        const int check = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (dec == nullptr || check < 0) {
            error("cannot check " + target + ", the input is kept");
            if (check >= 0) ::close(check);
            return;
        }
        Reader reader(InputRef{check, true, nullptr}, 0, nullptr);
        Comparer comparer(in);
        const vornic_result r = vornic_decompress_stream(dec->get(), &Reader::callback, &reader,
                                                         &Comparer::callback, &comparer);
        ::close(check);
        if (r != VORNIC_OK || !comparer.atEnd()) {
            error("the check of " + target + " failed (" + resultText(r) + "), the input is kept");
            return;
        }
        removeInput();
    }
}

bool JobRun::readHead(Reader& reader, Head& head) {
    const auto got = reader.readFull(head.bytes);
    if (!got) {
        error(resultText(VORNIC_READ_FAILED) + ": " + std::strerror(reader.error()));
        return false;
    }
    head.size = *got;
    const vornic_result r =
        vornic_read_header(head.bytes.data(), head.size, &head.format, &head.length);
    if (r != VORNIC_OK) {
        error(resultText(r));
        return false;
    }
    return true;
}

void JobRun::decompress() {
    Head head;
    Reader headReader(InputRef{fd_, regular_, nullptr}, 0, nullptr);
    if (!readHead(headReader, head)) return;
    const Format f = static_cast<Format>(head.format);
    const bool test = o_.mode == Mode::Test;
    std::string target;
    if (!test && !s_.toStdout) {
        target = job_.targets.at(0);
        if (!checkTarget(target)) return;
    }
    Decoder* dec = contexts_.decoder(f);
    if (dec == nullptr) {
        error(resultText(VORNIC_OUT_OF_MEMORY));
        return;
    }
    TempOutput temp;
    if (!target.empty()) {
        const int e = temp.create(target);
        if (e != 0) {
            error("cannot create a file beside " + target + ": " + std::strerror(e));
            return;
        }
    }
    if (s_.toStdout && !s_.stdoutDirect) out_.stdoutData = std::make_unique<Spool>();
    Reader reader(InputRef{fd_, regular_, nullptr}, head.size, &s_.counters->bytesIn);
    reader.putBack(std::span(head.bytes.data(), head.size));
    s_.counters->bytesIn.fetch_add(head.size, std::memory_order_relaxed);
    const int outFd = test ? -1 : (target.empty() ? STDOUT_FILENO : temp.fd());
    Writer writer(out_.stdoutData ? -1 : outFd, out_.stdoutData.get(), &s_.counters->bytesOut);
    vornic_result r = vornic_decompress_stream(dec->get(), &Reader::callback, &reader,
                                               &Writer::callback, &writer);
    if (r == VORNIC_OK && !writer.flush()) r = VORNIC_WRITE_FAILED;
    if (r != VORNIC_OK) {
        // What was restored stays: a prefix of the original, as a direct write would have left.
        if (s_.toStdout) writer.flush();
        error(failureText(r, reader.error(), writer.error(), destName(target)));
        return;
    }
    // Bytes past the end of the stream: read by the decoder's last block but not used, or
    // still unread.
    std::byte one[1];
    const auto more = reader.read(one);
    const bool trailing =
        reader.delivered() - (more ? *more : 0) > vornic_decoder_consumed(dec->get()) ||
        (more && *more > 0);
    if (!target.empty()) {
        const FileMetadata meta = metadataOf(st_);
        const int e = temp.commit(job_.path.empty() ? nullptr : &meta, o_.force, o_.removeInput);
        if (e != 0) {
            error(e == EEXIST ? target + " already exists (use -f to replace it)"
                              : "cannot write " + target + ": " + std::strerror(e));
            return;
        }
    }
    if (trailing) warning("trailing data ignored");
    const std::uint64_t packed =
        regular_ ? static_cast<std::uint64_t>(st_.st_size) : reader.delivered();
    if (o_.verbose) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f s",
                      std::chrono::duration<double>(Clock::now() - start_).count());
        out_.report = job_.name + ": " + formatName(f) + ", " + std::to_string(packed) + " -> " +
                      std::to_string(head.length) + " (" + formatRatio(packed, head.length) +
                      "), " + text + (test ? ", OK" : ", " + destName(target)) + "\n";
    } else if (test && !o_.quiet) {
        out_.report = job_.name + ": OK\n";
    }
    if (o_.removeInput && !test && !s_.toStdout) removeInput();
}

void JobRun::list() {
    Head head;
    Reader reader(InputRef{fd_, regular_, nullptr}, 0, nullptr);
    if (!readHead(reader, head)) return;
    std::uint64_t size = static_cast<std::uint64_t>(st_.st_size);
    if (!regular_) {
        // A pipe tells its size only by being read to the end.
        std::vector<std::byte> block(std::size_t{1} << 16);
        for (;;) {
            const auto k = reader.read(block);
            if (!k) {
                error(resultText(VORNIC_READ_FAILED) + ": " + std::strerror(reader.error()));
                return;
            }
            if (*k == 0) break;
        }
        size = reader.delivered();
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
            decompress();
            break;
        case Mode::List:
            list();
            break;
    }
}

}  // namespace

Encoder* Contexts::encoder(Format f) {
    auto& e = encoders_[indexOf(f)];
    if (!e) e = std::make_unique<Encoder>(f);
    return *e ? e.get() : nullptr;
}

Decoder* Contexts::decoder(Format f) {
    auto& d = decoders_[indexOf(f)];
    if (!d) d = std::make_unique<Decoder>(f);
    return *d ? d.get() : nullptr;
}

std::string formatRatio(std::uint64_t compressed, std::uint64_t original) {
    if (original == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%",
                  100.0 * static_cast<double>(compressed) / static_cast<double>(original));
    return text;
}

void runJob(const Job& job, const RunSettings& settings, Contexts& contexts, JobOutcome& outcome) {
    try {
        JobRun j(job, settings, contexts, outcome);
        j.run();
    } catch (const std::bad_alloc&) {
        outcome.stdoutData.reset();
        outcome.notices.push_back({Severity::Error, resultText(VORNIC_OUT_OF_MEMORY)});
    } catch (const std::exception& e) {
        outcome.stdoutData.reset();
        outcome.notices.push_back({Severity::Error, e.what()});
    }
}

}  // namespace vornic::app
