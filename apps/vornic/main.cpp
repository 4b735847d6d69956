// vornic: the everyday command for both formats. Reads the command line, lists and plans the
// jobs, refuses what cannot work before anything is written, and runs the rest.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vornic/vornic.hpp>

#include "command_run.h"
#include "fd_io.h"
#include "file_jobs.h"
#include "job_plan.h"
#include "options.h"
#include "safe_output.h"

namespace vornic::app {
namespace {

constexpr const char* TRY_HELP = "Try 'vornic --help' for more information.\n";

void say(std::string_view text) {
    writeFully(STDERR_FILENO, text);  // nowhere is left to report a failure to
}

// --help and --version.
int printText(const std::string& text) {
    if (const int e = writeFully(STDOUT_FILENO, text); e != 0) {
        say(std::string("vornic: standard output: ") + std::strerror(e) + "\n");
        return FAILURE;
    }
    return SUCCESS;
}

// "vornic e notes.txt notes.6v" is a command line of the original programs, not a list of
// files to compress: said so, and nothing is done.
std::optional<std::string> originalProgramsCommandLine(const Options& o) {
    if (o.files.empty() || (o.files[0] != "e" && o.files[0] != "d")) return std::nullopt;
    struct stat st {};
    if (::lstat(o.files[0].c_str(), &st) == 0 || errno != ENOENT) return std::nullopt;
    return o.files[0] + ": " + std::strerror(ENOENT) +
           "; vornic6 and vornic8 take 'e|d infile outfile', vornic takes the files themselves "
           "(-d to restore)";
}

// What no job may start with, decided before anything is written.
std::optional<std::string> refusal(const Options& o, const std::vector<Job>& jobs) {
    std::size_t toStdout = 0, fromStdin = 0;
    for (const Job& j : jobs) {
        if (j.skip) continue;
        toStdout += j.toStdout ? 1 : 0;
        fromStdin += j.path.empty() ? 1 : 0;
    }
    if (fromStdin > 1) return "standard input can be read only once";
    if (o.mode == Mode::Compress && toStdout > 1) {
        return "several compressed files cannot share standard output: one restores as the "
               "first with trailing data (compress them one by one, or into files)";
    }
    if (o.mode == Mode::Compress && toStdout > 0 && !o.toStdout && !o.force &&
        ::isatty(STDOUT_FILENO)) {
        return "compressed data not written to a terminal (use -c or -f to force it)";
    }
    if (o.mode != Mode::Compress && fromStdin > 0 && !o.force && ::isatty(STDIN_FILENO)) {
        return "compressed data not read from a terminal (use -f to force it)";
    }
    return std::nullopt;
}

int run(const std::vector<std::string>& args) {
    const auto parsed = parseOptions(args);
    if (const auto* e = std::get_if<UsageError>(&parsed)) {
        say("vornic: " + e->message + "\n" + TRY_HELP);
        return FAILURE;
    }
    const Parsed& p = std::get<Parsed>(parsed);
    if (p.action == Action::Help) return printText(helpText());
    if (p.action == Action::Version) return printText("vornic " + std::string(version()) + "\n");
    const Options& o = p.options;
    if (const auto line = originalProgramsCommandLine(o)) {
        say("vornic: " + *line + "\n" + TRY_HELP);
        return FAILURE;
    }

    // A file beyond RLIMIT_FSIZE must fail the write, not kill the run.
    std::signal(SIGXFSZ, SIG_IGN);
    installSignalHandlers();

    std::vector<Job> jobs = gatherJobs(o);
    planJobs(o, jobs);
    if (const auto r = refusal(o, jobs)) {
        say("vornic: " + *r + "\n");
        return FAILURE;
    }
    return runPlannedJobs(o, jobs);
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
