// Writes the seed corpora of the harnesses (fuzz/harnesses.sh names which harness takes which):
//   plain/    short slices of the given files (the sized harnesses make the large inputs)
//   packed6/  the 6V files of those slices, of 200 KiB slices and of made inputs of 200 KiB,
//             whole and cut short
//   packed8/  the same in 8V
//   deep6/    the 6V deep prefix's continuations (deep_prefix.h)
//   deep8/    the 8V ones, with a rejected group and a spent dictionary at their ends
//   sized/    sizes and programs for the sized harnesses (synth.h)
//   api/      choices and data for the API harness
//   incremental/  choices and data for the incremental harness
//   fuzz_make_seeds OUTDIR FILE...
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <vornic.h>

#include "fuzz/deep_prefix.h"
#include "fuzz/synth.h"

namespace {

using vornic::fuzz::Bytes;
namespace fs = std::filesystem;

Bytes compress(vornic_format format, const Bytes& input) {
    Bytes file(vornic_compress_bound(format, input.size()));
    std::size_t written = 0;
    if (vornic_compress(format, input.data(), input.size(), file.data(), file.size(), &written) !=
        VORNIC_OK) {
        std::fprintf(stderr, "fuzz_make_seeds: compressing failed\n");
        std::exit(1);
    }
    file.resize(written);
    return file;
}

void save(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A compressed file, and copies of it cut inside the stream: the decoders' end-of-data rules
// are where the differential harnesses most often have something to compare.
void savePacked(const fs::path& dir, const std::string& name, const Bytes& file) {
    save(dir / name, file);
    const std::size_t stream = file.size() - VORNIC_HEADER_SIZE;
    for (const std::size_t part : {std::size_t{1}, std::size_t{2}}) {
        const std::size_t keep = VORNIC_HEADER_SIZE + stream * part / 3;
        save(dir / (name + "-cut" + std::to_string(part)),
             Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep)));
    }
}

void saveInput(const fs::path& out, const std::string& name, const Bytes& input) {
    if (input.size() <= 4096) save(out / "plain" / name, input);
    savePacked(out / "packed6", name, compress(VORNIC_FORMAT_6V, input));
    savePacked(out / "packed8", name, compress(VORNIC_FORMAT_8V, input));
}

