// Inputs the fuzz harnesses once found (fuzz/regressions/<harness>/), replayed through the same
// checks on every test run.
#include <vornic.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "api/api_test_support.h"
#include "support/test_support.h"

namespace vornic::api_test {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// The decode harness's checks: within the capacity and its guard byte, success only with the
// announced length, nothing from a file of another format, and the same through the callbacks.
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
    EXPECT_LE(n, capacity) << name;
    EXPECT_EQ(out[capacity], 0xA5) << name;
    if (header != VORNIC_OK || found != f) {
        EXPECT_NE(r, VORNIC_OK) << name;
        EXPECT_EQ(n, 0u) << name;
    } else if (r == VORNIC_OK) {
        EXPECT_EQ(n, length) << name;
    }
    if (header == VORNIC_OK && found == f && length <= capacity) {
        MemorySource in{&file, 1 + file.size() % 7};
        MemorySink sink;
        EXPECT_EQ(
            vornic_decompress_stream(dec, &MemorySource::read, &in, &MemorySink::write, &sink), r)
            << name;
        out.resize(n);
        EXPECT_TRUE(test::sameBytes(sink.bytes, out)) << name << ", through the callbacks";
    }
    vornic_decoder_free(dec);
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

// Every harness keeps at least one case, so a replay that looks in the wrong place fails.
TEST(FuzzRegressions, Replay) {
    const fs::path root = VORNIC_REGRESSIONS_DIR;
    const std::pair<const char*, vornic_format> harnesses[] = {{"decode6", VORNIC_FORMAT_6V},
                                                               {"decode8", VORNIC_FORMAT_8V},
                                                               {"roundtrip6", VORNIC_FORMAT_6V},
                                                               {"roundtrip8", VORNIC_FORMAT_8V}};
    for (const auto& [harness, format] : harnesses) {
        const fs::path dir = root / harness;
        int replayed = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            if (!e.is_regular_file()) continue;
            const Bytes data = test::readFile(e.path());
            const std::string name = e.path().filename().string();
            if (std::string(harness).starts_with("decode"))
                replayDecode(format, data, name);
            else
                replayRoundTrip(format, data, name);
            ++replayed;
        }
        EXPECT_GT(replayed, 0) << "no case kept in " << dir;
    }
}

}  // namespace
}  // namespace vornic::api_test
