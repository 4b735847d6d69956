// The production coders against the plain ones. Encoders: identical streams on made inputs and on
// the shared sample files; a shortcut in a hot loop that changes one tie-break shows up here even
// though the production decoder, which shares the shortcut, would still restore the data.
// Decoders: identical bytes and outcome on whole streams, on every kind of cut and damage, and on
// the fixtures of earlier findings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include <vornic.h>

#include "common/adaptive_huffman.h"
#include "common/container.h"
#include "format6/codec6.h"
#include "format8/codec8.h"
#include "lib/format_table.h"
#include "reference/plain_coding.h"
#include "reference/reference.h"
#include "support/compressed_files.h"
#include "support/test_support.h"

namespace vornic::core {
namespace {

using reference::Outcome;
using test::Bytes;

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
    EXPECT_EQ(firstDifference(test::streamOf(test::compressed(FORMAT6, input)),
                              reference::encodeStream6(input).stream),
              -1)
        << "6V streams differ";
    EXPECT_EQ(firstDifference(test::streamOf(test::compressed(FORMAT8, input)),
                              reference::encodeStream8(input).stream),
              -1)
        << "8V streams differ";
}

// Inputs that drive the models into their corner cases: long runs (full ranges, chains of 254
// nodes), few symbols (eviction and recycling in every range), text-like repetition (holders and
// spilled strings), random bytes, and long repeats with small changes.
struct Made {
    const char* name;
    Bytes (*make)(std::uint32_t seed, std::size_t size);
};
const Made MADE[] = {
    {"runs",
     [](std::uint32_t seed, std::size_t size) { return test::madeInput("runs", size, seed); }},
    {"two letters", [](std::uint32_t seed,
                       std::size_t size) { return test::madeInput("two-letters", size, seed); }},
    {"words", [](std::uint32_t seed, std::size_t size) { return test::wordText(seed, size, 300); }},
    {"random", [](std::uint32_t seed,
                  std::size_t size) { return test::randomBytes(test::Seed{seed}, size); }},
    {"mutated repeats",
     [](std::uint32_t seed, std::size_t size) {
         return test::madeInput("mutated-repeats", size, seed);
     }},
};

TEST(Differential, MadeInputs) {
    for (const Made& made : MADE) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{700},
                                     std::size_t{70000}, std::size_t{300000}}) {
                expectSameStreams(made.make(seed, size), std::string(made.name) + " seed " +
                                                             std::to_string(seed) + " size " +
                                                             std::to_string(size));
            }
        }
    }
}

