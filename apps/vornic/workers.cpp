#include "workers.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

namespace vornic::app {

unsigned defaultThreadCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

void runJobs(std::size_t jobs, unsigned threads, std::size_t window,
             const std::function<const std::vector<std::size_t>&(std::size_t)>& after,
             const std::function<void(std::size_t, unsigned)>& work,
             const std::function<void(std::size_t)>& deliver) {
    if (threads <= 1 || jobs <= 1) {
        for (std::size_t i = 0; i < jobs; ++i) {
            work(i, 0);
            deliver(i);
        }
        return;
    }
    std::mutex mutex;
    std::condition_variable startable;  // workers wait here for a job they may start
    std::condition_variable finished;   // the calling thread waits here for the next result
    std::condition_variable worked;     // workers wait here for the jobs theirs comes after
    std::size_t waiting = 0;            // workers waiting on `worked`
    std::size_t next = 0;               // the next job to start
    std::size_t delivered = 0;          // jobs handed back so far
    std::vector<char> done(jobs, 0);

    auto worker = [&](unsigned index) {
        std::unique_lock lock(mutex);
        for (;;) {
            startable.wait(lock, [&] { return next >= jobs || next < delivered + window; });
            if (next >= jobs) return;
            const std::size_t job = next++;
            const std::vector<std::size_t>& first = after(job);
            // Each of them started earlier and waits only for jobs before itself.
            ++waiting;
            worked.wait(lock, [&] {
                return std::all_of(first.begin(), first.end(),
                                   [&](std::size_t k) { return done[k] != 0; });
            });
            --waiting;
            lock.unlock();
            work(job, index);
            lock.lock();
            done[job] = 1;
            // Only the job delivery waits for can wake the calling thread.
            if (job == delivered) finished.notify_one();
            if (waiting > 0) worked.notify_all();
        }
    };
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(threads, jobs));
    std::vector<std::thread> pool;
    pool.reserve(count);
    try {
        for (unsigned t = 0; t < count; ++t)
            pool.emplace_back(worker, t);
    } catch (const std::system_error&) {
        // Fewer threads than asked: those that started do the work.
        if (pool.empty()) {
            for (std::size_t i = 0; i < jobs; ++i) {
                work(i, 0);
                deliver(i);
            }
            return;
        }
    }

    {
        std::unique_lock lock(mutex);
        while (delivered < jobs) {
            finished.wait(lock, [&] { return done[delivered] != 0; });
            lock.unlock();
            deliver(delivered);
            lock.lock();
            ++delivered;
            // One more job may start now.
            startable.notify_one();
        }
    }
    startable.notify_all();  // workers still waiting find nothing left
    for (std::thread& t : pool)
        t.join();
}

}  // namespace vornic::app
