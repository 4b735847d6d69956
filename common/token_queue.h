// The queue between the two stages of an encoder: the parse, on the calling thread, puts a record
// of one or a few words per token; the coding of the tokens, on a second thread, takes them in
// order. One producer, one consumer, a fixed ring, taken with the encoder context.
//
// Each side keeps its position to itself and shows it to the other every BATCH words, so putting
// or taking a word is a store or a load and a compare. A side that finds the ring full, or empty,
// sleeps on a condition variable until the other side has moved WAKE words, rather than
// spinning: the consumer's stage is the lighter one and would otherwise burn a core waiting.
// Sleeping for a good share of the ring makes the wake-ups few (one per WAKE words), so the
// mutex is taken only then. (std::atomic::wait would do without it, but its waiter table is a
// symbol the shared library would export.)
//
// The positions count words modulo 2^32 (only their differences, below the ring's size, are
// used). A sleeper announces itself in a flag and looks at the other side's position again before
// it sleeps, under the mutex; the other side publishes its position, then reads the flag and, when
// set, notifies under the mutex. Both in sequentially consistent order, so at least one of them
// sees the other: no wake-up is lost.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vornic::core {

class TokenQueue {
  public:
    using Word = std::uint64_t;
    static constexpr std::uint32_t WORDS = 8192;  // 64 KiB: 1600 to 8192 tokens
    static constexpr std::uint32_t MASK = WORDS - 1;
    static constexpr std::uint32_t BATCH = WORDS / 16;
    static constexpr std::uint32_t WAKE = WORDS / 2;
    // The most words of one record; a producer asks for room for that many before each.
    static constexpr std::uint32_t MAX_RECORD = 8;
    static_assert((WORDS & MASK) == 0, "positions are reduced with a mask");
    static_assert(MAX_RECORD <= BATCH && BATCH <= WAKE && WAKE + MAX_RECORD <= WORDS);

    class Producer;
    class Consumer;

    // Before a run, while no thread uses the queue.
    void reset() {
        published_.store(0, std::memory_order_relaxed);
        released_.store(0, std::memory_order_relaxed);
        consumerSleeps_.store(false, std::memory_order_relaxed);
        producerSleeps_.store(false, std::memory_order_relaxed);
        end_.store(RUNNING, std::memory_order_relaxed);
        cancelled_.store(false, std::memory_order_relaxed);
    }

  private:
    static constexpr std::uint32_t RUNNING = 0, CLOSED = 1, ABANDONED = 2;

    // Wakes the other side when it sleeps (or is about to: it then holds the mutex until it
    // waits).
    void wake(std::condition_variable& other, const std::atomic<bool>& sleeps) {
        if (!sleeps.load(std::memory_order_seq_cst)) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        other.notify_one();
    }
    // Sleeps until done() holds, announcing it in sleeps.
    template <class Done>
    void sleepUntil(std::condition_variable& mine, std::atomic<bool>& sleeps, Done done) {
        std::unique_lock<std::mutex> lock(mutex_);
        sleeps.store(true, std::memory_order_seq_cst);
        while (!done())
            mine.wait(lock);
        sleeps.store(false, std::memory_order_relaxed);
    }

    // Written by the producer.
    alignas(64) std::atomic<std::uint32_t> published_{0};
    std::atomic<std::uint32_t> end_{RUNNING};
    std::atomic<bool> producerSleeps_{false};
    // Written by the consumer.
    alignas(64) std::atomic<std::uint32_t> released_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> consumerSleeps_{false};
    // Only for sleeping and waking.
    alignas(64) std::mutex mutex_;
    std::condition_variable producerWakes_;
    std::condition_variable consumerWakes_;
    alignas(64) std::array<Word, WORDS> ring_{};
};

// The parse's end. Before each record, room(); then up to MAX_RECORD put()s. Once the consumer
// has cancelled, or the run has ended, room() is false and stays so: the parse should stop.
class TokenQueue::Producer {
  public:
    explicit Producer(TokenQueue& queue) : q_(queue) {}

    bool room() { return pos_ < limit_ || refresh(); }
    void put(Word w) { q_.ring_[static_cast<std::uint32_t>(pos_) & MASK] = w, ++pos_; }

