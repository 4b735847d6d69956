// Standard output, shared by the jobs of a run in command-line order. A job writes there itself
// once every job before it has been delivered (its turn); until then it holds what it makes in
// memory, within a budget shared by all jobs, and a job that would go past the budget waits
// for its turn. So at most the budget is held, however many files and however slow the reader,
// and nothing goes to a temporary folder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <span>
#include <vector>

namespace vornic::app {

class StdoutTurns {
  public:
    static constexpr std::size_t DEFAULT_BUDGET = std::size_t{128} << 20;
    static constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

    explicit StdoutTurns(std::size_t budget = DEFAULT_BUDGET) : budget_(budget) {}

    // The delivery loop: every job before `job` is delivered, its output written.
    void reach(std::size_t job);
    bool isTurnOf(std::size_t job) const { return turn_.load(std::memory_order_acquire) >= job; }

    // Waits until n more bytes fit the budget (true: they are counted as held) or it is the
    // job's turn (false: they are to be written).
    bool holdOrWait(std::size_t job, std::size_t n);
    void release(std::size_t n);

    // The first job whose output could not be written, NONE while all could. Nothing is written
    // to standard output after it, and the later jobs for it are dropped without a word, as
    // they would be when run one after another.
    std::size_t failedAt() const { return failedAt_.load(std::memory_order_acquire); }
    void failAt(std::size_t job);

  private:
    std::size_t budget_;
    std::mutex mutex_;
    std::condition_variable changed_;  // a turn was reached or held bytes were released
    std::atomic<std::size_t> turn_{0};
    std::size_t held_ = 0;
    std::atomic<std::size_t> failedAt_{NONE};
};

// What one job makes for standard output: held until its turn, then written as it comes.
class StdoutPart {
  public:
    StdoutPart(StdoutTurns& turns, std::size_t job) : turns_(turns), job_(job) {}
    StdoutPart(const StdoutPart&) = delete;
    StdoutPart& operator=(const StdoutPart&) = delete;
    ~StdoutPart() { turns_.release(heldBytes_); }

    // Holds the bytes, or writes them after those held once it is the job's turn: 0, or the
    // errno value of a failure (EPIPE when standard output failed for an earlier job).
    int write(std::span<const std::byte> bytes);
    // At the job's turn: writes what it still holds.
    int writeHeld();
    std::size_t held() const { return heldBytes_; }

  private:
    int writeDirect(std::span<const std::byte> bytes);

    StdoutTurns& turns_;
    std::size_t job_;
    // The blocks as the library handed them (up to 32 KiB each): no growing buffer that would
    // take twice the bytes it holds.
    std::vector<std::vector<std::byte>> held_;
    std::size_t heldBytes_ = 0;
    bool direct_ = false;
};

}  // namespace vornic::app
