// Progress: counters the coding threads add to, the one-line summary drawn from them on a
// terminal about four times a second, and the console that keeps that line and the messages
// from mixing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vornic::app {

struct ProgressSnapshot {
    std::size_t filesDone = 0;
    std::size_t filesTotal = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    std::uint64_t totalIn = 0;    // the bytes all inputs hold; 0 when unknown
    std::uint64_t stdinHeld = 0;  // standard input read before it is compressed
    double seconds = 0;
};

// "1.5 KiB", "23.4 MiB"; bytes below 1 KiB as "512 B".
std::string formatBytes(std::uint64_t n);
// "0:07", "12:34", "1:02:03".
std::string formatDuration(double seconds);
// The progress line, without control characters, within `columns` less one (a line that
// fills the last column wraps on many terminals); 0 columns: not cut.
std::string formatProgress(const ProgressSnapshot& s, std::size_t columns = 0);

// Counters shared by the coding threads: relaxed atomics, added to once per block.
struct ProgressCounters {
    std::atomic<std::uint64_t> bytesIn{0};
    std::atomic<std::uint64_t> bytesOut{0};
    std::atomic<std::uint64_t> stdinHeld{0};
    std::atomic<std::size_t> filesDone{0};
};

// Standard error, shared by the messages and the progress line. When `drawProgress`, a thread
// redraws the line every 250 ms, within the terminal's width as it is then (so a resized
// window is followed); every message first clears it, and so do stop() and a fatal signal.
class Console {
  public:
    Console(bool drawProgress, ProgressCounters& counters, std::size_t filesTotal,
            std::uint64_t totalIn);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console() { stop(); }

    // Writes text (whole lines) to standard error.
    void error(std::string_view text);
    // Writes text to standard output; false when that failed.
    bool out(std::string_view text);
    // Stops the redrawing and clears the line.
    void stop();

  private:
    void run();
    void clearLine();

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool lineShown_ = false;
    ProgressCounters& counters_;
    std::size_t filesTotal_;
    std::uint64_t totalIn_;
    std::chrono::steady_clock::time_point start_;
    std::thread thread_;
};

}  // namespace vornic::app
