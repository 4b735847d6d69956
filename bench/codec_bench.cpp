// In-memory throughput of both coders on each sample file.
//   vornic_bench [--benchmark_filter=...]
// Reads the files from VORNIC_CORPUS_DIR (a compile definition, overridable by the environment
// variable of the same name); uses at most the first 4 MiB of each file.
#include <benchmark/benchmark.h>
#include <vornic.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corpus.h"

namespace {

using vornic::bench::Bytes;
// 4u << 20 is 4,194,304 bytes; loadPrefix reads the whole file before cutting it to this size.
constexpr std::size_t MAX_BYTES = 4u << 20;

using EncoderPtr = std::unique_ptr<vornic_encoder, decltype(&vornic_encoder_free)>;
using DecoderPtr = std::unique_ptr<vornic_decoder, decltype(&vornic_decoder_free)>;

// The whole file, through a context made once: every run builds its model afresh in the
// context's memory, as a program coding many files does.
Bytes compress(vornic_encoder* enc, const Bytes& input) {
    // The buffer starts at the bound for this input size and is cut to the written length below,
    // so its allocation is part of each timed encoding.
    Bytes packed(vornic_compress_bound(vornic_encoder_format(enc), input.size()));
    std::size_t written = 0;
    if (vornic_compress_with(enc, input.data(), input.size(), packed.data(), packed.size(),
                             &written) != VORNIC_OK) {
        // An empty vector stands for failure; encodeBench tests for it.
        return {};
    }
    packed.resize(written);
    return packed;
}

void encodeBench(benchmark::State& state, vornic_format format, const Bytes* input) {
    const EncoderPtr enc(vornic_encoder_create(format), &vornic_encoder_free);
    Bytes packed;
    for (auto _ : state) {
        packed = compress(enc.get(), *input);
        benchmark::DoNotOptimize(packed.data());
    }
    // Tested once after the loop, on the last run's result, which keeps the check out of the
    // timing.
    if (packed.empty()) state.SkipWithError("encoding failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input->size()));
}

void decodeBench(benchmark::State& state, vornic_format format, const Bytes* input) {
    const EncoderPtr enc(vornic_encoder_create(format), &vornic_encoder_free);
    const DecoderPtr dec(vornic_decoder_create(format), &vornic_decoder_free);
    // Packed once before the loop, so that only decoding is timed.
    const Bytes packed = compress(enc.get(), *input);
    // Packed size over original size, so smaller is better: 1 MiB from 4 MiB gives 0.25.
    state.counters["ratio"] =
        static_cast<double>(packed.size()) / static_cast<double>(input->size());
    // Made once at the exact original size and overwritten by each run, so the loop allocates no
    // output buffer here, unlike the encoding benchmark.
    Bytes restored(input->size());
    for (auto _ : state) {
        std::size_t written = 0;
        if (vornic_decompress_with(dec.get(), packed.data(), packed.size(), restored.data(),
                                   restored.size(), &written) != VORNIC_OK) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(restored.data());
    }
    // Counts restored bytes, not packed ones, so the speed compares directly with encoding: 10
    // runs over 4 MiB count as 41,943,040 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input->size()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = vornic::bench::corpusDir();
    // The benchmarks keep pointers to these byte vectors. The list is therefore filled completely
    // before the first one is registered, because growing it later could move its elements and
    // leave the pointers dangling.
    static std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& path : vornic::bench::corpusFiles(dir))
        files.emplace_back(path.filename().string(), vornic::bench::loadPrefix(path, MAX_BYTES));
    // Bound by reference: &data must point into files, not at a copy that ends with the loop step.
    for (const auto& [name, data] : files) {
        // Every file is paired with every format the library lists, giving one encoding and one
        // decoding benchmark per pair.
        for (std::size_t i = 0; i < vornic_format_count(); ++i) {
            const vornic_format format = vornic_format_at(i);
            const std::string tag = vornic_format_name(format);
            benchmark::RegisterBenchmark(("encode" + tag + "/" + name).c_str(), encodeBench, format,
                                         &data)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("decode" + tag + "/" + name).c_str(), decodeBench, format,
                                         &data)
                ->Unit(benchmark::kMillisecond);
        }
    }
    // Only a message: with no files nothing is registered, and the run goes on to the normal exit.
    if (files.empty()) std::fprintf(stderr, "no sample files in %s\n", dir.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
