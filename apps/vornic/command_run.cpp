#include "command_run.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include <unistd.h>

#include "coding.h"
#include "input_removal.h"
#include "list_table.h"
#include "progress.h"
#include "stdout_turns.h"
#include "workers.h"

namespace vornic::app {
namespace {

struct Totals {
    std::size_t files = 0;      // jobs that code a file
    std::size_t toStdout = 0;   // ... to standard output
    std::uint64_t bytesIn = 0;  // the inputs' sizes, as far as known
};

Totals totalsOf(const std::vector<Job>& jobs) {
    Totals t;
    for (const Job& j : jobs) {
        if (j.skip) continue;
        ++t.files;
        t.toStdout += j.toStdout ? 1 : 0;
        t.bytesIn += j.size;
    }
    return t;
}

class CommandRun {
  public:
    CommandRun(const Options& o, const std::vector<Job>& jobs)
        : o_(o),
          jobs_(jobs),
          totals_(totalsOf(jobs)),
          threads_(o.threads == 0 ? defaultThreadCount() : o.threads),
          console_(o.progress && !o.quiet && o.mode != Mode::List && ::isatty(STDERR_FILENO),
                   counters_, totals_.files, totals_.bytesIn),
          contexts_(std::max(1u, threads_)),
          outcomes_(jobs.size()) {
        settings_.options = &o_;
        settings_.counters = &counters_;
        settings_.turns = &turns_;
    }

    int execute();

  private:
    void work(std::size_t i, unsigned worker);
    int encoderThreads() const;
    void deliver(std::size_t i);
    void deliverOutcome(std::size_t i);
    void writeHeldOutput(JobOutcome& out);
    void print(std::size_t i, const JobOutcome& out);
    void printMessages(const Job& job, const JobOutcome& out);
    void syncAndRemove();
    void outLine(const std::string& text);
    void note(Severity s);
    bool droppedAfterStdoutFailed(std::size_t i) const {
        return jobs_[i].toStdout && turns_.failedAt() < i;
    }

