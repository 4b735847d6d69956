// One encoder stage against two, side by side: each file (and all of them back to back) coded
// by both formats, one and two stages alternating; medians of wall and CPU (user + sys) time and
// their ratios.
//   vornic_stages_bench [--runs N] [--sizes | --only 1|2] [FILE...]
// Without files, the corpus files (VORNIC_CORPUS_DIR). --sizes codes prefixes of 4 KiB to 4 MiB
// of the first file instead, two stages from the first token on: where a thread starts to pay.
// Pin it (taskset) to fixed cores; compare within one run.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/stage_thread.h"
#include "corpus.h"
#include "lib/format_table.h"

namespace {

using vornic::bench::Bytes;
using namespace vornic::core;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return s(u.ru_utime) + s(u.ru_stime);
}

struct Times {
    double wall, cpu;
};

Times encodeOnce(RunEncoder& encoder, const std::uint8_t* data, std::size_t n, Bytes& out) {
    out.clear();
    const double c0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    InputSource in = InputSource::memory({data, n});
    OutputSink sink = OutputSink::memory(out);
    if (encoder.encode(in, sink) != Status::Ok) std::fprintf(stderr, "encoding failed\n");
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(t1 - t0).count(), cpuSeconds() - c0};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs one and two stages alternately `runs` times each; prints a line.
void compare(const std::string& name, const FormatRow& row, const std::uint8_t* data, std::size_t n,
             int runs, std::uint64_t after) {
    auto one = row.makeEncoder();
    auto two = row.makeEncoder();
    two->setStages(2, after);
    std::vector<double> w1, c1, w2, c2;
    Bytes a, b;
    for (int r = 0; r < runs; ++r) {
        const Times t1 = encodeOnce(*one, data, n, a);
        const Times t2 = encodeOnce(*two, data, n, b);
        w1.push_back(t1.wall), c1.push_back(t1.cpu), w2.push_back(t2.wall), c2.push_back(t2.cpu);
        if (a != b) std::fprintf(stderr, "%s %s: the outputs differ\n", row.name, name.c_str());
    }
    const double mw1 = median(w1), mw2 = median(w2), mc1 = median(c1), mc2 = median(c2);
    std::printf(
        "%-3s %-22s %10zu  wall %9.3f ms / %9.3f ms  speedup %.3fx  cpu %9.3f / %9.3f ms"
        "  cost %.3fx\n",
        row.name, name.c_str(), n, mw1 * 1e3, mw2 * 1e3, mw1 / mw2, mc1 * 1e3, mc2 * 1e3,
        mc2 / mc1);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    int only = 0;
    bool sizes = false;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--sizes") == 0) {
            sizes = true;
        } else {
            paths.emplace_back(argv[i]);
        }
    }
    if (paths.empty()) paths = vornic::bench::corpusFiles(vornic::bench::corpusDir());
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& p : paths)
        files.emplace_back(p.filename().string(), vornic::bench::loadPrefix(p, MAX_INPUT_SIZE));
    if (files.empty()) {
        std::fprintf(stderr, "no input files\n");
        return 1;
    }
    const FormatRow* rows[] = {&FORMAT6, &FORMAT8};
    if (only != 0) {
        // One setting alone, for a profiler.
        for (const FormatRow* row : rows) {
            auto encoder = row->makeEncoder();
            if (only == 2) encoder->setStages(2);
            Bytes out;
            Times sum{0, 0};
            for (int r = 0; r < runs; ++r) {
                for (const auto& f : files) {
                    const Times t = encodeOnce(*encoder, f.second.data(), f.second.size(), out);
                    sum.wall += t.wall, sum.cpu += t.cpu;
                }
            }
            std::printf("%s %d stage(s): wall %.3f s cpu %.3f s\n", row->name, only, sum.wall,
                        sum.cpu);
        }
        return 0;
    }
    if (sizes) {
        const Bytes& data = files.front().second;
        for (const FormatRow* row : rows) {
            for (std::size_t n = 4096; n <= (4u << 20) && n <= data.size(); n *= 2)
                compare(files.front().first, *row, data.data(), n, runs, 0);
        }
        return 0;
    }
    Bytes all;
    for (const auto& f : files)
        all.insert(all.end(), f.second.begin(), f.second.end());
    for (const FormatRow* row : rows) {
        for (const auto& [name, data] : files)
            compare(name, *row, data.data(), data.size(), runs, TWO_STAGE_INPUT);
        if (files.size() > 1) compare("(all)", *row, all.data(), all.size(), runs, TWO_STAGE_INPUT);
    }
    return 0;
}