// A sized harness input: the size bytes, (b0 + 1) * (b1 + 1) * 96, then the program.
Bytes sized(std::uint8_t b0, std::uint8_t b1, std::initializer_list<std::uint8_t> program) {
    Bytes s = {b0, b1};
    s.insert(s.end(), program.begin(), program.end());
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vornic::fuzz;
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds OUTDIR FILE...\n");
        return 2;
    }
    const fs::path out = argv[1];
    for (const char* sub :
         {"plain", "packed6", "packed8", "deep6", "deep8", "sized", "api", "incremental"})
        fs::create_directories(out / sub);

    int count = 0;
    for (int a = 2; a < argc; ++a) {
        std::ifstream in(argv[a], std::ios::binary);
        const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // From the start and the middle: short ones for speed, 200 KiB ones for full ranges; an
        // odd size among them, which the encoders' differential harnesses code in two stages.
        for (const std::size_t len :
             {std::size_t{64}, std::size_t{701}, std::size_t{3000}, std::size_t{200} << 10}) {
            for (const std::size_t at : {std::size_t{0}, data.size() / 2}) {
                if (at + len > data.size()) continue;
                saveInput(out, "s" + std::to_string(count++),
                          Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                                data.begin() + static_cast<std::ptrdiff_t>(at + len)));
            }
        }
    }
    // Made inputs, so that the seeds fill ranges without the sample files too: text, and runs
    // between text (a range filled by one chain).
    static constexpr std::uint8_t TEXT_ONLY[] = {TEXT, 12, 10, 5};
    static constexpr std::uint8_t RUNS[] = {TEXT, 0, 11, 6, RUN, 'e', 0, 12, HEADS, 7, 3, 0, 8};
    saveInput(out, "made-text", Synth::make(TEXT_ONLY, std::size_t{200} << 10));
    saveInput(out, "made-runs", Synth::make(RUNS, std::size_t{200} << 10));

    for (const vornic_format f : {VORNIC_FORMAT_6V, VORNIC_FORMAT_8V}) {
        const std::vector<Bytes> seeds = deepSeeds(f);
        const fs::path dir = out / (f == VORNIC_FORMAT_6V ? "deep6" : "deep8");
        for (std::size_t i = 0; i < seeds.size(); ++i)
            save(dir / ("d" + std::to_string(i)), seeds[i]);
    }

    // 8V: words that come and go, 1.3 MB: the encoder's dictionary laps its ring. Runs: a
    // range filled by one chain (6V: nothing to evict, then the newest node evicted; 8V: sweeps
    // that free nothing). A little of everything, 256 KiB.
    save(out / "sized" / "words", sized(99, 135, {WORDS, 124, 4, 99, 36, 11, 7}));
    save(out / "sized" / "runs", sized(31, 99, {TEXT, 3, 10,   1, RUN, 'a', 17,  8,   HEADS, 1, 1,
                                                255,  0, TEXT, 1, 10,  2,   RUN, 'b', 9,     8}));
    save(out / "sized" / "mixed",
         sized(63, 41, {TEXT, 31,  8, 3,  COPY,  0, 16, 0,  15, 8,     MUTATE, 0,  32, 0,  15, 8, 9,
                        RUN,  'x', 3, 10, HEADS, 0, 7,  63, 4,  WORDS, 7,      12, 3,  31, 8,  1}));

    // Each pair of entry points in each format, with room enough or too little and a
    // callback that fails or not; and the data itself as a file.
    Bytes text = Synth::make({}, 3000);
    text[0] = '8';  // a format name to look up
    text[1] = 'v';
    text[2] = 0;
    static constexpr std::uint8_t FAILING[] = {0x00, 0x20, 0x03, 0x10};  // none, 2nd write, ...
    int k = 0;
    for (unsigned format = 0; format < 2; ++format) {
        for (unsigned compress = 0; compress < 4; ++compress) {
            for (unsigned decompress = 0; decompress < 4; ++decompress, ++k) {
                Bytes s = {static_cast<std::uint8_t>(format | compress << 2 | decompress << 4),
                           static_cast<std::uint8_t>(k % 2 == 0 ? 0 : 0xC0), 40, FAILING[k % 4], 0};
                s.insert(s.end(), text.begin(), text.end());
                save(out / "api" / ("a" + std::to_string(k)), s);
            }
        }
        // The file read back by a context for any format.
        Bytes raw = {static_cast<std::uint8_t>(format | 2 | 1 << 4 | 0x80), 0, 40, 0, 0};
        const Bytes file = compress(format == 0 ? VORNIC_FORMAT_6V : VORNIC_FORMAT_8V, text);
        raw.insert(raw.end(), file.begin(), file.end() - 40);  // cut short
        save(out / "api" / ("raw" + std::to_string(format)), raw);
        // Bytes of no pattern made 126 KiB on two threads, so that the second stage writes
        // too: with a context and too little room, streaming with a write or a read after
        // 64 KiB that fails, or none.
        // Entry point, room, failing calls.
        static constexpr std::uint8_t STAGES[][3] = {
            {1 << 2, 0xC0, 0}, {2 << 2, 0, 0x10}, {2 << 2, 0, 0x01}, {2 << 2, 0, 0}};
        for (const auto& [entry, room, failing] : STAGES) {
            Bytes s = {static_cast<std::uint8_t>(format | entry | 1 << 4), room, 255, failing,
                       1 | 6 | 31 << 3};
            std::uint32_t x = 1;
            for (int i = 0; i < 4000; ++i) {
                x = x * 1664525u + 1013904223u;
                s.push_back(static_cast<std::uint8_t>(x >> 24));
            }
            save(out / "api" / ("stages" + std::to_string(format) + "-" + std::to_string(k++)), s);
        }
    }
    // Large pieces of input against little room fill the coders' output stores and make them
    // give input back; small pieces of both cut inside tokens and headers; the end said late.
    // And a file read back, whole with trailing bytes and cut short.
    const Bytes longText = Synth::make({}, 60000);
    static constexpr std::uint8_t PIECES[][2] = {{0xF0, 0x02}, {0x20, 0x03}, {0xC8, 0x0F}};
    for (unsigned format = 0; format < 2; ++format) {
        for (const auto& p : PIECES) {
            Bytes s = {static_cast<std::uint8_t>(format | p[0]), p[1], 7, 1};
            s.insert(s.end(), longText.begin(), longText.end());
            save(out / "incremental" / ("i" + std::to_string(k++)), s);
        }
        const Bytes file = compress(format == 0 ? VORNIC_FORMAT_6V : VORNIC_FORMAT_8V, longText);
        for (const std::size_t cut : {std::size_t{0}, file.size() / 3}) {
            Bytes raw = {static_cast<std::uint8_t>(format | 2 | 0xE0), 0x04, 5, 2};
            raw.insert(raw.end(), file.begin(), file.end() - static_cast<std::ptrdiff_t>(cut));
            raw.insert(raw.end(), {'t', 'a', 'i', 'l'});
            save(out / "incremental" / ("raw" + std::to_string(k++)), raw);
        }
    }
    std::printf("%d slices and the made seeds in %s\n", count, out.c_str());
    return 0;
}
