// The incremental calls against the one-shot ones on the concatenated sample files, both
// formats both ways, with input and room given in chunks of 4 KiB, 64 KiB and 1 MiB.
//   vornic_incremental_bench [--benchmark_filter=...] --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true
// The input is every file of VORNIC_CORPUS_DIR in name order, or the file named by the
// environment variable VORNIC_BENCH_INPUT. Compare the chunked runs with the one-shot run of the
// same format and direction, as ratios of their medians.
#include <benchmark/benchmark.h>
#include <vornic.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "corpus.h"

namespace {

using vornic::bench::Bytes;
using EncoderPtr = std::unique_ptr<vornic_encoder, decltype(&vornic_encoder_free)>;
using DecoderPtr = std::unique_ptr<vornic_decoder, decltype(&vornic_decoder_free)>;

const Bytes& input() {
    static const Bytes all = [] {
        Bytes b;
        if (const char* path = std::getenv("VORNIC_BENCH_INPUT"))
            return vornic::bench::loadPrefix(path, SIZE_MAX);
        for (const auto& file : vornic::bench::corpusFiles(vornic::bench::corpusDir())) {
            const Bytes part = vornic::bench::loadPrefix(file, SIZE_MAX);
            b.insert(b.end(), part.begin(), part.end());
        }
        return b;
    }();
    return all;
}

const Bytes& packed(vornic_format format) {
    static Bytes files[256];
    Bytes& file = files[format];
    if (file.empty()) {
        file.resize(vornic_compress_bound(format, input().size()));
        std::size_t n = 0;
        vornic_compress(format, input().data(), input().size(), file.data(), file.size(), &n);
        file.resize(n);
    }
    return file;
}

// The caller's loop: chunk bytes of input and chunk bytes of room per call.
template <class Call>
bool chunked(const Bytes& from, Bytes& to, std::size_t chunk, Call call) {
    std::size_t in = 0;
    std::size_t out = 0;
    for (;;) {
        vornic_in_buffer ib{from.data() + in, std::min(chunk, from.size() - in), 0};
        vornic_out_buffer ob{to.data() + out, std::min(chunk, to.size() - out), 0};
        const vornic_result r = call(ob, ib, in + ib.size == from.size());
        in += ib.pos;
        out += ob.pos;
        if (r == VORNIC_OK) return true;
        if (r != VORNIC_PENDING) return false;
    }
}

void encode(benchmark::State& state, vornic_format format, std::size_t chunk) {
    const EncoderPtr enc(vornic_encoder_create(format), &vornic_encoder_free);
    const Bytes& data = input();
    Bytes out(vornic_compress_bound(format, data.size()));
    for (auto _ : state) {
        bool ok = false;
        if (chunk == 0) {
            std::size_t n = 0;
            ok = vornic_compress_with(enc.get(), data.data(), data.size(), out.data(), out.size(),
                                      &n) == VORNIC_OK;
        } else {
            vornic_compress_begin(enc.get(), data.size());
            ok = chunked(data, out, chunk, [&](vornic_out_buffer& o, vornic_in_buffer& i, bool) {
                return vornic_compress_next(enc.get(), &o, &i);
            });
        }
        if (!ok) state.SkipWithError("encoding failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void decode(benchmark::State& state, vornic_format format, std::size_t chunk) {
    const DecoderPtr dec(vornic_decoder_create(format), &vornic_decoder_free);
    const Bytes& file = packed(format);
    Bytes out(input().size());
    for (auto _ : state) {
        bool ok = false;
        if (chunk == 0) {
            std::size_t n = 0;
            ok = vornic_decompress_with(dec.get(), file.data(), file.size(), out.data(), out.size(),
                                        &n) == VORNIC_OK;
        } else {
            vornic_decompress_begin(dec.get());
            ok =
                chunked(file, out, chunk, [&](vornic_out_buffer& o, vornic_in_buffer& i, bool end) {
                    return vornic_decompress_next(dec.get(), &o, &i, end ? 1 : 0);
                });
        }
        if (!ok) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input().size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (input().empty()) {
        std::fprintf(stderr, "no input: set VORNIC_CORPUS_DIR or VORNIC_BENCH_INPUT\n");
        return 2;
    }
    const std::size_t chunks[] = {0, 4096, 65536, 1u << 20};
    for (std::size_t i = 0; i < vornic_format_count(); ++i) {
        const vornic_format format = vornic_format_at(i);
        const std::string tag = vornic_format_name(format);
        for (const std::size_t chunk : chunks) {
            const std::string how = chunk == 0 ? "one-shot" : std::to_string(chunk);
            benchmark::RegisterBenchmark(("encode" + tag + "/" + how).c_str(), encode, format,
                                         chunk)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
            benchmark::RegisterBenchmark(("decode" + tag + "/" + how).c_str(), decode, format,
                                         chunk)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
