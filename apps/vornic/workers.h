// The job queue: jobs run on a fixed set of worker threads, and their results are handed back
// on the calling thread strictly in job order, each as soon as it and all before it are done.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace vornic::app {

// Runs work(job, worker) for every job in [0, jobs) on `threads` threads (worker is the thread's
// index, for its own library contexts) and deliver(job) on the calling thread in job order.
// With one thread everything runs on the calling thread. A job starts only while fewer than
// `window` finished jobs wait for delivery, which bounds what they hold, and its work starts
// only when the work of every job in after(job) (all earlier jobs) has finished. No callable
// may throw.
void runJobs(std::size_t jobs, unsigned threads, std::size_t window,
             const std::function<const std::vector<std::size_t>&(std::size_t job)>& after,
             const std::function<void(std::size_t job, unsigned worker)>& work,
             const std::function<void(std::size_t job)>& deliver);

// The number of threads -T 0 means: the processors this process may run on.
unsigned defaultThreadCount();

}  // namespace vornic::app
