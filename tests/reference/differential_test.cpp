// The production encoders against the plain ones: identical streams on made inputs and on the
// shared sample files. A shortcut in a hot loop that changes one tie-break shows up here even
// though the production decoder, which shares the shortcut, would still restore the data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "common/container.h"
#include "format6/codec6.h"
#include "format8/codec8.h"
#include "reference/reference.h"

namespace vornic {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes streamOf(const FormatCodec& codec, const Bytes& input) {
    MemoryResult r = compressMemory(codec, input);
    EXPECT_EQ(r.status, Status::Ok);
    return Bytes(r.bytes.begin() + static_cast<std::ptrdiff_t>(HEADER_SIZE), r.bytes.end());
}

// Index of the first differing byte, or -1.
long firstDifference(const Bytes& a, const Bytes& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return static_cast<long>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

void expectSameStreams(const Bytes& input, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(firstDifference(streamOf(FORMAT6, input), reference::encodeStream6(input)), -1)
        << "6V streams differ";
    EXPECT_EQ(firstDifference(streamOf(FORMAT8, input), reference::encodeStream8(input)), -1)
        << "8V streams differ";
}

// Inputs that drive the models into their corner cases: long runs (full ranges, chains of 254
// nodes), few symbols (eviction and recycling in every range), text-like repetition (holders and
// spilled strings), and random bytes.
Bytes madeInput(int kind, std::uint32_t seed, std::size_t size) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    switch (kind) {
        case 0:  // runs of random lengths over a few values
            while (out.size() < size) {
                const auto v = static_cast<std::uint8_t>(rng() % 4);
                out.insert(out.end(), 1 + rng() % 700, v);
            }
            break;
        case 1:  // two or three symbols
            while (out.size() < size)
                out.push_back(static_cast<std::uint8_t>('a' + rng() % (2 + seed % 2)));
            break;
        case 2: {  // words drawn from a small vocabulary, with separators
            std::vector<std::string> words;
            for (int w = 0; w < 300; ++w) {
                std::string word;
                const int len = 2 + static_cast<int>(rng() % 9);
                for (int c = 0; c < len; ++c)
                    word.push_back(static_cast<char>('a' + rng() % 26));
                words.push_back(word);
            }
            std::geometric_distribution<int> pick(0.02);
            while (out.size() < size) {
                const std::string& word = words[static_cast<std::size_t>(pick(rng)) % words.size()];
                out.insert(out.end(), word.begin(), word.end());
                out.push_back(rng() % 9 == 0 ? '\n' : ' ');
            }
            break;
        }
        case 3:  // random bytes
            while (out.size() < size)
                out.push_back(static_cast<std::uint8_t>(rng()));
            break;
        default:  // long repeats of one random block, with mutations
        {
            Bytes block(1 + rng() % 400);
            for (auto& b : block)
                b = static_cast<std::uint8_t>(rng() % 16);
            while (out.size() < size) {
                out.insert(out.end(), block.begin(), block.end());
                block[rng() % block.size()] = static_cast<std::uint8_t>(rng() % 16);
            }
        }
    }
    out.resize(size);
    return out;
}

TEST(Differential, MadeInputs) {
    for (int kind = 0; kind < 5; ++kind) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{700},
                                     std::size_t{70000}, std::size_t{300000}}) {
                expectSameStreams(madeInput(kind, seed, size), "kind " + std::to_string(kind) +
                                                                   " seed " + std::to_string(seed) +
                                                                   " size " + std::to_string(size));
            }
        }
    }
}

TEST(Differential, LongRunsOfOneByte) {
    for (std::size_t size : {std::size_t{255}, std::size_t{65280}, std::size_t{66046},
                             std::size_t{70000}, std::size_t{200001}}) {
        expectSameStreams(Bytes(size, 0x41), "run of " + std::to_string(size));
    }
}

TEST(Differential, SampleFiles) {
    const std::filesystem::path dir = VORNIC_CORPUS_DIR;
    if (!std::filesystem::is_directory(dir)) {
        GTEST_SKIP() << "no sample folder at " << dir << "; set VORNIC_CORPUS_DIR to run this";
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename() == "SHA256SUMS") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The first two MiB: long enough for every range to recycle many times.
        if (data.size() > (2u << 20)) data.resize(2u << 20);
        expectSameStreams(data, entry.path().filename().string());
    }
}

}  // namespace
}  // namespace vornic
