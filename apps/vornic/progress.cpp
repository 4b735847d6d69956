/*
 * Draws the progress line on standard error and keeps other output from running into it. A Console
 * may own a thread that wakes every 250 ms, copies the shared counters into a snapshot, formats it
 * and redraws the line. Messages take the same mutex and clear the line first; the next tick draws
 * it again. That mutex guards stopping_, lineShown_ and the writes, while the counters are atomics
 * read on their own.
 */
#include "progress.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

#include "fd_io.h"
#include "safe_output.h"

namespace vornic::app {
namespace {

// ok is only ever set to false, so the caller must start it as true. Without it a failed write is
// ignored.
void writeAll(int fd, std::string_view text, bool* ok = nullptr) {
    if (const int e = writeFully(fd, text); e != 0) {
        errno = e;  // for the caller's message
        if (ok != nullptr) *ok = false;
    }
}

}  // namespace

std::string formatBytes(std::uint64_t n) {
    if (n < 1024) return std::to_string(n) + " B";
    static constexpr const char* UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(n) / 1024;
    std::size_t u = 0;
    // Stops at the last unit, so 2048 TiB stays "2048.0 TiB". 1536 bytes give "1.5 KiB".
    while (v >= 1024 && u + 1 < std::size(UNITS)) {
        v /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", v, UNITS[u]);
    return text;
}

std::string formatDuration(double seconds) {
    // Rounding comes before the split into fields, so 59.6 seconds give "1:00" and not "0:60".
    // Negative input counts as 0.
    const auto total = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

namespace {

std::string formatProgressLine(const ProgressSnapshot& s) {
    // Nothing is coded before standard input has been read whole.
    if (s.bytesIn == 0 && s.stdinHeld > 0) {
        return "reading standard input, " + formatBytes(s.stdinHeld);
    }
    std::string line = std::to_string(s.filesDone) + "/" + std::to_string(s.filesTotal) +
                       " files, " + formatBytes(s.bytesIn) + " -> " + formatBytes(s.bytesOut);
    if (s.seconds > 0) {
        const double rate = static_cast<double>(s.bytesIn) / s.seconds;
        line += ", " + formatBytes(static_cast<std::uint64_t>(rate)) + "/s";
        // The unsigned subtraction below would wrap if more was read than totalIn says. With 25 of
        // 100 MiB done in 5 seconds, the rate is 5 MiB/s and "0:15 left" is shown.
        if (s.totalIn > 0 && rate > 0 && s.bytesIn <= s.totalIn) {
            line +=
                ", " + formatDuration(static_cast<double>(s.totalIn - s.bytesIn) / rate) + " left";
        }
    }
    return line;
}

// The terminal's width in columns; 0 when it does not say.
std::size_t terminalColumns() {
    struct winsize w {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &w) != 0) return 0;
    return w.ws_col;
}

}  // namespace

std::string formatProgress(const ProgressSnapshot& s, std::size_t columns) {
    std::string line = formatProgressLine(s);
    // The line is plain ASCII, so bytes equal columns: 80 columns keep 79 characters.
    if (columns > 1 && line.size() >= columns) line.resize(columns - 1);
    return line;
}

Console::Console(bool drawProgress, ProgressCounters& counters, std::size_t filesTotal,
                 std::uint64_t totalIn)
    : counters_(counters),
      filesTotal_(filesTotal),
      totalIn_(totalIn),
      start_(std::chrono::steady_clock::now()) {
    // Started in the body, when the members that run() uses are all initialized.
    if (drawProgress) thread_ = std::thread([this] { run(); });
}

// The caller holds mutex_. The flag for the signal handler drops only after the write, so a signal
// in between still clears the line.
void Console::clearLine() {
    if (lineShown_) writeAll(STDERR_FILENO, "\r\x1b[K");
    lineShown_ = false;
    noteProgressLine(false);
}

void Console::run() {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, which lets messages through between redraws. A run shorter than
    // the first 250 ms draws nothing.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; })) {
        ProgressSnapshot s;
        s.filesDone = counters_.filesDone.load(std::memory_order_relaxed);
        s.filesTotal = filesTotal_;
        s.bytesIn = counters_.bytesIn.load(std::memory_order_relaxed);
        s.bytesOut = counters_.bytesOut.load(std::memory_order_relaxed);
        s.totalIn = totalIn_;
        s.stdinHeld = counters_.stdinHeld.load(std::memory_order_relaxed);
        s.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::string line(1, '\r');
        line += formatProgress(s, terminalColumns());
        // Erases what a longer previous line left to the right.
        line += "\x1b[K";
        // Set before the write, so a signal during it also clears a partly drawn line.
        noteProgressLine(true);
        writeAll(STDERR_FILENO, line);
        lineShown_ = true;
    }
}

void Console::error(std::string_view text) {
    std::lock_guard lock(mutex_);
    clearLine();
    writeAll(STDERR_FILENO, text);
}

bool Console::out(std::string_view text) {
    std::lock_guard lock(mutex_);
    clearLine();  // both may be the same terminal
    bool ok = true;
    writeAll(STDOUT_FILENO, text, &ok);
    return ok;
}

void Console::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The lock is released before the join, because run() needs it to leave its wait. A second
    // call, as from the destructor, finds nothing to join.
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    clearLine();
}

}  // namespace vornic::app
