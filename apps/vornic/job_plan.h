// What each job of a run writes, and the rule that makes jobs whose files overlap behave as if
// they ran one after another in command-line order, whatever the number of threads:
//
// - a job that would code a file an earlier job already codes (the same name again, another
//   hard link, the same tree named twice) is skipped with a warning;
// - a job whose output is also an earlier job's output is an error, and writes nothing;
// - a job whose input is an earlier job's output, or whose output is an earlier job's input,
//   starts only when that job has finished (committed its output and removed its input).
//
// Files are compared by directory (device and inode) and name, so "a", "./a" and "d/../a" meet.
#pragma once

#include <vector>

#include "file_jobs.h"
#include "options.h"

namespace vornic::app {

// The formats a compressing job codes, in the order of Job::targets.
std::vector<Format> codedFormats(const Options& options);

// Sets each job's targets, toStdout and after, and turns the jobs refused by the rule above, or
// by an output name too long for its directory, into skipped ones.
void planJobs(const Options& options, std::vector<Job>& jobs);

}  // namespace vornic::app
