#include "file_jobs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include "naming.h"

namespace vornic::app {
namespace {

FileId idOf(const struct stat& st) {
    return FileId{st.st_dev, st.st_ino, st.st_nlink};
}

Job skipped(const std::string& path, Severity severity, std::string text) {
    Job j;
    j.path = path;
    j.name = path;
    j.skip = Notice{severity, std::move(text)};
    return j;
}

// Whether a regular file belongs to this run, by its name: compression leaves files with a
// format suffix alone, restoring takes only them (-t and -l take any file).
std::optional<Notice> nameRule(const Options& o, const std::string& path) {
    if (o.mode == Mode::Compress && hasFormatSuffix(path) && !o.force) {
        return Notice{Severity::Warning, "already has a format suffix, skipped"};
    }
    if (o.mode == Mode::Decompress && !o.toStdout && !o.output && !hasFormatSuffix(path)) {
        return Notice{Severity::Warning, "unknown suffix, skipped (use -c or -o)"};
    }
    return std::nullopt;
}

void addTree(const Options& o, const std::string& dir, std::vector<Job>& jobs);

void addFound(const Options& o, const std::string& path, std::vector<Job>& jobs) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        jobs.push_back(skipped(path, Severity::Error, std::strerror(errno)));
    } else if (S_ISDIR(st.st_mode)) {
        addTree(o, path, jobs);
    } else if (isTemporaryName(path)) {
        // Left by a run that was killed outright: not the user's data.
    } else if (S_ISLNK(st.st_mode)) {
        jobs.push_back(skipped(path, Severity::Warning, "is a symbolic link, skipped"));
    } else if (!S_ISREG(st.st_mode)) {
        jobs.push_back(skipped(path, Severity::Warning, "is not a regular file, skipped"));
    } else if (!nameRule(o, path) &&
               (o.mode == Mode::Compress || o.mode == Mode::Decompress || hasFormatSuffix(path))) {
        // Files found in a tree that the name rule leaves out are passed over in silence
        // (running the same command twice over a tree should not warn about every file), and
        // -t and -l take only compressed files from a tree.
        Job j;
        j.path = path;
        j.name = path;
        j.size = static_cast<std::uint64_t>(st.st_size);
        j.id = idOf(st);
        jobs.push_back(std::move(j));
    }
}

void addTree(const Options& o, const std::string& dir, std::vector<Job>& jobs) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        jobs.push_back(skipped(dir, Severity::Error, std::strerror(errno)));
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    // Sorted, so that the order of outputs and messages does not depend on the directory.
    std::sort(names.begin(), names.end());
    const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
    for (const std::string& n : names)
        addFound(o, prefix + n, jobs);
}

void addNamed(const Options& o, const std::string& path, std::vector<Job>& jobs) {
    if (path == "-") {
        Job j;
        j.name = STDIN_NAME;
        j.named = true;
        jobs.push_back(std::move(j));
        return;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        jobs.push_back(skipped(path, Severity::Error, std::strerror(errno)));
        return;
    }
    if (S_ISLNK(st.st_mode)) {
        // A link is followed where no file is written beside it, or with -f.
        const bool writesBeside =
            !o.toStdout && (o.mode == Mode::Compress || o.mode == Mode::Decompress);
        if (!o.force && writesBeside) {
            jobs.push_back(skipped(path, Severity::Warning,
                                   "is a symbolic link, skipped (use -f to follow it)"));
            return;
        }
        if (::stat(path.c_str(), &st) != 0) {
            jobs.push_back(skipped(path, Severity::Error, std::strerror(errno)));
            return;
        }
    }
    if (S_ISDIR(st.st_mode)) {
        if (o.recursive) {
            addTree(o, path, jobs);
        } else {
            jobs.push_back(skipped(path, Severity::Warning, "is a directory, skipped (use -r)"));
        }
        return;
    }
    if (!S_ISREG(st.st_mode) && !o.force) {
        jobs.push_back(
            skipped(path, Severity::Warning, "is not a regular file, skipped (use -f to read it)"));
        return;
    }
    if (S_ISREG(st.st_mode)) {
        if (auto n = nameRule(o, path)) {
            jobs.push_back(skipped(path, n->severity, n->text));
            return;
        }
    }
    Job j;
    j.path = path;
    j.name = path;
    j.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    j.named = true;
    j.id = idOf(st);
    jobs.push_back(std::move(j));
}

}  // namespace

std::vector<Job> gatherJobs(const Options& options) {
    std::vector<Job> jobs;
    if (options.files.empty()) {
        addNamed(options, "-", jobs);
        return jobs;
    }
    for (const std::string& f : options.files)
        addNamed(options, f, jobs);
    return jobs;
}

}  // namespace vornic::app
