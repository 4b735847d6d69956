/*
 * Gives the suites their files, made inputs and comparisons. Reading a file that cannot be opened
 * gives an empty result, while a failed write or an unknown input kind adds a failure to the
 * running test and goes on. Each generator seeds its own std::mt19937 and reduces the raw output
 * with % or &, so equal arguments give equal bytes and calls do not affect one another. Adding,
 * dropping or reordering a draw can change the bytes made after it, and with them a recorded hash.
 */
#include "support/test_support.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <unistd.h>

namespace vornic::test {

namespace fs = std::filesystem;

namespace {

template <class Container>
Container readWhole(const fs::path& path) {
    // A stream that failed to open gives no characters, so a missing file and an empty one both
    // come back empty.
    std::ifstream in(path, std::ios::binary);
    return Container(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeWhole(const fs::path& path, const char* data, std::size_t size) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    // Closing flushes the last buffered bytes, so the check below also sees a write that fails
    // only then, as on a full disk.
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

}  // namespace

Bytes readFile(const fs::path& path) {
    return readWhole<Bytes>(path);
}
std::string readText(const fs::path& path) {
    return readWhole<std::string>(path);
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    writeWhole(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
void writeText(const fs::path& path, std::string_view text) {
    writeWhole(path, text.data(), text.size());
}

fs::path freshDir(std::string_view group, std::string_view name) {
    // The process id keeps test programs running at the same time out of each other's folders;
    // within one process the same group and name empties the same folder again.
    const fs::path d = fs::temp_directory_path() /
                       ("vornic-" + std::string(group) + "-" + std::to_string(::getpid())) / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

fs::path samplesDir() {
    return VORNIC_SAMPLES_DIR;
}
fs::path corpusDir() {
    return VORNIC_CORPUS_DIR;
}
bool corpusMissing() {
    return !fs::is_directory(corpusDir());
}

std::vector<fs::path> corpusFiles() {
    std::vector<fs::path> files;
    if (corpusMissing()) return files;
    for (const auto& e : fs::directory_iterator(corpusDir())) {
        if (e.is_regular_file() && e.path().filename() != "SHA256SUMS") files.push_back(e.path());
    }
    // directory_iterator gives entries in no set order; sorting makes it the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

Bytes corpusFile(const std::string& name) {
    if (corpusMissing() || !fs::is_regular_file(corpusDir() / name)) return {};
    return readFile(corpusDir() / name);
}

Bytes madeInput(std::string_view kind, std::size_t length, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(length);
    std::size_t i = 0;
    if (kind == "random") {
        for (auto& x : b)
            x = static_cast<std::uint8_t>(rng());
    } else if (kind == "two-letters") {
        for (auto& x : b)
            x = static_cast<std::uint8_t>('a' + (rng() & 1));
    } else if (kind == "words") {
        static const char* const words[] = {"the ", "cat ",  "sat ",  "on ", "mat ",
                                            "and ", "then ", "ran\n", "a ",  "hat "};
        while (i < length) {
            for (const char* w = words[rng() % 10]; *w != 0 && i < length; ++w)
                b[i++] = static_cast<std::uint8_t>(*w);
        }
    } else if (kind == "cycle") {
        for (; i < length; ++i)
            b[i] = static_cast<std::uint8_t>(i);
    } else if (kind == "runs") {
        // Runs of a few values and lengths around and beyond the longest phrase.
        while (i < length) {
            const auto v = static_cast<std::uint8_t>(rng() % 4);
            // Lengths run from 1 to 600, and neighbours can draw the same value and join into a
            // longer run.
            for (std::size_t n = 1 + rng() % 600; n > 0 && i < length; --n)
                b[i++] = v;
        }
    } else if (kind == "runs-in-text") {  // long runs of one byte between short random stretches
        while (i < length) {
            for (std::size_t n = 200 + rng() % 400; n > 0 && i < length; --n)
                b[i++] = 'x';
            for (std::size_t n = 1 + rng() % 30; n > 0 && i < length; --n)
                b[i++] = static_cast<std::uint8_t>(rng());
        }
    } else if (kind == "mutated-repeats") {
        // One block over 16 values again and again, one byte of it changed after each copy.
        Bytes block(1 + rng() % 400);
        for (auto& x : block)
            x = static_cast<std::uint8_t>(rng() % 16);
        while (i < length) {
            for (std::size_t k = 0; k < block.size() && i < length; ++k)
                b[i++] = block[k];
            // The right side is evaluated first, so the value is drawn before the position;
            // swapping them would change the output. The new value can equal the old one, leaving
            // the next copy the same.
            block[rng() % block.size()] = static_cast<std::uint8_t>(rng() % 16);
        }
    } else {
        ADD_FAILURE() << "no made input of kind " << kind;
    }
    return b;
}

// vocabulary must be at least 1 unless size is 0, because below() takes a remainder by it.
Bytes wordText(std::uint32_t seed, std::size_t size, unsigned vocabulary) {
    std::mt19937 rng(seed);
    auto below = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
    std::vector<std::string> words;
    for (unsigned i = 0; i < vocabulary; ++i) {
        std::string w;
        const unsigned n = 2 + below(13);
        for (unsigned j = 0; j < n; ++j)
            w.push_back(static_cast<char>('a' + below(26)));
        words.push_back(w);
    }
    Bytes out;
    out.reserve(size + 16);
    while (out.size() < size) {
        // The smaller of two picks: frequent words and rare ones.
        const unsigned a = below(vocabulary);
        const unsigned b = below(vocabulary);
        // With 400 words, the first is chosen by 799 of the 160000 pairs and the last by one, when
        // both picks are 399.
        const std::string& w = words[a < b ? a : b];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(below(8) == 0 ? '\n' : ' ');
    }
    // A word has at most 14 letters and a separator, so the loop ends no more than 14 bytes past
    // size; the cut may fall inside a word.
    out.resize(size);
    return out;
}

Bytes narrowText(std::uint32_t seed, std::size_t size) {
    std::mt19937 rng(seed);
    Bytes source(2000);
    for (auto& b : source)
        b = static_cast<std::uint8_t>('a' + rng() % 2);
    Bytes out;
    out.reserve(size + 256);
    while (out.size() < size) {
        const std::size_t from = rng() % 1000;
        // from is at most 999 and len at most 219, so the slice ends by 1218, inside the 2000
        // bytes of source.
        const std::size_t len = 20 + rng() % 200;
        out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(from),
                   source.begin() + static_cast<std::ptrdiff_t>(from + len));
    }
    out.resize(size);
    return out;
}

Bytes randomBytes(Seed seed, std::size_t size) {
    std::mt19937 rng(static_cast<std::uint32_t>(seed));
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

bool isPrefix(const Bytes& part, const Bytes& whole) {
    // The size test comes first because this std::equal reads part.size() bytes of whole without
    // knowing its end.
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

::testing::AssertionResult sameBytes(const Bytes& got, const Bytes& want) {
    const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    if (g == got.end() && w == want.end()) return ::testing::AssertionSuccess();
    // For got {1, 2} and want {1, 2, 3}, g stops at got.end() and at is 2, the length of the
    // shorter one.
    const auto at = static_cast<std::size_t>(g - got.begin());
    char text[160];
    if (g != got.end() && w != want.end()) {
        std::snprintf(text, sizeof text, "first difference at byte %zu: 0x%02x, expected 0x%02x",
                      at, *g, *w);
    } else {
        std::snprintf(text, sizeof text,
                      "one is a prefix of the other, first difference at byte %zu", at);
    }
    return ::testing::AssertionFailure()
           << text << " (sizes " << got.size() << " and " << want.size() << ")";
}

std::uint64_t fnv1a(const Bytes& bytes) {
    std::uint64_t h = 0xcbf29ce484222325u;
    // Each byte is mixed in before the multiplication, which wraps modulo 2^64; empty input
    // returns the starting value.
    for (std::uint8_t b : bytes)
        h = (h ^ b) * 0x100000001b3u;
    return h;
}

::testing::AssertionResult hasSizeAndHash(const Bytes& bytes, std::size_t size,
                                          std::uint64_t hash) {
    const std::uint64_t h = fnv1a(bytes);
    if (bytes.size() == size && h == hash) return ::testing::AssertionSuccess();
    char text[160];
    std::snprintf(text, sizeof text, "size %zu, hash 0x%016llx; expected size %zu, hash 0x%016llx",
                  bytes.size(), static_cast<unsigned long long>(h), size,
                  static_cast<unsigned long long>(hash));
    return ::testing::AssertionFailure() << text;
}

}  // namespace vornic::test