// The literal coder alone, on letter sequences that keep many leaves at one weight (so an
// update's leaf trades places with a leader far above it, and slides pass long runs) while
// letters are still unseen and after the last one came.
TEST(Differential, LiteralCoderAlone) {
    struct Case {
        const char* name;
        int (*letter)(int i, std::mt19937& rng);
    };
    const Case cases[] = {
        {"cycles of every letter", [](int i, std::mt19937&) { return i % 256 + 1; }},
        {"cycles of 200, then of every letter",
         [](int i, std::mt19937&) { return i < 4000 ? i % 200 + 1 : (i * 7) % 256 + 1; }},
        {"cycles up and down",
         [](int i, std::mt19937&) { return (i / 256) % 2 ? 256 - i % 256 : i % 256 + 1; }},
        {"skewed",
         [](int, std::mt19937& rng) {
             return std::geometric_distribution<int>(0.03)(rng) % 256 + 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(5);
        Bytes produced;
        OutputSink sink = OutputSink::memory(produced);
        ByteWriter writer(sink);
        BitWriter bits(writer);
        AdaptiveHuffman huffman;
        reference::PlainBitWriter plainBits;
        reference::PlainHuffman plain;
        for (int i = 0; i < 20000; ++i) {
            const int letter = c.letter(i, rng);
            huffman.encode(bits, letter);
            huffman.update(letter);
            plain.encode(plainBits, letter);
            plain.update(letter);
        }
        bits.finish();
        EXPECT_EQ(firstDifference(produced, plainBits.finish()), -1);
    }
}

TEST(Differential, LongRunsOfOneByte) {
    for (std::size_t size : {std::size_t{255}, std::size_t{65280}, std::size_t{66046},
                             std::size_t{70000}, std::size_t{200001}}) {
        expectSameStreams(Bytes(size, 0x41), "run of " + std::to_string(size));
    }
}

TEST(Differential, SampleFiles) {
    if (test::corpusMissing()) {
        GTEST_SKIP() << "no sample folder at " << test::corpusDir()
                     << "; set VORNIC_CORPUS_DIR to run this";
    }
    for (const std::filesystem::path& file : test::corpusFiles()) {
        Bytes data = test::readFile(file);
        // The first two MiB: long enough for every range to recycle many times.
        if (data.size() > (2u << 20)) data.resize(2u << 20);
        expectSameStreams(data, file.filename().string());
    }
}

// --- decoders

// Both decoders of a format, each keeping its memory between runs: the test decodes thousands of
// short streams.
struct Format {
    const char* name;
    const FormatRow& codec;
    vornic_format id;
};
const Format FORMATS[] = {{"6V", FORMAT6, VORNIC_FORMAT_6V}, {"8V", FORMAT8, VORNIC_FORMAT_8V}};

Outcome outcomeOf(vornic_result r) {
    switch (r) {
        case VORNIC_OK:
            return Outcome::Ok;
        case VORNIC_INVALID_FORMAT:
        case VORNIC_BAD_TOKEN:  // the reference coders' InvalidFormat: no encoder writes it
            return Outcome::InvalidFormat;
        case VORNIC_BAD_POSITION:
            return Outcome::BadPosition;
        case VORNIC_DICTIONARY_SPENT:
            return Outcome::AuxSpent;
        case VORNIC_TRUNCATED:
            return Outcome::UnexpectedEnd;
        default:
            ADD_FAILURE() << "a decoder in memory gave " << vornic_result_name(r);
            return Outcome::InvalidFormat;
    }
}

// The production decoder through the library, with one context per format for the whole test.
reference::Decoded productionDecode(const Format& f, const Bytes& file) {
    static const std::unique_ptr<vornic_decoder, void (*)(vornic_decoder*)> contexts[] = {
        {vornic_decoder_create(VORNIC_FORMAT_6V), vornic_decoder_free},
        {vornic_decoder_create(VORNIC_FORMAT_8V), vornic_decoder_free}};
    vornic_decoder* decoder = contexts[f.id == VORNIC_FORMAT_6V ? 0 : 1].get();
    // Room for everything the stream can spell (a token takes a bit and spells at most 256
    // bytes), so that only the header's length bounds the output.
    const auto length = static_cast<std::size_t>(readLength(file.data() + MAGIC_SIZE));
    Bytes out(std::min(length, 256 * (8 * file.size() + 1)));
    std::size_t written = 0;
    const vornic_result r =
        vornic_decompress_with(decoder, file.data(), file.size(), out.data(), out.size(), &written);
    out.resize(written);
    return {outcomeOf(r), out};
}

reference::Decoded plainDecode(const Format& f, const Bytes& file) {
    static reference::Coder6 coder6;
    static reference::Coder8 coder8;
    const auto stream = std::span(file).subspan(HEADER_SIZE);
    const std::int32_t length = readLength(file.data() + MAGIC_SIZE);
    return f.id == VORNIC_FORMAT_6V ? coder6.decode(stream, length) : coder8.decode(stream, length);
}

const char* nameOf(Outcome o) {
    switch (o) {
        case Outcome::Ok:
            return "ok";
        case Outcome::InvalidFormat:
            return "invalid format";
        case Outcome::BadPosition:
            return "bad position";
        case Outcome::AuxSpent:
            return "dictionary spent";
        case Outcome::UnexpectedEnd:
            return "unexpected end";
    }
    return "?";
}

// Decodes a whole file (a header of the format's magic and a length of at least 0) both ways and
// returns the common outcome.
Outcome expectSameDecoding(const Format& f, const Bytes& file, const std::string& what) {
    SCOPED_TRACE(std::string(f.name) + " " + what);
    const reference::Decoded production = productionDecode(f, file);
    const reference::Decoded plain = plainDecode(f, file);
    const Outcome outcome = production.outcome;
    EXPECT_EQ(nameOf(outcome), std::string(nameOf(plain.outcome))) << "outcomes differ";
    EXPECT_EQ(firstDifference(production.bytes, plain.bytes), -1)
        << "restored bytes differ (" << production.bytes.size() << " and " << plain.bytes.size()
        << " bytes)";
    return outcome;
}

// Inputs for the decoder tests: slices of the sample files (when there) and made inputs.
std::vector<std::pair<std::string, Bytes>> decoderInputs(std::size_t sliceSize) {
    std::vector<std::pair<std::string, Bytes>> inputs;
    for (const Made& made : MADE)
        inputs.emplace_back(std::string("made ") + made.name, made.make(7, sliceSize));
    for (const std::filesystem::path& file : test::corpusFiles()) {
        Bytes data = test::readFile(file);
        // From the middle, where the models are busy.
        const std::size_t from = data.size() > 2 * sliceSize ? data.size() / 2 : 0;
        data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(from));
        if (data.size() > sliceSize) data.resize(sliceSize);
        inputs.emplace_back(file.filename().string(), data);
    }
    return inputs;
}

TEST(DifferentialDecoding, WholeStreamsRestoreTheInput) {
    for (const Format& f : FORMATS) {
        for (const auto& [name, input] : decoderInputs(1u << 19)) {
            const Bytes file = test::compressed(f.codec, input);
            EXPECT_EQ(expectSameDecoding(f, file, name), Outcome::Ok);
            EXPECT_EQ(decompressMemory(f.codec, file).bytes, input) << f.name << " " << name;
        }
        for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}})
            expectSameDecoding(f, test::compressed(f.codec, Bytes(size, 'q')),
                               "tiny " + std::to_string(size));
    }
}

