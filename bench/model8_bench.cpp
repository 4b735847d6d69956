// The 8V model loops alone: encoder and decoder on a fresh model over the first 2 MiB of each
// of four sample files, without container or file I/O. Reports ns per input byte beside the
// throughput, and the number of range sweeps in a run.
//   vornic_model8_bench [--benchmark_filter=...]
// Reads the files from VORNIC_CORPUS_DIR (a compile definition, overridable by the environment
// variable of the same name).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_io.h"
#include "corpus.h"
#include "format8/decoder8.h"
#include "format8/encoder8.h"

namespace {

using vornic::bench::Bytes;
constexpr std::size_t MAX_BYTES = 2u << 20;

// The stats are held by value because the encoder they come from is destroyed when encode()
// returns.
struct Encoded {
    Bytes packed;
    vornic::core::v8::ModelStats stats;
};

// Builds a new encoder for each call, so in encodeLoop the timing covers setting up the model as
// well as coding.
Encoded encode(const Bytes& input) {
    Encoded e;
    auto in = vornic::core::InputSource::memory(input);
    auto out = vornic::core::OutputSink::memory(e.packed);
    const auto encoder = std::make_unique<vornic::core::v8::Encoder>(in, out);
    // An empty result marks failure; encodeLoop tests for it once its loop has ended.
    if (encoder->run() != vornic::core::Status::Ok) e.packed.clear();
    e.stats = encoder->model().stats;
    return e;
}

void setCounters(benchmark::State& state, const Bytes& input, const Encoded& e) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    // The rate is bytes per second, and kInvert turns it into seconds per byte, printed with an SI
    // prefix: 20,000,000 bytes in 1 s give 5e-8, shown as 50n.
    state.counters["ns/byte"] =
        benchmark::Counter(static_cast<double>(state.iterations() * input.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // A plain value from a single encoding, not summed over the iterations.
    state.counters["sweeps"] = static_cast<double>(e.stats.sweeps);
}

void encodeLoop(benchmark::State& state, const Bytes* input) {
    Encoded last;
    for (auto _ : state) {
        last = encode(*input);
        benchmark::DoNotOptimize(last.packed.data());
    }
    if (last.packed.empty()) state.SkipWithError("encoding failed");
    setCounters(state, *input, last);
}

// Encodes once before the timed loop, so only decoder construction and decoding are measured; the
// sweeps reported are those of that encoding.
void decodeLoop(benchmark::State& state, const Bytes* input) {
    const Encoded e = encode(*input);
    Bytes restored;
    for (auto _ : state) {
        restored.clear();
        auto in = vornic::core::InputSource::memory(e.packed);
        auto out = vornic::core::OutputSink::memory(restored);
        // The decoder is told the restored size; MAX_BYTES, 2,097,152, keeps it well inside 32
        // signed bits.
        const auto decoder = std::make_unique<vornic::core::v8::Decoder>(
            in, out, static_cast<std::int32_t>(input->size()));
        const vornic::core::Status st = decoder->run();
        benchmark::DoNotOptimize(restored.data());
        if (st != vornic::core::Status::Ok) state.SkipWithError("decoding failed");
    }
    // Compares the last pass only, outside the timing.
    if (restored != *input) state.SkipWithError("round trip differs");
    setCounters(state, *input, e);
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = vornic::bench::corpusDir();
    static std::vector<std::pair<std::string, Bytes>> files;
    // A file that is not there is skipped, and its benchmarks are then not registered.
    for (const char* name : {"kjv.txt", "access.log", "cxx-headers.tar", "libstdcxx.so"}) {
        const std::filesystem::path path = dir / name;
        if (std::filesystem::is_regular_file(path))
            files.emplace_back(name, vornic::bench::loadPrefix(path, MAX_BYTES));
    }
    // Registration waits until the vector is complete: the benchmarks keep pointers to its
    // elements, which a later emplace_back could move.
    for (const auto& [name, data] : files) {
        benchmark::RegisterBenchmark(("model8/encode/" + name).c_str(), encodeLoop, &data)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("model8/decode/" + name).c_str(), decodeLoop, &data)
            ->Unit(benchmark::kMillisecond);
    }
    if (files.empty()) std::fprintf(stderr, "no sample files in %s\n", dir.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
