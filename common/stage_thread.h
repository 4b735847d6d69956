// The second thread of a two-stage run: started for the run and joined at its end, so that no
// thread outlives a call of the library. An exception the stage throws (a sink that grows a vector
// can run out of memory) is rethrown by join(), as the same run on one thread would have thrown
// it.
#pragma once

#include <cstdint>
#include <exception>
#include <thread>
#include <utility>

#include "common/token_queue.h"

namespace vornic::core {

class StageThread {
  public:
    StageThread() = default;
    StageThread(const StageThread&) = delete;
    StageThread& operator=(const StageThread&) = delete;
    ~StageThread() {
        if (thread_.joinable()) thread_.join();
    }

    // Runs body() on a thread of its own. False when no thread can be had: the caller then runs
    // both stages itself.
    template <class Body>
    bool start(Body&& body) noexcept {
        try {
            thread_ = std::thread([this, b = std::forward<Body>(body)]() mutable {
                try {
                    b();
                } catch (...) {
                    error_ = std::current_exception();
                }
            });
            return true;
        } catch (...) {
            return false;
        }
    }

    void join() {
        if (thread_.joinable()) thread_.join();
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

  private:
    std::thread thread_;
    std::exception_ptr error_;
};

// An encoder starts its second stage only once it has read this much input and more follows:
// below it, starting and joining a thread costs more than the stages save.
inline constexpr std::uint64_t TWO_STAGE_INPUT = 64 * 1024;
// Before that, the encoder looks at how far it has read between runs of this many tokens.
inline constexpr std::uint64_t TOKENS_BETWEEN_LOOKS = 1024;

// Runs parse(producer) on this thread and code(consumer) on a second one, for the rest of a run.
// parse returns true when it has put every record (the consumer then ends the stream) and false
// when it stopped: the consumer cancelled, or the parse failed. code stops at a failure of its
// own with consumer.cancel(). False, having run neither, when no thread can be had. An exception
// of either stage ends both and comes out here.
template <class Parse, class Code>
bool runStages(TokenQueue& queue, Parse&& parse, Code&& code) {
    queue.reset();
    StageThread thread;
    const bool started = thread.start([&queue, &code] {
        TokenQueue::Consumer consumer(queue);
        try {
            code(consumer);
        } catch (...) {
            consumer.cancel();
            throw;
        }
    });
    if (!started) return false;
    TokenQueue::Producer producer(queue);
    try {
        if (parse(producer)) {
            producer.close();
        } else {
            producer.abandon();
        }
    } catch (...) {
        producer.abandon();
        try {
            thread.join();
        } catch (...) {  // the parse's exception is the one the run reports
        }
        throw;
    }
    thread.join();
    return true;
}

}  // namespace vornic::core
