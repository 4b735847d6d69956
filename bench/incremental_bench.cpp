// The incremental calls against the one-shot ones, both formats both ways, with input and room
// given in chunks of 4 KiB, 64 KiB and 1 MiB.
//   vornic_incremental_bench [-n PAIRS] [FILE]
// The input is FILE, or every file of VORNIC_CORPUS_DIR in name order (the concatenated sample
// files). Each chunked run is paired with a one-shot run of the same format and direction, in
// turns, and the ratio is taken pair by pair, so that the machine's drift cancels; the table
// gives the median ratio of the thread's CPU time (and its spread), and the one-shot speed.
#include <vornic.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"

namespace {

using vornic::bench::Bytes;
using EncoderPtr = std::unique_ptr<vornic_encoder, decltype(&vornic_encoder_free)>;
using DecoderPtr = std::unique_ptr<vornic_decoder, decltype(&vornic_decoder_free)>;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The caller's loop: chunk bytes of input and chunk bytes of room per call.
template <class Call>
vornic_result chunked(const Bytes& from, Bytes& to, std::size_t chunk, Call call) {
    std::size_t in = 0;
    std::size_t out = 0;
    for (;;) {
        vornic_in_buffer ib{from.data() + in, std::min(chunk, from.size() - in), 0};
        vornic_out_buffer ob{to.data() + out, std::min(chunk, to.size() - out), 0};
        const vornic_result r = call(ob, ib, in + ib.size == from.size());
        in += ib.pos;
        out += ob.pos;
        if (r != VORNIC_PENDING) return r;
    }
}

// The CPU seconds of run(), which must succeed.
template <class Run>
double timed(const char* what, Run run) {
    const double start = cpuSeconds();
    const vornic_result r = run();
    const double seconds = cpuSeconds() - start;
    if (r != VORNIC_OK) {
        std::fprintf(stderr, "%s failed: %s\n", what, vornic_result_name(r));
        std::exit(1);
    }
    return seconds;
}

// One run each; chunk 0 is the one-shot call.
double encodeOnce(vornic_encoder* enc, const Bytes& input, Bytes& out, std::size_t chunk) {
    return timed("encoding", [&] {
        std::size_t n = 0;
        if (chunk == 0)
            return vornic_compress_with(enc, input.data(), input.size(), out.data(), out.size(),
                                        &n);
        vornic_compress_begin(enc, input.size());
        return chunked(input, out, chunk, [&](vornic_out_buffer& o, vornic_in_buffer& i, bool) {
            return vornic_compress_next(enc, &o, &i);
        });
    });
}

double decodeOnce(vornic_decoder* dec, const Bytes& file, Bytes& out, std::size_t chunk) {
    return timed("decoding", [&] {
        std::size_t n = 0;
        if (chunk == 0)
            return vornic_decompress_with(dec, file.data(), file.size(), out.data(), out.size(),
                                          &n);
        vornic_decompress_begin(dec);
        return chunked(file, out, chunk, [&](vornic_out_buffer& o, vornic_in_buffer& i, bool end) {
            return vornic_decompress_next(dec, &o, &i, end ? 1 : 0);
        });
    });
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int pairs = 5;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "-n") == 0) {
        pairs = std::max(1, std::atoi(argv[arg + 1]));
        arg += 2;
    }
    Bytes input;
    if (arg < argc) {
        input = vornic::bench::loadPrefix(argv[arg], SIZE_MAX);
    } else {
        for (const auto& path : vornic::bench::corpusFiles(vornic::bench::corpusDir())) {
            const Bytes part = vornic::bench::loadPrefix(path, SIZE_MAX);
            input.insert(input.end(), part.begin(), part.end());
        }
    }
    if (input.empty()) {
        std::fprintf(stderr, "no input: name a file or set VORNIC_CORPUS_DIR\n");
        return 2;
    }
    std::printf("%zu bytes, %d pairs; chunked / one-shot CPU time: median (min - max)\n\n",
                input.size(), pairs);
    std::printf("| coding | one-shot MB/s | 4 KiB | 64 KiB | 1 MiB |\n|---|---|---|---|---|\n");
    const std::size_t chunks[] = {4096, 65536, 1u << 20};
    for (std::size_t i = 0; i < vornic_format_count(); ++i) {
        const vornic_format format = vornic_format_at(i);
        const EncoderPtr enc(vornic_encoder_create(format), &vornic_encoder_free);
        const DecoderPtr dec(vornic_decoder_create(format), &vornic_decoder_free);
        Bytes file(vornic_compress_bound(format, input.size()));
        std::size_t n = 0;
        vornic_compress_with(enc.get(), input.data(), input.size(), file.data(), file.size(), &n);
        file.resize(n);
        Bytes restored(input.size());
        for (const bool encoding : {true, false}) {
            const auto once = [&](std::size_t chunk) {
                return encoding ? encodeOnce(enc.get(), input, file, chunk)
                                : decodeOnce(dec.get(), file, restored, chunk);
            };
            std::vector<double> oneShot;
            std::string row =
                std::string(encoding ? "encode " : "decode ") + vornic_format_name(format);
            std::string cells;
            for (const std::size_t chunk : chunks) {
                std::vector<double> ratios;
                for (int p = 0; p < pairs; ++p) {
                    // In turns, so that neither always runs with a warmer cache.
                    double a;
                    double b;
                    if (p % 2 == 0) {
                        a = once(chunk);
                        b = once(0);
                    } else {
                        b = once(0);
                        a = once(chunk);
                    }
                    oneShot.push_back(b);
                    ratios.push_back(a / b);
                }
                char cell[64];
                std::snprintf(cell, sizeof cell, " %.3f (%.3f - %.3f) |", median(ratios),
                              *std::min_element(ratios.begin(), ratios.end()),
                              *std::max_element(ratios.begin(), ratios.end()));
                cells += cell;
            }
            std::printf("| %s | %.1f |%s\n", row.c_str(),
                        static_cast<double>(input.size()) / median(oneShot) / 1e6, cells.c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
