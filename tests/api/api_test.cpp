// The public C API: results, headers, bounds, buffers, streaming, contexts, and the bytes the
// programs write.
#include <vornic.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "api/api_test_support.h"
#include "support/child_process.h"

namespace vornic::api_test {
namespace {

namespace fs = std::filesystem;

// The sanitizer presets are the suite's runs with assertions on.
TEST(Api, SanitizerBuildsCheckAssertions) {
#if (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)) && defined(NDEBUG)
    // NDEBUG turns every assert into nothing, so a sanitizer run built with it would pass without
    // evaluating one. In other builds the body is empty and the test passes.
    ADD_FAILURE() << "a sanitizer build with NDEBUG: its run checks no assertion";
#endif
}

// The loop relies on the results being numbered from 0 without gaps up to VORNIC_RESULT_COUNT. Two
// results sharing a name would collapse into one set entry and make the set smaller than the
// count.
TEST(Api, EveryResultHasItsOwnName) {
    std::set<std::string> names;
    for (int r = 0; r < VORNIC_RESULT_COUNT; ++r) {
        const std::string name = vornic_result_name(static_cast<vornic_result>(r));
        EXPECT_FALSE(name.empty());
        // A single result left without a name would get the fallback text, which is neither empty
        // nor a duplicate, so only this check would catch it.
        EXPECT_NE(name, "unknown result") << r;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(VORNIC_RESULT_COUNT));
    // The count is the first value past the real results, so it has to reach the fallback rather
    // than a name.
    EXPECT_STREQ(vornic_result_name(VORNIC_RESULT_COUNT), "unknown result");
    EXPECT_STREQ(vornic_result_name(VORNIC_OK), "ok");
}

// Pins the header layout: two magic bytes, then a 32-bit length with its lowest byte first and its
// top bit clear. Two bytes are enough to judge the magic, so a wrong magic is reported as invalid
// even when the header is also too short.
TEST(Api, ReadHeader) {
    struct Case {
        Bytes bytes;
        vornic_result result;
        vornic_format format;
        std::uint32_t length;
    };
    // Bytes 78 56 34 12 read as 0x12345678, and the data after the sixth byte is ignored. Bytes 00
    // 00 00 80 would be 0x80000000, one more than the largest accepted length of 0x7FFFFFFF, so
    // that row is invalid although its magic is right.
    const Case cases[] = {
        {{}, VORNIC_TRUNCATED, {}, 0},
        {{'6'}, VORNIC_TRUNCATED, {}, 0},
        // One byte is never judged, even one that starts no magic.
        {{'X'}, VORNIC_TRUNCATED, {}, 0},
        {{'6', 'V'}, VORNIC_TRUNCATED, {}, 0},
        {{'6', 'V', 5, 0, 0}, VORNIC_TRUNCATED, {}, 0},
        {{'X', 'V'}, VORNIC_INVALID_FORMAT, {}, 0},
        {{'8', 'v', 5}, VORNIC_INVALID_FORMAT, {}, 0},
        {{'6', 'v', 5, 0, 0, 0}, VORNIC_INVALID_FORMAT, {}, 0},
        {{'7', 'V', 5, 0, 0, 0}, VORNIC_INVALID_FORMAT, {}, 0},
        {{'V', '6', 5, 0, 0, 0}, VORNIC_INVALID_FORMAT, {}, 0},
        {{'8', 'V', 0, 0, 0, 0x80}, VORNIC_INVALID_FORMAT, {}, 0},
        {{'6', 'V', 0, 0, 0, 0}, VORNIC_OK, VORNIC_FORMAT_6V, 0},
        {{'6', 'V', 5, 0, 0, 0}, VORNIC_OK, VORNIC_FORMAT_6V, 5},
        {{'8', 'V', 0x78, 0x56, 0x34, 0x12, 'd', 'a', 't', 'a'},
         VORNIC_OK,
         VORNIC_FORMAT_8V,
         0x12345678},
        {{'8', 'V', 0xFF, 0xFF, 0xFF, 0x7F}, VORNIC_OK, VORNIC_FORMAT_8V, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        const std::string shown(c.bytes.begin(), c.bytes.end());
        // The outputs are set on success only.
        vornic_format f = VORNIC_FORMAT_ANY;
        // No successful row has the length 99 or the format VORNIC_FORMAT_ANY, so these starting
        // values show both a stray write on failure and a missing write on success.
        std::uint32_t n = 99;
        EXPECT_EQ(vornic_read_header(c.bytes.data(), c.bytes.size(), &f, &n), c.result)
            << c.bytes.size() << " bytes: " << shown;
        EXPECT_EQ(f, c.result == VORNIC_OK ? c.format : VORNIC_FORMAT_ANY) << shown;
        EXPECT_EQ(n, c.result == VORNIC_OK ? c.length : 99u) << shown;
        // Both outputs are optional, and leaving them out must not change the result.
        EXPECT_EQ(vornic_read_header(c.bytes.data(), c.bytes.size(), nullptr, nullptr), c.result);
    }
    EXPECT_EQ(vornic_read_header(nullptr, 0, nullptr, nullptr), VORNIC_TRUNCATED);
    // A null pointer with length 0 is an empty input and merely truncated; with a length of 3 it
    // claims bytes that cannot be there, which is a misuse of the call.
    EXPECT_EQ(vornic_read_header(nullptr, 3, nullptr, nullptr), VORNIC_INVALID_ARGUMENT);
}

TEST(Api, InvalidArguments) {
    const Bytes in = sample();
    Bytes out(100);
    std::size_t n = 99;
    EXPECT_EQ(vornic_compress(static_cast<vornic_format>(7), in.data(), in.size(), out.data(),
                              out.size(), &n),
              VORNIC_INVALID_ARGUMENT);
    // The count started at 99, so 0 proves that the call stores it even when it refuses the
    // format.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(vornic_compress(VORNIC_FORMAT_6V, nullptr, 5, out.data(), out.size(), &n),
              VORNIC_INVALID_ARGUMENT);
    EXPECT_EQ(vornic_compress(VORNIC_FORMAT_6V, in.data(), in.size(), nullptr, 5, &n),
              VORNIC_INVALID_ARGUMENT);
    // Unlike the outputs of vornic_read_header, the place for the written size is required.
    EXPECT_EQ(
        vornic_compress(VORNIC_FORMAT_6V, in.data(), in.size(), out.data(), out.size(), nullptr),
        VORNIC_INVALID_ARGUMENT);
    EXPECT_EQ(vornic_compress_with(nullptr, in.data(), in.size(), out.data(), out.size(), &n),
              VORNIC_INVALID_ARGUMENT);
    EXPECT_EQ(vornic_decompress_with(nullptr, in.data(), in.size(), out.data(), out.size(), &n),
              VORNIC_INVALID_ARGUMENT);
    // Creation has no result code to return, so a bad format shows only as a null context.
    EXPECT_EQ(vornic_encoder_create(static_cast<vornic_format>(0)), nullptr);
    EXPECT_EQ(vornic_decoder_create(static_cast<vornic_format>(9)), nullptr);
    // Freeing null must be harmless, which lets a caller clean up after a failed creation without
    // a test of its own.
    vornic_encoder_free(nullptr);
    vornic_decoder_free(nullptr);
    vornic_encoder* enc = vornic_encoder_create(VORNIC_FORMAT_8V);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(vornic_encoder_format(enc), VORNIC_FORMAT_8V);
    // The encoder and the writer are valid here, so the missing reader is what has to be refused.
    EXPECT_EQ(vornic_compress_stream(enc, 1, nullptr, nullptr, &MemorySink::write, nullptr),
              VORNIC_INVALID_ARGUMENT);
    vornic_encoder_free(enc);
}

TEST(Api, InputTooLarge) {
    // The constant is widened to size_t before 1 is added, so the sum is not formed in a narrower
    // type where it could wrap.
    const std::size_t tooLarge = std::size_t{VORNIC_MAX_INPUT_SIZE} + 1;
    // One byte serves as both input and output. The call is told a far larger size, so an encoder
    // that started work before checking it would run off this variable.
    std::uint8_t byte = 0;
    std::size_t n = 0;
    for (vornic_format f : FORMATS) {
        // A bound of 0 means that no valid bound exists; callers must not take it for a buffer
        // size.
        EXPECT_EQ(vornic_compress_bound(f, tooLarge), 0u);
        EXPECT_GT(vornic_compress_bound(f, VORNIC_MAX_INPUT_SIZE),
                  std::size_t{VORNIC_MAX_INPUT_SIZE});
        // The size is judged before a byte of the input is read.
        EXPECT_EQ(vornic_compress(f, &byte, tooLarge, &byte, 1, &n), VORNIC_INPUT_TOO_LARGE);
        vornic_encoder* enc = vornic_encoder_create(f);
        MemorySink sink;
        // The reader gets a null context because it must not be reached, and the empty sink
        // afterwards shows that not even the header was written before the refusal.
        EXPECT_EQ(vornic_compress_stream(enc, tooLarge, &MemorySource::read, nullptr,
                                         &MemorySink::write, &sink),
                  VORNIC_INPUT_TOO_LARGE);
        EXPECT_TRUE(sink.bytes.empty());
        vornic_encoder_free(enc);
    }
}

// Under an address-space limit too small for a model, a context cannot be made and the one-shot
// calls say so, in a child process so the limit stays there.
TEST(Api, OutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit leaves";
#else
    // Both buffers are allocated before the fork, so the child needs no memory of its own for them
    // once the limit is in force.
    const Bytes input = sample();
    Bytes out(vornic_compress_bound(VORNIC_FORMAT_8V, input.size()));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // What the process holds now, plus less than one model.
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        // The first field of statm is the size of the address space in pages. If it cannot be
        // read, vm stays 0 and the limit is just 512 KiB, which is still too small for a model.
        std::size_t vm = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%zu", &vm) != 1) vm = 0;
            std::fclose(f);
        }
        // Pages become bytes and 512 KiB is added: 10000 pages of 4096 bytes give 40960000 +
        // 524288 = 41484288. Only the soft limit is lowered; the hard one keeps the value
        // getrlimit returned.
        limit.rlim_cur = vm * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + (512u << 10);
        ::setrlimit(RLIMIT_AS, &limit);
        std::size_t n = 0;
        int code = 0;
        // Each call that fails to report the shortage sets its own bit, so the exit status tells
        // which ones went wrong: 5 would mean that the encoder was created and that the one-shot
        // call returned something else. The child leaves through _exit, which skips the parent's
        // exit handlers and does not flush its copied stdio buffers.
        if (vornic_encoder_create(VORNIC_FORMAT_8V) != nullptr) code |= 1;
        if (vornic_decoder_create(VORNIC_FORMAT_8V) != nullptr) code |= 2;
        if (vornic_compress(VORNIC_FORMAT_8V, input.data(), input.size(), out.data(), out.size(),
                            &n) != VORNIC_OUT_OF_MEMORY)
            code |= 4;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status means something only if the child exited by itself; a crash under the limit
    // ends it by a signal and has to fail here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// Inputs that cost the most per byte: new letters early, no repeats, frequencies that keep
// changing, and plain noise.
std::vector<std::pair<std::string, Bytes>> hardInputs() {
    // CompressBoundHolds runs all of these, while the test of consumed bytes takes only those up
    // to 65536 bytes. The generators use fixed seeds, so a failure can be repeated with the same
    // build.
    std::vector<std::pair<std::string, Bytes>> inputs;
    // The sizes cover the empty input, a few bytes, both sides of 256 and up to 1 MiB. The size is
    // also the seed, so each entry has its own noise.
    for (std::size_t n : {0u, 1u, 2u, 3u, 17u, 255u, 256u, 257u, 4096u, 65536u, 1u << 20})
        inputs.emplace_back("random " + std::to_string(n),
                            randomBytes(test::Seed{static_cast<std::uint32_t>(n)}, n));
    for (std::size_t n : {1u, 16u, 100u, 256u}) {
        Bytes perm(256);
        // 167 is odd, so multiplying by it modulo 256 reaches each byte value exactly once: i = 0,
        // 1, 2 give 13, 180 and 91. Cutting the permutation to n bytes therefore leaves them all
        // distinct.
        for (std::size_t i = 0; i < 256; ++i)
            perm[i] = static_cast<std::uint8_t>(i * 167 + 13);
        perm.resize(n);
        inputs.emplace_back("distinct bytes " + std::to_string(n), perm);
    }
    // Each byte once per lap, laps in a new order each time: no phrase repeats soon.
    std::mt19937 rng(5);
    // The result is 64 laps of 256 bytes, 16384 in all. Since every lap holds each value once, the
    // letter counts stay flat as well.
    Bytes laps;
    for (int lap = 0; lap < 64; ++lap) {
        Bytes perm(256);
        for (std::size_t i = 0; i < 256; ++i)
            perm[i] = static_cast<std::uint8_t>(i);
        std::shuffle(perm.begin(), perm.end(), rng);
        laps.insert(laps.end(), perm.begin(), perm.end());
    }
    inputs.emplace_back("shuffled laps", laps);
    // A few common letters, then the rare ones become common: the literal code keeps reshaping.
    Bytes shifting;
    // Each phase favours its own eight letters, from phase * 8 to phase * 8 + 7, so the last one
    // ends at 255 and the cast loses nothing. About one draw in eight takes a byte from higher
    // bits of r instead. In phase 3, r = 43 has low bits 3, so the letter is 24 + 5 = 29. The
    // whole input is 64000 bytes.
    for (int phase = 0; phase < 32; ++phase) {
        for (int i = 0; i < 2000; ++i) {
            const auto r = static_cast<std::uint32_t>(rng());
            shifting.push_back(
                static_cast<std::uint8_t>((r & 7) == 0 ? r >> 8 : phase * 8 + (r >> 3) % 8));
        }
    }
    inputs.emplace_back("shifting letters", shifting);
    return inputs;
}

TEST(Api, CompressBoundHolds) {
    for (vornic_format f : FORMATS) {
        double worst = 0;
        for (const auto& [name, input] : hardInputs()) {
            const std::size_t bound = vornic_compress_bound(f, input.size());
            // The buffer has one byte more than the encoder is told about. If that byte no longer
            // holds 0x5A, the encoder wrote past its stated capacity.
            Bytes out(bound + 1, 0x5A);
            std::size_t n = 0;
            ASSERT_EQ(vornic_compress(f, input.data(), input.size(), out.data(), bound, &n),
                      VORNIC_OK)
                << nameOf(f) << " " << name;
            EXPECT_LE(n, bound) << nameOf(f) << " " << name;
            EXPECT_EQ(out[bound], 0x5A);
            // Short inputs are left out of the ratio because the fixed header would dominate it,
            // and an empty one would divide by zero. The ratio is only reported; the test passes
            // or fails on the bound.
            if (input.size() >= 4096)
                worst = std::max(worst, static_cast<double>(n) / static_cast<double>(input.size()));
        }
        RecordProperty("worst_ratio_" + nameOf(f), std::to_string(worst));
        std::printf("%s: largest growth on inputs of 4 KiB or more: %.3f\n", nameOf(f).c_str(),
                    worst);
    }
}

// At the longest input the bound is a size a buffer can have: on a 64-bit target the true one,
// where size_t is 32-bit 0 rather than a wrapped value.
TEST(Api, CompressBoundOfTheLongestInput) {
    for (vornic_format f : FORMATS) {
        const std::size_t bound = vornic_compress_bound(f, VORNIC_MAX_INPUT_SIZE);
        if (sizeof(std::size_t) >= 8) {
            // The bound has to exceed 1.875 times the input. The multiplication comes first and
            // fits in the 64-bit size_t that this branch requires.
            EXPECT_GT(bound, std::size_t{VORNIC_MAX_INPUT_SIZE} * 15 / 8) << nameOf(f);
        } else {
            EXPECT_EQ(bound, 0u) << nameOf(f);
        }
    }
}

// The buffers have their full size but the calls are given one byte less, so the last byte acts as
// a guard and the rest can be compared with the complete output.
TEST(Api, ShortDestinations) {
    const Bytes input = sample();
    for (vornic_format f : FORMATS) {
        const Bytes packed = compressed(f, input);
        ASSERT_FALSE(packed.empty());
        // Compressing into one byte less than needed.
        Bytes out(packed.size(), 0x5A);
        std::size_t n = 0;
        EXPECT_EQ(vornic_compress(f, input.data(), input.size(), out.data(), packed.size() - 1, &n),
                  VORNIC_DESTINATION_TOO_SMALL);
        // The count is what was written, not what would have been needed, so a caller cannot take
        // it as the size for a second attempt.
        EXPECT_EQ(n, packed.size() - 1);
        EXPECT_EQ(out.back(), 0x5A);
        EXPECT_TRUE(std::equal(out.begin(), out.end() - 1, packed.begin()));
        // Restoring into one byte less than the original: the prefix, nothing past it.
        Bytes back(input.size(), 0x5A);
        EXPECT_EQ(
            vornic_decompress(packed.data(), packed.size(), back.data(), input.size() - 1, &n),
            VORNIC_DESTINATION_TOO_SMALL);
        EXPECT_EQ(n, input.size() - 1);
        EXPECT_EQ(back.back(), 0x5A);
        EXPECT_TRUE(std::equal(back.begin(), back.end() - 1, input.begin()));
        // The exact original size is enough; the decoder needs no spare room at the end.
        EXPECT_EQ(vornic_decompress(packed.data(), packed.size(), back.data(), input.size(), &n),
                  VORNIC_OK);
        EXPECT_EQ(back, input);
    }
}

TEST(Api, HostileHeaderCostsNothing) {
    // 2 GiB announced, ten bytes of data: the call ends at once with what the data proves.
    for (vornic_format f : FORMATS) {
        // The length bytes give 0x7FFFFFFF, the largest value the header check accepts, so the
        // refusal has to come from decoding the body.
        Bytes file = {static_cast<std::uint8_t>(f == VORNIC_FORMAT_6V ? '6' : '8'),
                      'V',
                      0xFF,
                      0xFF,
                      0xFF,
                      0x7F};
        // The products are cut to a byte, so i = 5 gives 0x109 and stores 0x09.
        for (int i = 0; i < 10; ++i)
            file.push_back(static_cast<std::uint8_t>(0x35 * i));
        Bytes out(1 << 16);
        std::size_t n = 0;
        const vornic_result r =
            vornic_decompress(file.data(), file.size(), out.data(), out.size(), &n);
        EXPECT_NE(r, VORNIC_OK);
        EXPECT_LE(n, out.size());
        MemorySource src{&file, 1};
        MemorySink sink;
        vornic_decoder* dec = vornic_decoder_create(f);
        // A stream has no destination size to stop it, so here the decoder has to notice by itself
        // that the data has run out.
        EXPECT_NE(
            vornic_decompress_stream(dec, &MemorySource::read, &src, &MemorySink::write, &sink),
            VORNIC_OK);
        // Less than 1 MiB may come out, which rules out padding the output up to the announced
        // length.
        EXPECT_LT(sink.bytes.size(), std::size_t{1} << 20);
        vornic_decoder_free(dec);
    }
}

// Every way in restores the same prefix with the same result from a damaged file.
TEST(Api, DamageThroughEveryEntry) {
    const Bytes input = sample();
    for (vornic_format f : FORMATS) {
        const Bytes packed = compressed(f, input);
        // The same decoder handles every file in turn, so each call also shows that an earlier
        // failure left nothing behind in the context.
        vornic_decoder* dec = vornic_decoder_create(f);
        std::vector<Bytes> files;
        // The header has 6 bytes: the first four cuts fall inside it, 6 leaves the header alone
        // and 7 adds one byte of body. The last two cut the body in half and one byte short.
        for (std::size_t cut :
             {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{6},
              std::size_t{7}, packed.size() / 2, packed.size() - 1})
            files.emplace_back(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
        // Position 6 is the first byte after the header, so magic and length stay intact and the
        // damage lies in the coded data alone.
        for (std::size_t at : {std::size_t{6}, std::size_t{40}, packed.size() / 3}) {
            Bytes flipped = packed;
            flipped[at] ^= 0x5C;
            files.push_back(flipped);
        }
        Bytes wrongMagic = packed;
        // Only the first byte changes, so the header is still valid in itself and the refusal
        // depends on the format the context was made for.
        wrongMagic[0] = f == VORNIC_FORMAT_6V ? '8' : '6';
        for (const Bytes& file : files) {
            // The spare 100 bytes keep a short destination from deciding the one-shot results,
            // since the streaming call has no such limit and could not agree.
            Bytes one(input.size() + 100);
            std::size_t n1 = 0, n2 = 0;
            const vornic_result r1 =
                vornic_decompress(file.data(), file.size(), one.data(), one.size(), &n1);
            Bytes two(input.size() + 100);
            const vornic_result r2 =
                vornic_decompress_with(dec, file.data(), file.size(), two.data(), two.size(), &n2);
            MemorySource src{&file, 3};
            MemorySink sink;
            const vornic_result r3 =
                vornic_decompress_stream(dec, &MemorySource::read, &src, &MemorySink::write, &sink);
            EXPECT_EQ(r1, r2);
            EXPECT_EQ(r1, r3);
            EXPECT_EQ(n1, n2);
            EXPECT_EQ(n1, sink.bytes.size());
            if (file.size() < packed.size()) {
                // A cut file restores a prefix of the original.
                EXPECT_TRUE(std::equal(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(n1),
                                       input.begin()));
            }
            EXPECT_TRUE(std::equal(sink.bytes.begin(), sink.bytes.end(), one.begin()));
            // Only cut files are required to fail. For a flipped byte the test asks no more than
            // that the three entries agree on result, count and bytes.
            if (file.size() < packed.size()) {
                EXPECT_NE(r1, VORNIC_OK) << file.size();
            }
        }
        // A context of the other format refuses the file.
        std::size_t n = 0;
        Bytes out(input.size());
        EXPECT_EQ(vornic_decompress_with(dec, wrongMagic.data(), wrongMagic.size(), out.data(),
                                         out.size(), &n),
                  VORNIC_INVALID_FORMAT);
        vornic_decoder_free(dec);
    }
}

// A decoder reports where the compressed file ends, so bytes after it can be told apart.
TEST(Api, ConsumedEndsAtTheLastByteOfTheFile) {
    std::vector<Bytes> inputs = {
        sample(), {}, Bytes(1, 'x'), randomBytes(test::Seed{3}, 70000), Bytes(9000, 'a')};
    // The 1 MiB input is left out because every input is decoded eight times per format, twice for
    // each amount of trailing data.
    for (const auto& [name, input] : hardInputs())
        if (input.size() <= 65536) inputs.push_back(input);
    for (vornic_format f : FORMATS) {
        vornic_decoder* dec = vornic_decoder_create(f);
        for (const Bytes& input : inputs) {
            Bytes file = compressed(f, input);
            const std::size_t size = file.size();
            for (std::size_t extra : {0u, 1u, 100u, 5000u}) {
                Bytes longer = file;
                longer.resize(size + extra, 0x42);
                Bytes out(input.size());
                std::size_t n = 0;
                ASSERT_EQ(vornic_decompress_with(dec, longer.data(), longer.size(), out.data(),
                                                 out.size(), &n),
                          VORNIC_OK);
                // The position must be the size of the file alone: with 100 bytes appended it is
                // still size, not size + 100.
                EXPECT_EQ(vornic_decoder_consumed(dec), size)
                    << nameOf(f) << " " << input.size() << " + " << extra;
                // Reads of 7 bytes do not generally line up with the end of the file, so the count
                // must not include bytes fetched beyond it.
                MemorySource src{&longer, 7};
                MemorySink sink;
                ASSERT_EQ(vornic_decompress_stream(dec, &MemorySource::read, &src,
                                                   &MemorySink::write, &sink),
                          VORNIC_OK);
                EXPECT_EQ(vornic_decoder_consumed(dec), size);
            }
        }
        {
            const Bytes file = compressed(f, sample());
            Bytes out(10000);
            std::size_t n = 0;
            EXPECT_NE(vornic_decompress_with(dec, file.data(), file.size() / 2, out.data(),
                                             out.size(), &n),
                      VORNIC_OK);
            // The calls before this one left a nonzero count in the same decoder, so 0 shows that
            // a failure clears it instead of leaving a stale position.
            EXPECT_EQ(vornic_decoder_consumed(dec), 0u);
        }
        vornic_decoder_free(dec);
    }
}

TEST(Api, StreamingMatchesOneShot) {
    const Bytes input = sample();
    for (vornic_format f : FORMATS) {
        const Bytes packed = compressed(f, input);
        vornic_encoder* enc = vornic_encoder_create(f);
        vornic_decoder* dec = vornic_decoder_create(f);
        // The steps range from single bytes, which split the header and every field after it, to 1
        // MiB, which offers a lot at once. How the source is divided must not affect the output.
        for (std::size_t step : {1u, 5u, 4096u, 1u << 20}) {
            MemorySource src{&input, step};
            MemorySink sink;
            ASSERT_EQ(vornic_compress_stream(enc, input.size(), &MemorySource::read, &src,
                                             &MemorySink::write, &sink),
                      VORNIC_OK);
            EXPECT_EQ(sink.bytes, packed) << step;
            ASSERT_FALSE(sink.calls.empty());
            EXPECT_EQ(sink.calls[0], VORNIC_HEADER_SIZE);  // the header in a call of its own
            // A writer never has to accept more than 64 KiB in one call, which matters to callers
            // that size a buffer by it.
            EXPECT_LE(*std::max_element(sink.calls.begin(), sink.calls.end()), 65536u);

            MemorySource back{&packed, step};
            MemorySink restored;
            ASSERT_EQ(vornic_decompress_stream(dec, &MemorySource::read, &back, &MemorySink::write,
                                               &restored),
                      VORNIC_OK);
            EXPECT_EQ(restored.bytes, input) << step;
        }
        vornic_encoder_free(enc);
        vornic_decoder_free(dec);
    }
}

TEST(Api, StreamingFailures) {
    const Bytes input = sample();
    for (vornic_format f : FORMATS) {
        vornic_encoder* enc = vornic_encoder_create(f);
        struct Case {
            const char* name;
            std::uint64_t length;
            int readFailAt;
            int writeFailAt;
            vornic_result expected;
        };
        // The two failure columns count calls from 0, with -1 for no failure. Since the header is
        // written in a call of its own, write 0 fails on the header and write 1 on the first data.
        const Case cases[] = {
            {"source shorter than announced", input.size() + 1, -1, -1, VORNIC_LENGTH_MISMATCH},
            {"source longer than announced", input.size() - 1, -1, -1, VORNIC_LENGTH_MISMATCH},
            {"empty announced, bytes there", 0, -1, -1, VORNIC_LENGTH_MISMATCH},
            {"read fails at once", input.size(), 0, -1, VORNIC_READ_FAILED},
            {"read fails later", input.size(), 3, -1, VORNIC_READ_FAILED},
            {"header write fails", input.size(), -1, 0, VORNIC_WRITE_FAILED},
            {"data write fails", input.size(), -1, 1, VORNIC_WRITE_FAILED},
        };
        // One encoder goes through all the cases, so each must give its own result although the
        // stream before it was abandoned partway.
        for (const Case& c : cases) {
            MemorySource src{&input, 100, c.readFailAt};
            MemorySink sink;
            sink.failAt = c.writeFailAt;
            EXPECT_EQ(vornic_compress_stream(enc, c.length, &MemorySource::read, &src,
                                             &MemorySink::write, &sink),
                      c.expected)
                << nameOf(f) << ": " << c.name;
        }
        // The check for a longer source reads one byte past the announced length, no more.
        MemorySource src{&input, 1u << 20};
        MemorySink sink;
        EXPECT_EQ(
            vornic_compress_stream(enc, 10, &MemorySource::read, &src, &MemorySink::write, &sink),
            VORNIC_LENGTH_MISMATCH);
        // The source offers up to 1 MiB per call, so stopping at 11 means that the encoder asked
        // for just the 10 announced bytes and the one that reveals the excess.
        EXPECT_EQ(src.pos, 11u);
        vornic_encoder_free(enc);

        const Bytes packed = compressed(f, input);
        vornic_decoder* dec = vornic_decoder_create(f);
        MemorySource failing{&packed, 64, 5};
        MemorySink out;
        EXPECT_EQ(
            vornic_decompress_stream(dec, &MemorySource::read, &failing, &MemorySink::write, &out),
            VORNIC_READ_FAILED);
        MemorySource whole{&packed, 64};
        MemorySink refusing;
        // Refusing the first write makes the decoder fail on its own output while the source is
        // still good.
        refusing.failAt = 0;
        EXPECT_EQ(vornic_decompress_stream(dec, &MemorySource::read, &whole, &MemorySink::write,
                                           &refusing),
                  VORNIC_WRITE_FAILED);
        vornic_decoder_free(dec);
    }
}

TEST(Api, ReusedContextsGiveTheBytesOfFreshOnes) {
    // Long noise, an empty input, one repeated letter and three bytes follow each other, so state
    // left over from one would be likely to change the coding of the next.
    std::vector<Bytes> inputs = {sample(),
                                 {},
                                 randomBytes(test::Seed{1}, 70000),
                                 Bytes(5000, 'a'),
                                 randomBytes(test::Seed{2}, 3)};
    for (vornic_format f : FORMATS) {
        vornic_encoder* enc = vornic_encoder_create(f);
        vornic_decoder* dec = vornic_decoder_create(f);
        // Later laps start with the first input right after the last one, an order that a single
        // lap would not cover.
        for (int lap = 0; lap < 3; ++lap) {
            for (const Bytes& input : inputs) {
                const Bytes fresh = compressed(f, input);
                Bytes out(vornic_compress_bound(f, input.size()));
                std::size_t n = 0;
                ASSERT_EQ(vornic_compress_with(enc, input.data(), input.size(), out.data(),
                                               out.size(), &n),
                          VORNIC_OK);
                // The buffer is cut to the written size before n is reused for the restored size,
                // and the decoder gets exactly the file with nothing after it.
                out.resize(n);
                EXPECT_EQ(out, fresh);
                Bytes back(input.size());
                ASSERT_EQ(vornic_decompress_with(dec, out.data(), out.size(), back.data(),
                                                 back.size(), &n),
                          VORNIC_OK);
                EXPECT_EQ(back, input);
            }
        }
        vornic_encoder_free(enc);
        vornic_decoder_free(dec);
    }
}

// The library writes the files the programs write, byte for byte.
TEST(Api, SameBytesAsThePrograms) {
    // The sample is always compared. The corpus is optional, and its files of 4 MiB or more are
    // skipped to keep the run short.
    std::vector<fs::path> files = {fs::path(VORNIC_SAMPLES_DIR) / "harbour-notes.txt"};
    if (fs::is_directory(VORNIC_CORPUS_DIR)) {
        for (const auto& e : fs::directory_iterator(VORNIC_CORPUS_DIR))
            if (e.is_regular_file() && e.file_size() < (4u << 20)) files.push_back(e.path());
    }
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's output.
    const fs::path out = fs::temp_directory_path() / ("vornic-api-" + std::to_string(::getpid()));
    for (vornic_format f : FORMATS) {
        const std::string program = f == VORNIC_FORMAT_6V ? VORNIC6_PATH : VORNIC8_PATH;
        for (const fs::path& file : files) {
            const test::ChildResult r = test::runChild(program, {"e", file, out}, {});
            // The output path is shared by all runs, so a program that failed could leave the
            // previous file's bytes there to be compared; its exit code is therefore checked
            // first.
            ASSERT_EQ(r.exitCode, 0) << program << " e " << file << ": " << r.err;
            EXPECT_EQ(compressed(f, readFile(file)), readFile(out)) << nameOf(f) << " " << file;
        }
    }
    fs::remove(out);
}

}  // namespace
}  // namespace vornic::api_test
