// Writes seed corpora for the harnesses: small slices of the given files (round-trip seeds) and
// their compressed forms in both formats (decoder seeds).
//   fuzz_make_seeds OUTDIR FILE...
// creates OUTDIR/plain, OUTDIR/packed6 and OUTDIR/packed8.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/container.h"
#include "format6/codec6.h"
#include "format8/codec8.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void save(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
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
                save(outDir / "packed6" / name,
                     vornic::compressMemory(vornic::FORMAT6, slice).bytes);
                save(outDir / "packed8" / name,
                     vornic::compressMemory(vornic::FORMAT8, slice).bytes);
            }
        }
    }
    std::printf("%d seeds in %s\n", count, outDir.c_str());
    return 0;
}
