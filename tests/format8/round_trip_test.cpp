// Round trips, with the decoder's model checked against the encoder's after the run: the
// dictionary, the lists and what recycling did must agree exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "format8_test_support.h"

namespace vornic::test8 {
namespace {

// Codes input both ways on fresh models, checks that it comes back and that the models agree,
// and returns the encoder's statistics.
v8::ModelStats roundTrip(const Bytes& input, const std::string& name) {
    SCOPED_TRACE(name);
    std::unique_ptr<v8::Encoder> encoder;
    std::unique_ptr<v8::Decoder> decoder;
    const Coded stream = encodeStream(input, encoder);
    EXPECT_EQ(stream.status, Status::Ok);
    const Coded back = decodeStream(stream.bytes, static_cast<std::int32_t>(input.size()), decoder);
    EXPECT_EQ(back.status, Status::Ok);
    const Model& enc = encoder->model();
    const Model& dec = decoder->model();
    EXPECT_TRUE(back.bytes == input) << "restored " << back.bytes.size() << " of " << input.size();

    // Both stop after the last phrase without learning from it, so they end in the same state
    // except for the decoder's sibling order and its pending node.
    const v8::ModelStats& e = enc.stats;
    const v8::ModelStats& d = dec.stats;
    EXPECT_EQ(d.sweeps, e.sweeps);
    EXPECT_EQ(d.idleSweeps, e.idleSweeps);
    EXPECT_EQ(d.spills, e.spills);
    EXPECT_EQ(d.releases, e.releases);
    EXPECT_EQ(d.dropped, e.dropped);
    EXPECT_EQ(dec.aux.writePos(), enc.aux.writePos());
    EXPECT_EQ(dec.aux.liveCells(), enc.aux.liveCells());
    bool sameCells = true;
    for (std::int32_t c = 0; c < v8::AuxDictionary::CELLS && sameCells; ++c)
        sameCells = dec.aux.cell(c) == enc.aux.cell(c);
    EXPECT_TRUE(sameCells);
    bool sameLists = true;
    for (int c = 0; c < 256; ++c) {
        const auto& a = enc.lists.entries(static_cast<std::uint8_t>(c));
        const auto& b = dec.lists.entries(static_cast<std::uint8_t>(c));
        sameLists = sameLists && std::equal(a.begin() + 1, a.end(), b.begin() + 1) &&
                    enc.lists.replaceCursor(static_cast<std::uint8_t>(c)) ==
                        dec.lists.replaceCursor(static_cast<std::uint8_t>(c));
    }
    EXPECT_TRUE(sameLists);
    expectConsistentModel(enc, true);
    expectConsistentModel(dec, false);

    // And through the container, as the programs use it.
    const MemoryResult file = decompressMemory(FORMAT8, compress8(input));
    EXPECT_EQ(file.status, Status::Ok);
    EXPECT_TRUE(file.bytes == input);
    return enc.stats;
}

TEST(RoundTrip8, SmallAndEdgeInputs) {
    Bytes allValues(256);
    for (int i = 0; i < 256; ++i)
        allValues[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    Bytes everyValueOften;
    for (int r = 0; r < 300; ++r)
        for (int i = 0; i < 256; ++i)
            everyValueOften.push_back(static_cast<std::uint8_t>(r % 2 == 0 ? i : 255 - i));
    Bytes runs;
    for (int r = 0; r < 60; ++r)
        runs.insert(runs.end(), static_cast<std::size_t>(1 + r * 97 % 700),
                    static_cast<std::uint8_t>(r * 37));
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"one byte", {0x00}},
        {"one byte ff", {0xFF}},
        {"two bytes", bytesOf("ab")},
        {"all 256 values once", allValues},
        {"all values, up and down", everyValueOften},
        {"zeros, a phrase at the length limit many times", Bytes(200000, 0)},
        {"runs of different lengths", runs},
        {"random", randomBytes(Seed{5}, 300000)},
        {"words", wordText(6, 300000)},
    };
    for (const auto& [name, input] : cases)
        roundTrip(input, name);
}

// Sizes around the reader's blocks of 3840 bytes: string matches read ahead and give bytes
// back across refills and at the end of the input.
TEST(RoundTrip8, PutbackAcrossBlocks) {
    for (std::size_t n : {3839u, 3840u, 3841u, 7679u, 7680u, 7681u, 11521u}) {
        const v8::ModelStats s = roundTrip(narrowText(11, n), "narrow " + std::to_string(n));
        EXPECT_GT(s.stringTries, 0u) << n;
    }
    // Every input length over one text: each cut ends the input somewhere else, also inside
    // strings being matched.
    const Bytes text = narrowText(12, 9000);
    for (std::size_t n = 7000; n <= text.size(); n += 37)
        roundTrip(Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n)),
                  "prefix " + std::to_string(n));
}

