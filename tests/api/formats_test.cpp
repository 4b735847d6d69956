// The formats as the public API shows them: the list, names and suffixes, the decoder that
// follows each file's magic, "not this format" against "this format, damaged", and the version.
#include <vornic.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "api/api_test_support.h"

namespace vornic::api_test {
namespace {

TEST(Formats, ListNamesAndSuffixes) {
    ASSERT_EQ(vornic_format_count(), 2u);
    EXPECT_EQ(vornic_format_at(0), VORNIC_FORMAT_6V);
    EXPECT_EQ(vornic_format_at(1), VORNIC_FORMAT_8V);
    EXPECT_EQ(vornic_format_at(2), vornic_format{});
    EXPECT_EQ(vornic_format_at(SIZE_MAX), vornic_format{});
    EXPECT_STREQ(vornic_format_name(VORNIC_FORMAT_6V), "6V");
    EXPECT_STREQ(vornic_format_name(VORNIC_FORMAT_8V), "8V");
    EXPECT_STREQ(vornic_format_suffix(VORNIC_FORMAT_6V), ".6v");
    EXPECT_STREQ(vornic_format_suffix(VORNIC_FORMAT_8V), ".8v");
    for (const int none : {0, 1, 7, 9, int{'6'}, int{VORNIC_FORMAT_ANY}}) {
        const auto f = static_cast<vornic_format>(none);
        EXPECT_EQ(vornic_format_name(f), nullptr) << none;
        EXPECT_EQ(vornic_format_suffix(f), nullptr) << none;
    }
    // Every listed format has a name that leads back to it, and a suffix of its own.
    std::set<std::string> suffixes;
    for (std::size_t i = 0; i < vornic_format_count(); ++i) {
        const vornic_format f = vornic_format_at(i);
        EXPECT_EQ(vornic_format_from_name(vornic_format_name(f)), f);
        suffixes.insert(vornic_format_suffix(f));
    }
    EXPECT_EQ(suffixes.size(), vornic_format_count());
}

TEST(Formats, FromName) {
    const std::pair<const char*, vornic_format> cases[] = {
        {"6V", VORNIC_FORMAT_6V},
        {"6v", VORNIC_FORMAT_6V},
        {"6", VORNIC_FORMAT_6V},
        {"8V", VORNIC_FORMAT_8V},
        {"8v", VORNIC_FORMAT_8V},
        {"8", VORNIC_FORMAT_8V},
        {"", {}},
        {"V", {}},
        {"v6", {}},
        {"6V ", {}},
        {" 6V", {}},
        {"6VV", {}},
        {"66", {}},
        {"7", {}},
        {".6v", {}},
        {"any", {}},
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ(vornic_format_from_name(name), format) << '"' << name << '"';
    EXPECT_EQ(vornic_format_from_name(nullptr), vornic_format{});
    // 0, the answer for no name, must never select the any-format decoder.
    EXPECT_NE(VORNIC_FORMAT_ANY, vornic_format{});
    EXPECT_EQ(vornic_decoder_create(vornic_format_from_name("9")), nullptr);
}

TEST(Formats, AnyIsForDecodersOnly) {
    std::uint8_t byte = 'x';
    std::size_t n = 7;
    EXPECT_EQ(vornic_encoder_create(VORNIC_FORMAT_ANY), nullptr);
    EXPECT_EQ(vornic_encoder_memory(VORNIC_FORMAT_ANY), 0u);
    EXPECT_EQ(vornic_compress(VORNIC_FORMAT_ANY, &byte, 1, &byte, 1, &n), VORNIC_INVALID_ARGUMENT);
    EXPECT_EQ(n, 0u);
    // A buffer that fits whichever format is chosen.
    for (std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{VORNIC_MAX_INPUT_SIZE}})
        EXPECT_EQ(vornic_compress_bound(VORNIC_FORMAT_ANY, size),
                  std::max(vornic_compress_bound(VORNIC_FORMAT_6V, size),
                           vornic_compress_bound(VORNIC_FORMAT_8V, size)));
    EXPECT_EQ(vornic_compress_bound(VORNIC_FORMAT_ANY, std::size_t{VORNIC_MAX_INPUT_SIZE} + 1), 0u);
    vornic_decoder* dec = vornic_decoder_create(VORNIC_FORMAT_ANY);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(vornic_decoder_format(dec), VORNIC_FORMAT_ANY);
    vornic_decoder_free(dec);
    EXPECT_EQ(vornic_decoder_format(nullptr), vornic_format{});
    EXPECT_EQ(vornic_encoder_format(nullptr), vornic_format{});
}

// One any-format context restores files of both formats in turn, through memory and callbacks,
// with the bytes and the consumed counts of a context of the file's own format.
TEST(Formats, AnyFormatDecoderFollowsEachFile) {
    const Bytes input = sample();
    const Bytes other = randomBytes(test::Seed{9}, 5000);
    std::vector<std::pair<Bytes, Bytes>> files;  // (file, original)
    for (int lap = 0; lap < 2; ++lap) {
        for (vornic_format f : FORMATS) {
            files.emplace_back(compressed(f, input), input);
            files.emplace_back(compressed(f, other), other);
        }
    }
    vornic_decoder* any = vornic_decoder_create(VORNIC_FORMAT_ANY);
    ASSERT_NE(any, nullptr);
    for (const auto& [file, original] : files) {
        Bytes out(original.size());
        std::size_t n = 0;
        ASSERT_EQ(vornic_decompress_with(any, file.data(), file.size(), out.data(), out.size(), &n),
                  VORNIC_OK);
        EXPECT_EQ(out, original);
        EXPECT_EQ(vornic_decoder_consumed(any), file.size());
        MemorySource src{&file, 100};
        MemorySink sink;
        ASSERT_EQ(
            vornic_decompress_stream(any, &MemorySource::read, &src, &MemorySink::write, &sink),
            VORNIC_OK);
        EXPECT_EQ(sink.bytes, original);
    }
    // Damage gives what a context of the file's format gives.
    for (vornic_format f : FORMATS) {
        Bytes damaged = compressed(f, input);
        damaged[damaged.size() / 2] ^= 0x21;
        damaged.resize(damaged.size() - 10);
        vornic_decoder* own = vornic_decoder_create(f);
        Bytes a(input.size()), b(input.size());
        std::size_t na = 0, nb = 0;
        EXPECT_EQ(
            vornic_decompress_with(any, damaged.data(), damaged.size(), a.data(), a.size(), &na),
            vornic_decompress_with(own, damaged.data(), damaged.size(), b.data(), b.size(), &nb));
        EXPECT_EQ(na, nb);
        EXPECT_EQ(a, b);
        vornic_decoder_free(own);
    }
    const Bytes foreign = {'P', 'K', 3, 4, 0, 0, 0, 0};
    Bytes out(16);
    std::size_t n = 0;
    EXPECT_EQ(
        vornic_decompress_with(any, foreign.data(), foreign.size(), out.data(), out.size(), &n),
        VORNIC_INVALID_FORMAT);
    vornic_decoder_free(any);
}

// A context of one format refuses the other's files as soon as their magic is there, in memory
// and through callbacks alike.
TEST(Formats, ContextOfTheOtherFormat) {
    const Bytes input = sample();
    for (vornic_format f : FORMATS) {
        const vornic_format otherFormat =
            f == VORNIC_FORMAT_6V ? VORNIC_FORMAT_8V : VORNIC_FORMAT_6V;
        const Bytes file = compressed(otherFormat, input);
        vornic_decoder* dec = vornic_decoder_create(f);
        for (std::size_t size : {std::size_t{2}, std::size_t{3}, file.size()}) {
            const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
            Bytes out(input.size());
            std::size_t n = 0;
            EXPECT_EQ(
                vornic_decompress_with(dec, part.data(), part.size(), out.data(), out.size(), &n),
                VORNIC_INVALID_FORMAT)
                << size;
            MemorySource src{&part, 1};
            MemorySink sink;
            EXPECT_EQ(
                vornic_decompress_stream(dec, &MemorySource::read, &src, &MemorySink::write, &sink),
                VORNIC_INVALID_FORMAT)
                << size;
            EXPECT_TRUE(sink.bytes.empty());
        }
        vornic_decoder_free(dec);
    }
}

// Changing one byte of a valid file's stream is damage, never "not this format": a tool can
// tell a damaged file from a foreign one by the result alone.
TEST(Formats, DamagedStreamIsNoInvalidFormat) {
    const Bytes input = sample();
    for (vornic_format f : FORMATS) {
        const Bytes file = compressed(f, input);
        vornic_decoder* dec = vornic_decoder_create(f);
        std::set<vornic_result> seen;
        for (std::size_t at : {std::size_t{6}, std::size_t{7}, std::size_t{8}, file.size() / 2}) {
            for (int value = 0; value < 256; ++value) {
                Bytes damaged = file;
                damaged[at] = static_cast<std::uint8_t>(value);
                Bytes out(input.size());
                std::size_t n = 0;
                const vornic_result r = vornic_decompress_with(dec, damaged.data(), damaged.size(),
                                                               out.data(), out.size(), &n);
                EXPECT_NE(r, VORNIC_INVALID_FORMAT)
                    << nameOf(f) << " byte " << at << " = " << value;
                seen.insert(r);
            }
        }
        for (vornic_result r : seen)
            std::printf("%s: %s\n", nameOf(f).c_str(), vornic_result_name(r));
        vornic_decoder_free(dec);
    }
}

// Two files back to back from one source: the decoder reads at most VORNIC_MAX_READ_AHEAD bytes
// past the first, and the caller restores the second from what it delivered after
// vornic_decoder_consumed() bytes. Reads ask for 4 KiB at most, writes hand over 32 KiB at most.
TEST(Formats, BackToBackFilesAndBlockSizes) {
    std::vector<Bytes> inputs = {
        sample(), randomBytes(test::Seed{4}, 100000), Bytes(70000, 'z'), {}};
    vornic_decoder* dec = vornic_decoder_create(VORNIC_FORMAT_ANY);
    std::size_t largestRead = 0, largestWrite = 0;
    std::uint64_t largestAhead = 0;
    for (vornic_format f : FORMATS) {
        for (const Bytes& first : inputs) {
            const Bytes a = compressed(f, first);
            const Bytes b = compressed(f, sample());
            Bytes both = a;
            both.insert(both.end(), b.begin(), b.end());
            struct Recording : MemorySource {
                std::size_t largest = 0;
                static int read(void* user, void* buf, std::size_t n, std::size_t* got) {
                    auto& self = *static_cast<Recording*>(user);
                    self.largest = std::max(self.largest, n);
                    return MemorySource::read(user, buf, n, got);
                }
            } src;
            src.data = &both;
            src.step = 1u << 20;
            MemorySink sink;
            ASSERT_EQ(
                vornic_decompress_stream(dec, &Recording::read, &src, &MemorySink::write, &sink),
                VORNIC_OK);
            EXPECT_EQ(sink.bytes, first);
            const std::uint64_t consumed = vornic_decoder_consumed(dec);
            ASSERT_EQ(consumed, a.size());
            ASSERT_GE(src.pos, consumed);
            largestAhead = std::max<std::uint64_t>(largestAhead, src.pos - consumed);
            largestRead = std::max(largestRead, src.largest);
            for (std::size_t w : sink.calls)
                largestWrite = std::max(largestWrite, w);
            // The second file from the bytes after the first.
            const Bytes rest(both.begin() + static_cast<std::ptrdiff_t>(consumed), both.end());
            Bytes out(sample().size());
            std::size_t n = 0;
            ASSERT_EQ(
                vornic_decompress_with(dec, rest.data(), rest.size(), out.data(), out.size(), &n),
                VORNIC_OK);
            EXPECT_EQ(out, sample());
        }
    }
    vornic_decoder_free(dec);
    EXPECT_LE(largestAhead, VORNIC_MAX_READ_AHEAD);
    EXPECT_LE(largestRead, 4096u);
    EXPECT_LE(largestWrite, 32768u);
    std::printf("read ahead at most %llu bytes; reads of at most %zu, writes of at most %zu\n",
                static_cast<unsigned long long>(largestAhead), largestRead, largestWrite);
}

TEST(Formats, Version) {
    EXPECT_STREQ(vornic_version(), VORNIC_VERSION_STRING);
    // The project's version, as the build gave it.
    EXPECT_STREQ(vornic_version(), VORNIC_PROJECT_VERSION);
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(vornic_version(), "%u.%u.%u", &major, &minor, &patch), 3);
    EXPECT_EQ(major, unsigned{VORNIC_VERSION_MAJOR});
    EXPECT_EQ(minor, unsigned{VORNIC_VERSION_MINOR});
    EXPECT_EQ(patch, unsigned{VORNIC_VERSION_PATCH});
    EXPECT_EQ(vornic_version_number(), major * 10000 + minor * 100 + patch);
    EXPECT_EQ(vornic_version_number(), unsigned{VORNIC_VERSION_NUMBER});
}

}  // namespace
}  // namespace vornic::api_test
