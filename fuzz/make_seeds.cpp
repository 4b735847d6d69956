// Writes seed corpora for the harnesses: small slices of the given files (round-trip and encoder
// seeds) and their compressed forms in both formats, whole and cut short (decoder seeds).
//   fuzz_make_seeds OUTDIR FILE...
// creates OUTDIR/plain, OUTDIR/packed6 and OUTDIR/packed8.
#include <vornic.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void save(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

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

// A compressed file, and copies of it cut inside the stream: the decoders' end-of-data rules
// are where the differential harnesses most often have something to compare.
void savePacked(const std::filesystem::path& dir, const std::string& name, const Bytes& file) {
    save(dir / name, file);
    const std::size_t stream = file.size() - VORNIC_HEADER_SIZE;
    for (const std::size_t part : {std::size_t{1}, std::size_t{2}}) {
        const std::size_t keep = VORNIC_HEADER_SIZE + stream * part / 3;
        save(dir / (name + "-cut" + std::to_string(part)),
             Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz_make_seeds OUTDIR FILE...\n");
        return 2;
    }
    const std::filesystem::path outDir = argv[1];
    for (const char* sub : {"plain", "packed6", "packed8"}) {
        std::filesystem::create_directories(outDir / sub);
    }
    int count = 0;
    for (int a = 2; a < argc; ++a) {
        std::ifstream in(argv[a], std::ios::binary);
        const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A few slices from the start and the middle, short enough for fast fuzzing.
        for (const std::size_t len : {std::size_t{64}, std::size_t{700}, std::size_t{3000}}) {
            for (const std::size_t at : {std::size_t{0}, data.size() / 2}) {
                if (at + len > data.size()) continue;
                const Bytes slice(data.begin() + static_cast<std::ptrdiff_t>(at),
                                  data.begin() + static_cast<std::ptrdiff_t>(at + len));
                const std::string name = "s" + std::to_string(count++);
                save(outDir / "plain" / name, slice);
                savePacked(outDir / "packed6", name, compress(VORNIC_FORMAT_6V, slice));
                savePacked(outDir / "packed8", name, compress(VORNIC_FORMAT_8V, slice));
            }
        }
    }
    std::printf("%d seeds in %s\n", count, outDir.c_str());
    return 0;
}