TEST(RoundTrip8, HeavyRecyclingSpillsAndReleases) {
    const v8::ModelStats narrow = roundTrip(narrowText(21, 1500000), "narrow");
    EXPECT_GT(narrow.sweeps, 4000u);
    EXPECT_GT(narrow.spills, 15000u);
    EXPECT_GT(narrow.releases, 15000u);
    EXPECT_GT(narrow.stringMatches, 20000u);
    const v8::ModelStats words = roundTrip(wordText(22, 1500000, 60), "words");
    EXPECT_GT(words.spills, 4000u);
    EXPECT_GT(words.releases, 3000u);
    EXPECT_GT(words.stringMatches, 20000u);
}

// The decoder copies a phrase from its last 1 MiB of output and walks the trie for older ones:
// phrases learnt before a long stretch that never uses their head byte, and phrases that sit
// across the point where the window wraps, must come back either way.
TEST(RoundTrip8, PhrasesOlderThanTheOutputWindow) {
    Bytes input;
    const std::string early = "quixotic quartz quip ";
    for (int i = 0; i < 40; ++i)
        input.insert(input.end(), early.begin(), early.end());
    const Bytes filler = narrowText(31, (1u << 20) + 4096);  // no 'q' in it
    ASSERT_EQ(std::count(filler.begin(), filler.end(), 'q'), 0);
    input.insert(input.end(), filler.begin(), filler.end());
    for (int i = 0; i < 40; ++i)
        input.insert(input.end(), early.begin(), early.end());
    const Bytes tail = wordText(32, 300000, 40);  // new phrases in every range after the wrap
    input.insert(input.end(), tail.begin(), tail.end());
    roundTrip(input, "old phrases");
}

// Every shared sample file; the dictionary must stay far from full on ordinary data.
TEST(RoundTrip8, CorpusFiles) {
    const char* names[] = {"kjv.txt", "words.txt",  "access.log", "cxx-headers.tar", "libstdcxx.so",
                           "dna.txt", "random.bin", "runs.bin",   "zeros.bin"};
    int found = 0;
    for (const char* name : names) {
        const Bytes input = corpusFile(name);
        if (input.empty()) continue;
        ++found;
        std::unique_ptr<v8::Encoder> encoder;
        const Coded stream = encodeStream(input, encoder);
        const Model& model = encoder->model();
        ASSERT_EQ(stream.status, Status::Ok) << name;
        const Coded back = decodeStream(stream.bytes, static_cast<std::int32_t>(input.size()));
        EXPECT_EQ(back.status, Status::Ok) << name;
        EXPECT_TRUE(back.bytes == input) << name;
        EXPECT_LT(model.aux.peakLiveCells(), v8::AuxDictionary::CELLS / 2) << name;
        RecordProperty(std::string("peakLiveCells.") + name, model.aux.peakLiveCells());
    }
    if (found == 0) GTEST_SKIP() << "corpus folder " << VORNIC_CORPUS_DIR << " not found";
}

}  // namespace
}  // namespace vornic::test8
