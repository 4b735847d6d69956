// Compressed files kept as fixtures (tests/fixtures/golden): any change to a stream shows here,
// named by its first differing byte. The inputs are the sample file and made inputs, which use
// only the raw output of a fixed-seed generator. VORNIC_WRITE_FIXTURES=1 writes the fixtures
// from the current coders instead of checking them; only ever do that for a new case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "common/container.h"
#include "format6/codec6.h"
#include "format8/codec8.h"
#include "lib/format_table.h"
#include "support/test_support.h"

namespace vornic::test {

using namespace vornic::core;
namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    std::function<Bytes()> input;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case CASES[] = {
    {"harbour-notes", [] { return readFile(samplesDir() / "harbour-notes.txt"); }},
    {"narrow-8000", [] { return narrowText(51, 8000); }},  // 8V: spills and releases early
    {"words-60000", [] { return wordText(53, 60000, 60); }},
    {"random-20000", [] { return randomBytes(Seed{54}, 20000); }},
    {"runs-50000", [] { return madeInput("runs", 50000, 3); }},
    {"runs-in-text-30000", [] { return madeInput("runs-in-text", 30000, 4); }},
    {"two-letters-20000", [] { return madeInput("two-letters", 20000, 5); }},
};

bool writingFixtures() {
    const char* v = std::getenv("VORNIC_WRITE_FIXTURES");
    return v != nullptr && std::string(v) == "1";
}

class Golden : public ::testing::TestWithParam<Case> {};

TEST_P(Golden, BothFormatsMatchTheirFixtures) {
    const Bytes input = GetParam().input();
    ASSERT_FALSE(input.empty());
    for (const auto& [suffix, codec] : {std::pair{".6v", &FORMAT6}, std::pair{".8v", &FORMAT8}}) {
        const fs::path fixture =
            fs::path(VORNIC_FIXTURES_DIR) / "golden" / (std::string(GetParam().name) + suffix);
        const MemoryResult packed = compressMemory(*codec, input);
        ASSERT_EQ(packed.status, Status::Ok);
        if (writingFixtures()) {
            writeFile(fixture, packed.bytes);
            continue;
        }
        ASSERT_TRUE(fs::is_regular_file(fixture)) << fixture << " is missing";
        const Bytes want = readFile(fixture);
        EXPECT_TRUE(sameBytes(packed.bytes, want)) << fixture;
        const MemoryResult back = decompressMemory(*codec, want);
        EXPECT_EQ(back.status, Status::Ok) << fixture;
        EXPECT_TRUE(sameBytes(back.bytes, input)) << fixture;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(CASES), [](const auto& p) {
    std::string n = p.param.name;
    for (char& c : n)
        if (c == '-') c = '_';
    return n;
});

// Larger files, kept as size and hash.
TEST(Golden, LargerFilesByHash) {
    struct Big {
        const char* name;
        const FormatRow* codec;
        Bytes input;
        std::size_t size;
        std::uint64_t hash;
    };
    const Big cases[] = {
        {"narrow 8V", &FORMAT8, narrowText(52, 400000), 60872, 0xb97ed6e68fa714deull},
        {"words 8V", &FORMAT8, wordText(53, 400000, 60), 73123, 0xc76e04df92acddb5ull},
        {"random 8V", &FORMAT8, randomBytes(Seed{54}, 100000), 116310, 0xd8c045f1eceac76full},
        {"narrow 6V", &FORMAT6, narrowText(52, 400000), 48587, 0x2bc52930b07dae73ull},
        {"words 6V", &FORMAT6, wordText(53, 400000, 60), 80541, 0x0dff52307e541ac2ull},
        {"random 6V", &FORMAT6, randomBytes(Seed{54}, 100000), 132432, 0x9dafe215b7b45574ull},
    };
    for (const Big& c : cases) {
        const MemoryResult r = compressMemory(*c.codec, c.input);
        EXPECT_TRUE(hasSizeAndHash(r.bytes, c.size, c.hash)) << c.name;
    }
}

}  // namespace
}  // namespace vornic::test
