// In-memory throughput of both coders on each sample file.
//   vornic_bench [--benchmark_filter=...]
// Reads the files from VORNIC_CORPUS_DIR (a compile definition, overridable by the environment
// variable of the same name); uses at most the first 4 MiB of each file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/container.h"
#include "corpus.h"
#include "format6/codec6.h"
#include "format8/codec8.h"
#include "lib/format_table.h"

namespace {

using vornic::bench::Bytes;
constexpr std::size_t MAX_BYTES = 4u << 20;

void encodeBench(benchmark::State& state, const vornic::core::FormatRow* codec,
                 const Bytes* input) {
    for (auto _ : state) {
        vornic::core::MemoryResult r = vornic::core::compressMemory(*codec, *input);
        benchmark::DoNotOptimize(r.bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input->size()));
}

void decodeBench(benchmark::State& state, const vornic::core::FormatRow* codec,
                 const Bytes* input) {
    const Bytes packed = vornic::core::compressMemory(*codec, *input).bytes;
    state.counters["ratio"] =
        static_cast<double>(packed.size()) / static_cast<double>(input->size());
    for (auto _ : state) {
        vornic::core::MemoryResult r = vornic::core::decompressMemory(*codec, packed);
        benchmark::DoNotOptimize(r.bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input->size()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = vornic::bench::corpusDir();
    static std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& path : vornic::bench::corpusFiles(dir))
        files.emplace_back(path.filename().string(), vornic::bench::loadPrefix(path, MAX_BYTES));
    for (const auto& [name, data] : files) {
        for (const auto& [tag, codec] :
             {std::pair{"6V", &vornic::core::FORMAT6}, std::pair{"8V", &vornic::core::FORMAT8}}) {
            benchmark::RegisterBenchmark((std::string("encode") + tag + "/" + name).c_str(),
                                         encodeBench, codec, &data)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("decode") + tag + "/" + name).c_str(),
                                         decodeBench, codec, &data)
                ->Unit(benchmark::kMillisecond);
        }
    }
    if (files.empty()) std::fprintf(stderr, "no sample files in %s\n", dir.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
