// One job's work: compress, restore, test or list a single input through the library, with
// its output safely in place (or waiting for standard output) and its messages collected for
// printing in command-line order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vornic/vornic.hpp>

#include "file_jobs.h"
#include "options.h"
#include "progress.h"
#include "spool.h"

namespace vornic::app {

// One worker's library contexts, made when first needed and reused for every file: one per
// format it meets (a decoder for every format at once would hold all their models).
class Contexts {
  public:
    Encoder* encoder(Format f);
    Decoder* decoder(Format f);

  private:
    std::vector<std::unique_ptr<Encoder>> encoders_;
    std::vector<std::unique_ptr<Decoder>> decoders_;
};

struct ListRow {
    Format format = Format::V6;
    std::uint64_t compressed = 0;
    std::uint64_t original = 0;
};

struct JobOutcome {
    std::vector<Notice> notices;        // printed as "vornic: NAME: text"
    std::string report;                 // -v line, or "NAME: OK" for -t
    std::optional<ListRow> row;         // -l
    std::unique_ptr<Spool> stdoutData;  // bytes that wait for standard output
};

struct RunSettings {
    const Options* options = nullptr;
    ProgressCounters* counters = nullptr;
    bool toStdout = false;      // output goes to standard output
    bool stdoutDirect = false;  // ... and may be written as it is made (a single job)
};

// Never throws: a failure becomes a notice.
void runJob(const Job& job, const RunSettings& settings, Contexts& contexts, JobOutcome& outcome);

// "28.7%": compressed as a share of original; "-" for an empty original.
std::string formatRatio(std::uint64_t compressed, std::uint64_t original);

}  // namespace vornic::app