// Cut after every byte of short streams and at spread points of longer ones: each cut ends
// inside a token somewhere, with the bits after the end taken from the reader's repeated byte.
TEST(DifferentialDecoding, Truncations) {
    for (const Format& f : FORMATS) {
        for (const auto& [name, input] : decoderInputs(6000)) {
            const Bytes file = test::compressed(f.codec, input);
            const std::size_t stream = file.size() - HEADER_SIZE;
            const std::size_t step = std::max<std::size_t>(1, stream / 200);
            for (std::size_t keep = 0; keep < stream; keep += step) {
                const Bytes cut(file.begin(),
                                file.begin() + static_cast<std::ptrdiff_t>(HEADER_SIZE + keep));
                expectSameDecoding(f, cut, name + " cut to " + std::to_string(keep));
            }
        }
    }
}

// One kind of damage applied at a position of the stream (the bytes after the header); the
// length field is the header's, and some kinds change it.
struct Damage {
    const char* name;
    std::function<void(Bytes& stream, std::int32_t& length, std::size_t at)> apply;
};

const Damage DAMAGES[] = {
    {"flip bit", [](Bytes& s, std::int32_t&,
                    std::size_t at) { s[at] = static_cast<std::uint8_t>(s[at] ^ 1u << (at % 8)); }},
    {"byte 00", [](Bytes& s, std::int32_t&, std::size_t at) { s[at] = 0x00; }},
    {"byte FF", [](Bytes& s, std::int32_t&, std::size_t at) { s[at] = 0xFF; }},
    {"byte inserted",
     [](Bytes& s, std::int32_t&, std::size_t at) {
         s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(at));
     }},
    {"byte removed", [](Bytes& s, std::int32_t&,
                        std::size_t at) { s.erase(s.begin() + static_cast<std::ptrdiff_t>(at)); }},
    {"random tail",
     [](Bytes& s, std::int32_t&, std::size_t at) {
         std::mt19937 rng(static_cast<std::uint32_t>(at));
         for (std::size_t i = at; i < s.size(); ++i)
             s[i] = static_cast<std::uint8_t>(rng());
     }},
    {"ones tail",
     [](Bytes& s, std::int32_t&, std::size_t at) {
         std::fill(s.begin() + static_cast<std::ptrdiff_t>(at), s.end(), 0xFF);
     }},
    {"length short",
     [](Bytes&, std::int32_t& length, std::size_t at) {
         length = static_cast<std::int32_t>(std::min<std::size_t>(at, INT32_MAX));
     }},
    {"length long", [](Bytes&, std::int32_t& length, std::size_t) { length += 1000; }},
    {"length huge", [](Bytes&, std::int32_t& length, std::size_t) { length = INT32_MAX; }},
};

