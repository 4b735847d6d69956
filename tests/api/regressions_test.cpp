// Inputs the fuzz harnesses once found (fuzz/regressions/<harness>/), replayed through the same
// checks on every test run.
#include <vornic.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace vornic::api_test {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

void replayDecode(vornic_format f, const Bytes& file, const std::string& name) {
    vornic_format found{};
    std::uint32_t length = 0;
    const vornic_result header = vornic_read_header(file.data(), file.size(), &found, &length);
    const std::size_t capacity = header == VORNIC_OK ? std::min<std::size_t>(length, 1 << 20) : 0;
    Bytes out(capacity + 1, 0xA5);
    std::size_t n = 0;
    vornic_decoder* dec = vornic_decoder_create(f);
    const vornic_result r =
        vornic_decompress_with(dec, file.data(), file.size(), out.data(), capacity, &n);
    vornic_decoder_free(dec);
    EXPECT_LE(n, capacity) << name;
    EXPECT_EQ(out[capacity], 0xA5) << name;
    if (r == VORNIC_OK) {
        EXPECT_EQ(n, length) << name;
    }
}

void replayRoundTrip(vornic_format f, const Bytes& input, const std::string& name) {
    Bytes packed(vornic_compress_bound(f, input.size()));
    std::size_t n = 0;
    ASSERT_EQ(vornic_compress(f, input.data(), input.size(), packed.data(), packed.size(), &n),
              VORNIC_OK)
        << name;
    Bytes back(input.size());
    std::size_t m = 0;
    ASSERT_EQ(vornic_decompress(packed.data(), n, back.data(), back.size(), &m), VORNIC_OK) << name;
    EXPECT_TRUE(test::sameBytes(back, input)) << name;
}

TEST(FuzzRegressions, Replay) {
    const fs::path root = VORNIC_REGRESSIONS_DIR;
    int replayed = 0;
    const std::pair<const char*, vornic_format> harnesses[] = {{"decode6", VORNIC_FORMAT_6V},
                                                               {"decode8", VORNIC_FORMAT_8V},
                                                               {"roundtrip6", VORNIC_FORMAT_6V},
                                                               {"roundtrip8", VORNIC_FORMAT_8V}};
    for (const auto& [harness, format] : harnesses) {
        const fs::path dir = root / harness;
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (!e.is_regular_file()) continue;
            const Bytes data = test::readFile(e.path());
            const std::string name = e.path().filename().string();
            if (std::string(harness).starts_with("decode"))
                replayDecode(format, data, name);
            else
                replayRoundTrip(format, data, name);
            ++replayed;
        }
    }
    if (replayed == 0) GTEST_SKIP() << "no fuzz findings kept in " << root;
}

}  // namespace
}  // namespace vornic::api_test
