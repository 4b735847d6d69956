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
#include "input_removal.h"
#include "list_table.h"
#include "options.h"
#include "progress.h"
#include "spool.h"
#include "stdout_turns.h"

namespace vornic::app {

// One worker's library contexts, made when first needed and reused for every file: one per
// format it meets (a decoder for every format at once would hold all their models).
class Contexts {
  public:
    Encoder* encoder(Format f);
    Decoder* decoder(Format f);
    // The threads the encoders use from their next file on: 1, or 2 for two stages.
    void setEncoderThreads(int n) { encoderThreads_ = n; }

  private:
    int encoderThreads_ = 1;
    std::vector<std::unique_ptr<Encoder>> encoders_;
    std::vector<std::unique_ptr<Decoder>> decoders_;
};

struct JobOutcome {
    std::vector<Notice> notices;             // printed as "vornic: NAME: text"
    std::string report;                      // -v line, or "NAME: OK" for -t
    std::optional<ListRow> row;              // -l
    std::unique_ptr<StdoutPart> stdoutPart;  // output for standard output, maybe still held
    std::optional<Removal> removal;          // --rm: the input, once the output is synced
};

struct RunSettings {
    const Options* options = nullptr;
    ProgressCounters* counters = nullptr;
    StdoutTurns* turns = nullptr;
};

// Runs jobs[index]. Never throws: a failure becomes a notice.
void runJob(const Job& job, std::size_t index, const RunSettings& settings, Contexts& contexts,
            JobOutcome& outcome);

}  // namespace vornic::app