TEST(DifferentialDecoding, DamagedStreams) {
    for (const Format& f : FORMATS) {
        for (const auto& [name, input] : decoderInputs(4000)) {
            const Bytes file = test::compressed(f.codec, input);
            const Bytes stream(file.begin() + static_cast<std::ptrdiff_t>(HEADER_SIZE), file.end());
            if (stream.empty()) continue;
            for (const Damage& damage : DAMAGES) {
                for (std::size_t i = 0; i < 20; ++i) {
                    const std::size_t at = i * stream.size() / 20;
                    Bytes s = stream;
                    auto length = static_cast<std::int32_t>(input.size());
                    damage.apply(s, length, at);
                    expectSameDecoding(f, test::fileOf(f.codec, length, s),
                                       name + " " + damage.name + " at " + std::to_string(at));
                }
            }
        }
    }
}

// Streams that no encoder wrote: the outcomes of the first few tokens, every way.
TEST(DifferentialDecoding, ArbitraryStreams) {
    std::mt19937 rng(2026);
    for (const Format& f : FORMATS) {
        for (int run = 0; run < 3000; ++run) {
            Bytes s(rng() % 24);
            for (auto& b : s)
                b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
            expectSameDecoding(f, test::fileOf(f.codec, static_cast<std::int32_t>(rng() % 64), s),
                               "run " + std::to_string(run));
        }
    }
}

// Files found by the differential fuzzers or made by hand, kept where the two sides parted or
// could: decode6-*/decode8-* are compressed files, replayed as the decode harness reads them
// (the format's magic, the length cut to 20 bits), encode6-*/encode8-* inputs. Every kind keeps
// at least one, so a replay that looks in the wrong place fails.
TEST(DifferentialDecoding, FuzzFindings) {
    const std::filesystem::path dir = VORNIC_FUZZ_FINDINGS_DIR;
    const std::string kinds[] = {"decode6-", "decode8-", "encode6-", "encode8-"};
    int replayed[std::size(kinds)] = {};
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("README", 0) == 0) continue;
        const auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                       [&](const std::string& k) { return name.starts_with(k); });
        if (kind == std::end(kinds)) {
            ADD_FAILURE() << name << ": not a kind of finding";
            continue;
        }
        ++replayed[kind - std::begin(kinds)];
        const Bytes data = test::readFile(entry.path());
        const Format& f = FORMATS[(*kind)[6] == '8' ? 1 : 0];
        if (kind->starts_with("encode")) {
            expectSameStreams(data, name);
            continue;
        }
        if (data.size() < HEADER_SIZE) {
            ADD_FAILURE() << name << ": shorter than a header";
            continue;
        }
        const auto length = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(readLength(data.data() + MAGIC_SIZE)) & ((1u << 20) - 1));
        expectSameDecoding(f, test::fileOf(f.codec, length, std::span(data).subspan(HEADER_SIZE)),
                           name);
    }
    for (std::size_t k = 0; k < std::size(kinds); ++k)
        EXPECT_GT(replayed[k], 0) << "no " << kinds[k] << "* file in " << dir;
}

}  // namespace
}  // namespace vornic::core
