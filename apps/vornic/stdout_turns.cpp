/*
 * A StdoutPart keeps its blocks in memory while StdoutTurns grants it budget, and switches for
 * good to direct writing when holdOrWait reports the job's turn, sending the held blocks first.
 * Waiting jobs move on only through reach and release, which notify them.
 */
#include "stdout_turns.h"

#include <cerrno>
#include <utility>

#include <unistd.h>

#include "fd_io.h"

namespace vornic::app {

void StdoutTurns::reach(std::size_t job) {
    {
        // The lock keeps a waiter from testing the old turn and then sleeping through the
        // notification.
        std::lock_guard lock(mutex_);
        turn_.store(job, std::memory_order_release);
    }
    changed_.notify_all();
}

bool StdoutTurns::holdOrWait(std::size_t job, std::size_t n) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (isTurnOf(job)) return false;
        // held_ never exceeds budget_, so the subtraction cannot wrap: with 100 of 128 held, 28
        // more fit and 29 must wait.
        if (n <= budget_ - held_) {
            held_ += n;
            return true;
        }
        changed_.wait(lock);
    }
}

void StdoutTurns::release(std::size_t n) {
    if (n == 0) return;
    {
        std::lock_guard lock(mutex_);
        held_ -= n;
    }
    changed_.notify_all();
}

void StdoutTurns::failAt(std::size_t job) {
    std::size_t none = NONE;
    // The swap succeeds only from NONE, so a second failure leaves the recorded job alone.
    failedAt_.compare_exchange_strong(none, job, std::memory_order_acq_rel);
}

int StdoutPart::write(std::span<const std::byte> bytes) {
    if (!direct_) {
        if (turns_.holdOrWait(job_, bytes.size())) {
            try {
                held_.emplace_back(bytes.begin(), bytes.end());
            } catch (...) {
                turns_.release(bytes.size());
                throw;
            }
            heldBytes_ += bytes.size();
            return 0;
        }
        if (const int e = writeHeld(); e != 0) return e;
    }
    return writeDirect(bytes);
}

int StdoutPart::writeHeld() {
    direct_ = true;
    int e = 0;
    for (const auto& block : held_) {
        if (e == 0) e = writeDirect(block);
    }
    turns_.release(std::exchange(heldBytes_, 0));
    std::vector<std::vector<std::byte>>().swap(held_);
    // Even with nothing held, the empty write reports EPIPE when an earlier job failed.
    return e == 0 ? writeDirect({}) : e;
}

int StdoutPart::writeDirect(std::span<const std::byte> bytes) {
    if (turns_.failedAt() < job_) return EPIPE;
    if (bytes.empty()) return 0;
    const int e = writeFully(STDOUT_FILENO, bytes);
    if (e != 0) turns_.failAt(job_);
    return e;
}

}  // namespace vornic::app