    const Options& o_;
    const std::vector<Job>& jobs_;
    const Totals totals_;
    const unsigned threads_;
    ProgressCounters counters_;
    Console console_;
    StdoutTurns turns_;
    RunSettings settings_;
    std::vector<Contexts> contexts_;
    std::vector<JobOutcome> outcomes_;
    ListTable table_;
    PendingRemovals removals_;
    // Outcomes delivered since the first pending removal: printed, in order, once the inputs
    // are removed.
    struct Waiting {
        std::size_t job;
        JobOutcome outcome;
        bool removing;  // one of the removals pending, in order
    };
    std::vector<Waiting> waiting_;
    int status_ = SUCCESS;
    bool linesFailed_ = false;  // a -t or -l line could not be written
};

int CommandRun::execute() {
    // Finished jobs wait for their turn; only output for standard output makes that costly.
    const std::size_t window =
        totals_.toStdout > 0 && threads_ > 1 ? 2 * std::size_t{threads_} + 2 : jobs_.size() + 1;
    runJobs(
        jobs_.size(), threads_,
        window, [&](std::size_t i) -> const auto& { return jobs_[i].after; },
        [&](std::size_t i, unsigned worker) { work(i, worker); },
        [&](std::size_t i) { deliver(i); });
    syncAndRemove();
    if (const std::string totals = table_.totals(); !totals.empty()) outLine(totals);
    console_.stop();
    return status_;
}

void CommandRun::work(std::size_t i, unsigned worker) {
    const Job& j = jobs_[i];
    // Nothing more reaches a standard output that failed: such a job is not even run.
    if (j.skip || droppedAfterStdoutFailed(i)) return;
    contexts_[worker].setEncoderThreads(encoderThreads());
    runJob(j, i, settings_, contexts_[worker], outcomes_[i]);
    counters_.filesDone.fetch_add(1, std::memory_order_relaxed);
}

// A file is compressed on two threads (the library's two stages) while threads are to spare:
// under -T0 while fewer files than cores remain to be coded, so that a single file, or the last
// ones of a run, finish sooner; under -T N while two threads for each file remaining stay
// within N.
int CommandRun::encoderThreads() const {
    const std::size_t left = totals_.files - counters_.filesDone.load(std::memory_order_relaxed);
    if (o_.threads == 0) return left < threads_ ? 2 : 1;
    return 2 * left <= o_.threads ? 2 : 1;
}

void CommandRun::deliver(std::size_t i) {
    try {
        deliverOutcome(i);
    } catch (const std::exception&) {
        // Only an allocation can fail here; the job's own work is done.
        note(Severity::Error);
        console_.error("vornic: out of memory\n");
    }
    outcomes_[i] = JobOutcome{};
    turns_.reach(i + 1);
}

void CommandRun::deliverOutcome(std::size_t i) {
    const Job& j = jobs_[i];
    JobOutcome& out = outcomes_[i];
    // Whatever such a job found would not have been met, run after the failed one.
    if (droppedAfterStdoutFailed(i)) return;
    if (j.skip) out.notices.push_back(*j.skip);
    writeHeldOutput(out);
    if (!out.removal && waiting_.empty()) {
        print(i, out);
        return;
    }
    const bool removing = out.removal.has_value();
    if (removing) removals_.add(std::move(*out.removal));
    out.removal.reset();
    waiting_.push_back(Waiting{i, std::move(out), removing});
    if (removals_.full()) syncAndRemove();
}

void CommandRun::print(std::size_t i, const JobOutcome& out) {
    printMessages(jobs_[i], out);
    if (out.row) outLine(table_.add(*out.row, jobs_[i].name));
}

// The pending inputs go, their outputs synced first, and the outcomes that waited for them are
// printed with what kept an input, if anything did.
void CommandRun::syncAndRemove() {
    const std::vector<std::optional<Notice>> kept = removals_.sync();
    auto why = kept.begin();
    for (Waiting& w : waiting_) {
        if (w.removing) {
            if (const std::optional<Notice>& notice = *why++) w.outcome.notices.push_back(*notice);
        }
        print(w.job, w.outcome);
    }
    waiting_.clear();
}

// What a job held for standard output, now that its turn has come. When that fails, the failure
// is the job's one error: written as it was made, the output would have failed at that point,
// before anything the job found later.
void CommandRun::writeHeldOutput(JobOutcome& out) {
    if (!out.stdoutPart) return;
    const int e = out.stdoutPart->writeHeld();
    out.stdoutPart.reset();
    if (e == 0) return;
    out.notices = {
        {Severity::Error, std::string("cannot write standard output: ") + std::strerror(e)}};
    out.report.clear();
}

void CommandRun::printMessages(const Job& job, const JobOutcome& out) {
    for (const Notice& n : out.notices) {
        note(n.severity);
        if (n.severity == Severity::Warning && o_.quiet) continue;
        console_.error("vornic: " + job.name + ": " + n.text + "\n");
    }
    if (out.report.empty()) return;
    if (o_.mode == Mode::Test) {
        outLine(out.report);
    } else {
        console_.error(out.report);
    }
}

void CommandRun::outLine(const std::string& text) {
    if (linesFailed_ || console_.out(text)) return;
    linesFailed_ = true;
    console_.error(std::string("vornic: standard output: ") + std::strerror(errno) + "\n");
    note(Severity::Error);
}

void CommandRun::note(Severity s) {
    if (s == Severity::Error) status_ = FAILURE;
    if (s == Severity::Warning && status_ == SUCCESS) status_ = WARNING;
}

}  // namespace

int runPlannedJobs(const Options& options, const std::vector<Job>& jobs) {
    CommandRun run(options, jobs);
    return run.execute();
}

}  // namespace vornic::app
