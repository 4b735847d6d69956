#include <filesystem>
#include <random>

#include "format6_test_support.h"
#include "support/test_support.h"

namespace vornic::test6 {
namespace {

void expectRoundTrip(const Bytes& input, const std::string& name) {
    const MemoryResult packed = compressMemory(FORMAT6, input);
    ASSERT_EQ(packed.status, Status::Ok) << name;
    const MemoryResult back = decompressMemory(FORMAT6, packed.bytes);
    ASSERT_EQ(back.status, Status::Ok) << name;
    ASSERT_EQ(back.bytes.size(), input.size()) << name;
    EXPECT_TRUE(back.bytes == input) << name;
}

TEST(RoundTrip6, MadeInputs) {
    // Around one byte, the ring (512), the reader's block (4096), and beyond.
    const std::size_t lengths[] = {0,   1,   2,    3,    255,  256,  257,   511,
                                   512, 513, 4095, 4096, 4097, 8193, 70001, 300000};
    for (const char* kind : {"random", "two-letters", "words", "cycle", "runs", "runs-in-text"}) {
        for (std::size_t length : lengths) {
            if (length > 70001 && std::string(kind) == "cycle") continue;
            expectRoundTrip(madeInput(kind, length, static_cast<std::uint32_t>(length)),
                            std::string(kind) + " " + std::to_string(length));
        }
    }
}

TEST(RoundTrip6, RunsAndByteValues) {
    for (std::size_t length : {2u, 3u, 255u, 256u, 510u, 511u, 512u, 513u, 100000u})
        expectRoundTrip(Bytes(length, 0), "zeros " + std::to_string(length));
    expectRoundTrip(Bytes(200000, 0xFF), "run of 0xFF");
    // Every byte value, ascending then descending, twice.
    Bytes all;
    for (int rep = 0; rep < 2; ++rep) {
        for (int v = 0; v < 256; ++v)
            all.push_back(static_cast<std::uint8_t>(v));
        for (int v = 255; v >= 0; --v)
            all.push_back(static_cast<std::uint8_t>(v));
    }
    expectRoundTrip(all, "all byte values");
}

// The decoder copies a phrase from its recent output and spells it from the trie once that
// output is too old: text, then far more filler than the decoder keeps (its heads in other
// ranges, so the text's nodes live on), then the same text. After 16 MiB of filler
// the decoder's record of where the text's phrases were has wrapped around.
TEST(RoundTrip6, PhrasesOlderThanTheRecentOutput) {
    const Bytes text = madeInput("words", 30000, 7);
    for (const std::size_t filler : {std::size_t{400000}, std::size_t{16} << 20}) {
        Bytes b = text;
        std::mt19937 rng(5);
        for (std::size_t i = 0; i < filler; ++i)
            b.push_back(static_cast<std::uint8_t>(0x80 + rng() % 8));
        b.insert(b.end(), text.begin(), text.end());
        expectRoundTrip(b, "text, filler, text; filler " + std::to_string(filler));
    }
}

TEST(RoundTrip6, SeededRandomData) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        const std::size_t length = rng() % 20000;
        // Skewed bytes: both literals and trie phrases.
        Bytes b(length);
        for (auto& x : b)
            x = static_cast<std::uint8_t>((rng() % 16) * (rng() % 16));
        expectRoundTrip(b, "seed " + std::to_string(seed));
    }
}

TEST(RoundTrip6, CorpusFiles) {
    const std::filesystem::path dir = VORNIC_CORPUS_DIR;
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "corpus folder " << dir << " not found";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const Bytes input = readFile(entry.path());
        expectRoundTrip(input, entry.path().filename().string());
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace vornic::test6
