// A run of the command over its planned jobs: the worker threads, the progress line, and the
// delivery of each job's output and messages in command-line order, with the exit status.
#pragma once

#include <vector>

#include "file_jobs.h"
#include "options.h"

namespace vornic::app {

enum ExitStatus { SUCCESS = 0, FAILURE = 1, WARNING = 2 };

// Runs the jobs and returns the exit status.
int runPlannedJobs(const Options& options, const std::vector<Job>& jobs);

}  // namespace vornic::app
