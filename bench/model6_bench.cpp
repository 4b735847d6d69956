// The 6V hot loops alone: the stream coders on in-memory input (no container, no files) and the
// trie update with its child index in a full range.
//   vornic_model6_bench [--benchmark_filter=...]
// The input is the first 128 KiB of each sample file in VORNIC_CORPUS_DIR (a compile definition,
// overridable by the environment variable of the same name), or made text without them.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "corpus.h"
#include "format6/child_index.h"
#include "format6/codec6.h"

namespace {

using vornic::bench::Bytes;

Bytes sampleInput() {
    Bytes all;
    for (const auto& path : vornic::bench::corpusFiles(vornic::bench::corpusDir())) {
        const Bytes data = vornic::bench::loadPrefix(path, 128u << 10);
        all.insert(all.end(), data.begin(), data.end());
    }
    if (all.empty()) {
        static const char* const words[] = {"the ", "cat ", "sat ", "on ", "a ", "mat.\n"};
        std::mt19937 rng(1);
        while (all.size() < (1u << 20))
            for (const char* w = words[rng() % 6]; *w != 0; ++w)
                all.push_back(static_cast<std::uint8_t>(*w));
    }
    return all;
}

const Bytes& input() {
    static const Bytes data = sampleInput();
    return data;
}

Bytes encodeStream(const Bytes& data) {
    Bytes out;
    vornic::core::InputSource in = vornic::core::InputSource::memory(data);
    vornic::core::OutputSink sink = vornic::core::OutputSink::memory(out);
    vornic::core::v6::encode(in, sink);
    return out;
}

void BM_Encode6V(benchmark::State& state) {
    const Bytes& data = input();
    for (auto _ : state) {
        Bytes out = encodeStream(data);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Encode6V)->Unit(benchmark::kMillisecond);

void BM_Decode6V(benchmark::State& state) {
    const Bytes& data = input();
    const Bytes stream = encodeStream(data);
    for (auto _ : state) {
        Bytes out;
        vornic::core::InputSource in = vornic::core::InputSource::memory(stream);
        vornic::core::OutputSink sink = vornic::core::OutputSink::memory(out);
        vornic::core::v6::decode(in, sink, static_cast<std::int32_t>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Decode6V)->Unit(benchmark::kMillisecond);

// One range kept full: each step learns a random live phrase followed by one of four bytes,
// which evicts a node and links one whenever that child is new.
void BM_LearnInFullRange(benchmark::State& state) {
    using namespace vornic::core;
    using namespace vornic::core::v6;
    constexpr std::uint8_t H = 'e';
    const std::uint16_t base = slotBase(H);
    struct Tables {
        PhraseTrie trie;
        ChildIndex index;
    };
    auto t = std::make_unique<Tables>();
    std::mt19937 rng(3);
    std::uint8_t slot = H;
    bool multi = false;
    for (auto _ : state) {
        const auto next = static_cast<std::uint8_t>('a' + rng() % 4);
        const std::uint32_t node = multi ? base + slot : H;
        const std::uint8_t child = t->trie.childOf(node, base, next);
        learnIndexed(t->trie, t->index, H, multi, slot, child == NO_SLOT, next,
                     multi ? slot : NO_SLOT, NO_SLOT);
        // The next phrase: the child just matched, or back to the root.
        multi = child != NO_SLOT && rng() % 4 != 0;
        slot = multi ? child : H;
    }
    benchmark::DoNotOptimize(t->trie.heldSlot(H));
}
BENCHMARK(BM_LearnInFullRange);

}  // namespace

BENCHMARK_MAIN();
