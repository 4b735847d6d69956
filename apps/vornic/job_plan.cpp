/*
 * Decides in one pass, in command-line order, what each job writes and which earlier jobs it waits
 * for. A job that writes files is checked against maps of the files already coded, the entries
 * already written and the entries already read, and enters the last two only once accepted.
 * `after` thus holds nothing but smaller indexes, so waiting jobs cannot form a cycle. Nothing on
 * disk is changed: directories are only looked up, and the answers kept for the length of the
 * pass.
 */
#include "job_plan.h"

#include <cerrno>
#include <climits>
#include <compare>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "naming.h"

namespace vornic::app {
namespace {

// A directory entry: the directory by device and inode, and the name in it. An entry whose
// directory cannot be found keeps the path as given (dev and ino 0).
struct EntryKey {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;
    auto operator<=>(const EntryKey&) const = default;
};

std::pair<std::string, std::string> splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    // "/a" gives "/" and "a"; cutting at position 0 would leave an empty directory name.
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The directories the plan has looked at, each asked once: thousands of files share a few.
class Directories {
  public:
    // The system resolves the directory, the path is not edited: for "d/../a" the question is
    // about "d/..", which has the device and inode of "." when d is a plain subdirectory.
    EntryKey keyOf(const std::string& path) {
        const auto [dir, name] = splitPath(path);
        const Info& d = of(dir);
        if (!d.found) return EntryKey{0, 0, path};
        return EntryKey{d.dev, d.ino, name};
    }

    // The longest name the directory of `path` takes.
    long nameMax(const std::string& path) { return of(splitPath(path).first).nameMax; }

  private:
    struct Info {
        bool found = false;
        dev_t dev = 0;
        ino_t ino = 0;
        long nameMax = NAME_MAX;
    };

    const Info& of(const std::string& dir) {
        auto [it, fresh] = seen_.try_emplace(dir);
        if (fresh) {
            struct stat st {};
            Info& d = it->second;
            if (::stat(dir.c_str(), &st) == 0) {
                d.found = true;
                d.dev = st.st_dev;
                d.ino = st.st_ino;
            }
            const long n = ::pathconf(dir.c_str(), _PC_NAME_MAX);
            // pathconf gives -1 for an error or for no limit; NAME_MAX then stays.
            if (n > 0) d.nameMax = n;
        }
        return it->second;
    }

    std::map<std::string, Info> seen_;
};

std::string nameOfEntry(const std::string& path) {
    return splitPath(path).second;
}

std::string duplicateText(const Job& job, const Job& first, bool sameEntry) {
    if (sameEntry) return "is named more than once; coded once";
    // The link count includes the name itself: 3 links are 2 other links. The type is unsigned, so
    // 0 would wrap without the test.
    const nlink_t others = job.id->links > 0 ? job.id->links - 1 : 0;
    return "has " + std::to_string(others) + (others == 1 ? " other link" : " other links") +
           "; coded once, as " + first.name;
}

void skip(Job& job, Severity severity, std::string text) {
    job.skip = Notice{severity, std::move(text)};
    job.targets.clear();
    job.after.clear();
}

std::vector<std::string> targetsOf(const Options& o, const Job& job) {
    if (o.mode == Mode::Compress) {
        std::vector<std::string> t;
        for (Format f : codedFormats(o))
            t.push_back(o.output ? *o.output : compressedName(job.path, f));
        return t;
    }
    if (o.output) return {*o.output};
    if (auto r = restoredName(job.path)) return {*r};
    return {};
}

}  // namespace

std::vector<Format> codedFormats(const Options& options) {
    if (!options.smallest) return {options.format};
    return std::vector<Format>(formats().begin(), formats().end());
}

void planJobs(const Options& o, std::vector<Job>& jobs) {
    if (o.mode != Mode::Compress && o.mode != Mode::Decompress) return;
    Directories dirs;
    std::map<EntryKey, std::size_t> writerOf;                // output entry -> job
    std::map<EntryKey, std::vector<std::size_t>> readersOf;  // input entry -> jobs
    std::map<std::pair<dev_t, ino_t>, std::size_t> coded;    // input file -> job
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Job& j = jobs[i];
        if (j.skip) continue;
        j.toStdout = o.toStdout || (j.path.empty() && !o.output);
        // Standard output has no directory entry to compare, so such a job takes no part in the
        // checks below.
        if (j.toStdout) continue;
        j.targets = targetsOf(o, j);
        if (j.targets.empty()) {
            skip(j, Severity::Warning, "unknown suffix, skipped (use -c or -o)");
            continue;
        }
        std::optional<EntryKey> input;
        if (!j.path.empty()) input = dirs.keyOf(j.path);
        if (j.id) {
            // Keyed by device and inode, so hard links and followed symbolic links meet here
            // though their entries differ. Standard input has no id and is not compared.
            const auto [it, fresh] = coded.try_emplace({j.id->dev, j.id->ino}, i);
            if (!fresh) {
                const Job& first = jobs[it->second];
                skip(j, Severity::Warning,
                     duplicateText(j, first, input && *input == dirs.keyOf(first.path)));
                continue;
            }
        }
        // With -o, several formats give the same target more than once. The set keeps one, and as
        // writerOf is filled only after acceptance, the job does not collide with itself.
        std::set<EntryKey> outputs;
        std::string refusal;
        for (const std::string& t : j.targets) {
            if (static_cast<long>(nameOfEntry(t).size()) > dirs.nameMax(t)) {
                refusal = "cannot write " + t + ": " + std::strerror(ENAMETOOLONG);
                break;
            }
            const EntryKey key = dirs.keyOf(t);
            if (const auto w = writerOf.find(key); w != writerOf.end()) {
                refusal = t + " is also the output of " + jobs[w->second].name + "; not written";
                break;
            }
            outputs.insert(key);
        }
        if (!refusal.empty()) {
            skip(j, Severity::Error, std::move(refusal));
            continue;
        }
        // What this job reads must first be written, and what it replaces first be read.
        if (input) {
            // Looked up before this job's own entries go in: a job whose output is its own input
            // would otherwise wait for itself and never start.
            if (const auto w = writerOf.find(*input); w != writerOf.end())
                j.after.push_back(w->second);
        }
        for (const EntryKey& key : outputs) {
            if (const auto r = readersOf.find(key); r != readersOf.end()) {
                j.after.insert(j.after.end(), r->second.begin(), r->second.end());
                // These readers cannot leave their input to a later removal: by then this job may
                // have put its output under that name.
                for (std::size_t k : r->second)
                    jobs[k].removeAtOnce = true;
            }
        }
        for (const EntryKey& key : outputs)
            writerOf[key] = i;
        if (input) readersOf[*input].push_back(i);
    }
}

}  // namespace vornic::app