    // Every record is put: the consumer codes them all and ends the stream.
    void close() { end(CLOSED); }
    // The run stops without an end (the parse failed): the consumer codes the records put so
    // far, so that the output is what one stage would have written, and ends nothing.
    void abandon() { end(ABANDONED); }

  private:
    bool refresh();
    void publish();
    void end(std::uint32_t how) {
        if (!stopped_) publish();
        stopped_ = true;
        limit_ = 0;
        q_.end_.store(how, std::memory_order_seq_cst);
        q_.wake(q_.consumerWakes_, q_.consumerSleeps_);
    }

    TokenQueue& q_;
    std::uint64_t pos_ = 0;    // words put
    std::uint64_t limit_ = 0;  // room() refreshes from here on
    bool stopped_ = false;
};

// The coding's end: while more(), take() the words of a record, all of which the producer has
// published with its first. Once more() is false, closed() tells whether the producer closed the
// run (code the end of the stream) or abandoned it.
class TokenQueue::Consumer {
  public:
    explicit Consumer(TokenQueue& queue) : q_(queue) {}

    bool more() { return pos_ < avail_ || refill(); }
    Word take() { return q_.ring_[static_cast<std::uint32_t>(pos_++) & MASK]; }

    bool closed() const { return q_.end_.load(std::memory_order_acquire) == CLOSED; }
    // This stage failed: the producer stops at its next record and nothing more is taken.
    void cancel() {
        q_.cancelled_.store(true, std::memory_order_seq_cst);
        q_.wake(q_.producerWakes_, q_.producerSleeps_);
    }

  private:
    bool refill();

    TokenQueue& q_;
    std::uint64_t pos_ = 0;    // words taken
    std::uint64_t avail_ = 0;  // more() refills from here on
};

inline void TokenQueue::Producer::publish() {
    const auto at = static_cast<std::uint32_t>(pos_);
    q_.published_.store(at, std::memory_order_seq_cst);
    if (at - q_.released_.load(std::memory_order_relaxed) >= WAKE)
        q_.wake(q_.consumerWakes_, q_.consumerSleeps_);
}

inline bool TokenQueue::Producer::refresh() {
    if (stopped_) return false;
    publish();
    const auto at = static_cast<std::uint32_t>(pos_);
    const auto free = [this, at] {
        return WORDS - (at - q_.released_.load(std::memory_order_seq_cst));
    };
    for (;;) {
        if (q_.cancelled_.load(std::memory_order_acquire)) {
            stopped_ = true;
            limit_ = 0;
            return false;
        }
        if (const std::uint32_t f = free(); f >= MAX_RECORD) {
            limit_ = pos_ + std::min(BATCH, f - MAX_RECORD + 1);
            return true;
        }
        // Full: sleep until the consumer has made room for WAKE words, or cancelled.
        q_.sleepUntil(q_.producerWakes_, q_.producerSleeps_, [this, &free] {
            return free() >= WAKE || q_.cancelled_.load(std::memory_order_seq_cst);
        });
    }
}

inline bool TokenQueue::Consumer::refill() {
    const auto at = static_cast<std::uint32_t>(pos_);
    // Everything taken so far goes back to the producer.
    q_.released_.store(at, std::memory_order_seq_cst);
    if (WORDS - (q_.published_.load(std::memory_order_relaxed) - at) >= WAKE)
        q_.wake(q_.producerWakes_, q_.producerSleeps_);
    const auto ready = [this, at] { return q_.published_.load(std::memory_order_seq_cst) - at; };
    for (;;) {
        std::uint32_t r = ready();
        if (q_.end_.load(std::memory_order_seq_cst) != RUNNING) {
            // The producer publishes before it ends the run: its last words are there now.
            r = ready();
            if (r == 0) return false;
        }
        if (r != 0) {
            avail_ = pos_ + std::min(r, BATCH);
            return true;
        }
        // Empty: sleep until WAKE words are published, or the run ends.
        q_.sleepUntil(q_.consumerWakes_, q_.consumerSleeps_, [this, &ready] {
            return ready() >= WAKE || q_.end_.load(std::memory_order_seq_cst) != RUNNING;
        });
    }
}

}  // namespace vornic::core
