// vornic: the everyday command for both formats. Parses the command line, lists the jobs,
// runs them on the worker threads and prints results and messages in command-line order.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <vornic/vornic.hpp>

#include "coding.h"
#include "fd_io.h"
#include "file_jobs.h"
#include "job_plan.h"
#include "options.h"
#include "progress.h"
#include "safe_output.h"
#include "workers.h"

namespace vornic::app {
namespace {

enum Exit { SUCCESS = 0, FAILURE = 1, WARNING = 2 };

void say(std::string_view text) {
    writeFully(STDERR_FILENO, text);  // nowhere is left to report a failure to
}

std::string listLine(const std::string& format, const std::string& compressed,
                     const std::string& original, const std::string& ratio,
                     const std::string& name) {
    char text[128];
    std::snprintf(text, sizeof text, "%-6s %12s %12s %7s  ", format.c_str(), compressed.c_str(),
                  original.c_str(), ratio.c_str());
    return text + name + "\n";
}

int run(const std::vector<std::string>& args) {
    const auto parsed = parseOptions(args);
    if (const auto* e = std::get_if<UsageError>(&parsed)) {
        say("vornic: " + e->message + "\nTry 'vornic --help' for more information.\n");
        return FAILURE;
    }
    const Parsed& p = std::get<Parsed>(parsed);
    if (p.action == Action::Help || p.action == Action::Version) {
        const std::string text = p.action == Action::Help
                                     ? std::string(helpText())
                                     : "vornic " + std::string(vornic_version()) + "\n";
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                       std::fflush(stdout) == 0
                   ? SUCCESS
                   : FAILURE;
    }
    const Options& o = p.options;

    // A file beyond RLIMIT_FSIZE must fail the write, not kill the run with its temporary
    // file in place.
    std::signal(SIGXFSZ, SIG_IGN);
    installSignalHandlers();

    std::vector<Job> jobs = gatherJobs(o);
    planJobs(o, jobs);
    auto toStdout = [](const Job& j) { return j.toStdout; };
    std::size_t coded = 0, stdoutJobs = 0, stdinJobs = 0;
    std::uint64_t totalIn = 0;
    for (const Job& j : jobs) {
        if (j.skip) continue;
        ++coded;
        stdoutJobs += toStdout(j) ? 1 : 0;
        stdinJobs += j.path.empty() ? 1 : 0;
        totalIn += j.size;
    }
    if (stdinJobs > 1) {
        say("vornic: standard input can be read only once\n");
        return FAILURE;
    }
    if (o.mode == Mode::Compress && stdoutJobs > 1) {
        say("vornic: several compressed files cannot share standard output: one restores as "
            "the first with trailing data (compress them one by one, or into files)\n");
        return FAILURE;
    }
    if (o.mode == Mode::Compress && stdoutJobs > 0 && !o.toStdout && !o.force &&
        ::isatty(STDOUT_FILENO)) {
        say("vornic: compressed data not written to a terminal (use -c or -f to force it)\n");
        return FAILURE;
    }
    if (o.mode != Mode::Compress && stdinJobs > 0 && !o.force && ::isatty(STDIN_FILENO)) {
        say("vornic: compressed data not read from a terminal (use -f to force it)\n");
        return FAILURE;
    }

    const unsigned threads = o.threads == 0 ? defaultThreadCount() : o.threads;
    ProgressCounters counters;
    const bool drawProgress =
        o.progress && !o.quiet && o.mode != Mode::List && ::isatty(STDERR_FILENO);
    Console console(drawProgress, counters, coded, totalIn);

    RunSettings settings;
    settings.options = &o;
    settings.counters = &counters;
    // Output for standard output is written as it is made when nothing else can come first.
    const bool stdoutDirect = threads <= 1 || coded <= 1;
    std::vector<Contexts> contexts(std::max(1u, threads));
    std::vector<JobOutcome> outcomes(jobs.size());

    int status = SUCCESS;
    auto note = [&](Severity s) {
        if (s == Severity::Error) status = FAILURE;
        if (s == Severity::Warning && status == SUCCESS) status = WARNING;
    };
    std::size_t listed = 0;
    ListRow total;
    bool stdoutFailed = false;
    auto outLine = [&](const std::string& text) {
        if (!stdoutFailed && !console.out(text)) {
            stdoutFailed = true;
            console.error(std::string("vornic: standard output: ") + std::strerror(errno) + "\n");
            note(Severity::Error);
        }
    };

    auto work = [&](std::size_t i, unsigned worker) {
        const Job& j = jobs[i];
        if (j.skip) return;
        RunSettings s = settings;
        s.toStdout = toStdout(j);
        s.stdoutDirect = stdoutDirect;
        runJob(j, s, contexts[worker], outcomes[i]);
        counters.filesDone.fetch_add(1, std::memory_order_relaxed);
    };
    auto deliverOne = [&](std::size_t i) {
        const Job& j = jobs[i];
        JobOutcome& out = outcomes[i];
        if (j.skip) out.notices.push_back(*j.skip);
        if (out.stdoutData && !stdoutFailed && !console.out(*out.stdoutData)) {
            stdoutFailed = true;
            out.notices.push_back({Severity::Error, std::string("cannot write standard output: ") +
                                                        std::strerror(errno)});
        }
        out.stdoutData.reset();
        for (const Notice& n : out.notices) {
            note(n.severity);
            if (n.severity == Severity::Warning && o.quiet) continue;
            console.error("vornic: " + j.name + ": " + n.text + "\n");
        }
        if (!out.report.empty()) {
            if (o.mode == Mode::Test) {
                outLine(out.report);
            } else {
                console.error(out.report);
            }
        }
        if (out.row) {
            if (listed++ == 0)
                outLine(listLine("format", "compressed", "original", "ratio", "name"));
            const ListRow& r = *out.row;
            outLine(listLine(nameOf(r.format), std::to_string(r.compressed),
                             std::to_string(r.original), formatRatio(r.compressed, r.original),
                             j.name));
            total.compressed += r.compressed;
            total.original += r.original;
        }
        out = JobOutcome{};
    };
    auto deliver = [&](std::size_t i) {
        try {
            deliverOne(i);
        } catch (const std::exception&) {
            // Only an allocation can fail here; the job's own work is done.
            note(Severity::Error);
            console.error("vornic: out of memory\n");
        }
    };
    // Finished jobs wait for their turn; only output for standard output makes that costly.
    const std::size_t window =
        stdoutJobs > 0 && !stdoutDirect ? 2 * std::size_t{threads} + 2 : jobs.size() + 1;
    runJobs(
        jobs.size(), threads, window, [&](std::size_t i) -> const auto& { return jobs[i].after; },
        work, deliver);
    if (listed > 1) {
        outLine(listLine("total", std::to_string(total.compressed), std::to_string(total.original),
                         formatRatio(total.compressed, total.original),
                         "(" + std::to_string(listed) + " files)"));
    }
    console.stop();
    return status;
}

// A descriptor among 0-2 that is closed gets /dev/null, opened for the other direction: no file
// this run opens can land there (a message written to standard error would land in an output),
// and reading or writing the stream still fails with EBADF, as on a closed one.
void occupyClosedStandardStreams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor, which is fd: those below it are open by now.
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (null >= 0 && null != fd) ::close(null);
    }
}

}  // namespace
}  // namespace vornic::app

int main(int argc, char** argv) {
    vornic::app::occupyClosedStandardStreams();
    try {
        return vornic::app::run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        vornic::app::say("vornic: out of memory\n");
    } catch (const std::exception& e) {
        vornic::app::say(std::string("vornic: ") + e.what() + "\n");
    } catch (...) {
        vornic::app::say("vornic: unexpected failure\n");
    }
    return vornic::app::FAILURE;
}
