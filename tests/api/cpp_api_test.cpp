// The C++ layer: the same bytes as the C calls, results as values, exceptions only where the
// header says so, results sized to fit, contexts without memory, and the adaptors.
#include <vornic/vornic.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "api/api_test_support.h"

namespace vornic::api_test {
namespace {

std::span<const std::byte> asBytes(const Bytes& b) {
    return std::as_bytes(std::span(b));
}

bool sameBytes(std::span<const std::byte> a, const Bytes& b) {
    return std::ranges::equal(a, asBytes(b));
}

TEST(CppApi, RoundTripEveryFormat) {
    const Bytes input = sample();
    std::size_t count = 0;
    for (Format f : formats()) {
        ++count;
        auto packed = compress(f, asBytes(input));
        ASSERT_TRUE(packed);
        EXPECT_TRUE(sameBytes(*packed, compressed(static_cast<vornic_format>(f), input)));
        const auto header = readHeader(*packed);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->format, f);
        EXPECT_EQ(header->length, input.size());
        auto restored = decompress(*packed);
        ASSERT_TRUE(restored);
        EXPECT_TRUE(sameBytes(*restored, input));
        // One any-format decoder for both.
        Decoder any(Format::Any);
        auto again = any.decompress(*packed);
        ASSERT_TRUE(again);
        EXPECT_TRUE(sameBytes(*again, input));
    }
    EXPECT_EQ(count, formats().size());
    EXPECT_STREQ(nameOf(Format::V8), "8V");
    EXPECT_STREQ(suffixOf(Format::V6), ".6v");
    EXPECT_EQ(nameOf(Format::Any), nullptr);
    EXPECT_EQ(formatFromName("8v"), Format::V8);
    EXPECT_EQ(formatFromName("x"), std::nullopt);
    EXPECT_EQ(encoderMemory(Format::V6), vornic_encoder_memory(VORNIC_FORMAT_6V));
    EXPECT_STREQ(version(), VORNIC_VERSION_STRING);
    EXPECT_EQ(versionNumber(), unsigned{VORNIC_VERSION_NUMBER});
}

extern "C" int vornic_c_header_check(void);

TEST(CppApi, CHeaderCompilesAsC) {
    EXPECT_EQ(vornic_c_header_check(), 1);
}

TEST(CppApi, ResultsComeBackAsValues) {
    const Bytes foreign = {'h', 'e', 'l', 'l', 'o', '!', '!'};
    EXPECT_EQ(decompress(asBytes(foreign)).result(), Result::InvalidFormat);
    EXPECT_EQ(readHeader(asBytes(foreign)).result(), Result::InvalidFormat);
    Bytes cut = compressed(VORNIC_FORMAT_8V, sample());
    cut.resize(cut.size() / 2);
    EXPECT_EQ(decompress(asBytes(cut)).result(), Result::Truncated);
    EXPECT_STREQ(nameOf(Result::Truncated), "unexpected end of file");
    EXPECT_EQ(compress(Format::Any, asBytes(foreign)).result(), Result::InvalidArgument);
    // value() on a failure throws, with the result.
    auto failed = decompress(asBytes(cut));
    try {
        (void)failed.value();
        ADD_FAILURE() << "value() of a failure returned";
    } catch (const Error& e) {
        EXPECT_EQ(e.result(), Result::Truncated);
        EXPECT_STREQ(e.what(), "unexpected end of file");
    }
    EXPECT_THROW((void)std::move(failed).value(), Error);
    EXPECT_NO_THROW((void)compress(Format::V6, asBytes(foreign)).value());
}

// Which calls may throw is part of the interface.
TEST(CppApi, OnlyValueAndThrowingCallablesThrow) {
    const std::span<const std::byte> in;
    const std::span<std::byte> out;
    std::size_t n = 0;
    static_assert(noexcept(compress(Format::V6, in)));
    static_assert(noexcept(decompress(in)));
    static_assert(noexcept(readHeader(in)));
    static_assert(noexcept(Encoder(Format::V6)));
    static_assert(noexcept(std::declval<Encoder&>().compress(in)));
    static_assert(noexcept(std::declval<Encoder&>().compress(in, out, n)));
    static_assert(noexcept(std::declval<Decoder&>().decompress(in)));
    static_assert(noexcept(std::declval<Decoder&>().decompress(in, out, n)));
    static_assert(noexcept(*std::declval<Expected<Bytes>&>()));
    static_assert(!noexcept(std::declval<Expected<Bytes>&>().value()));
    auto quietSource =
        Source{[](std::span<std::byte>) noexcept -> std::optional<std::size_t> { return 0; }};
    auto quietSink = Sink{[](std::span<const std::byte>) noexcept { return true; }};
    auto loudSink = Sink{[](std::span<const std::byte>) { return true; }};
    static_assert(noexcept(std::declval<Encoder&>().compress(0, quietSource, quietSink)));
    static_assert(!noexcept(std::declval<Encoder&>().compress(0, quietSource, loudSink)));
    static_assert(!noexcept(std::declval<Decoder&>().decompress(quietSource, loudSink)));
    (void)n;
}

TEST(CppApi, StreamingAdaptors) {
    const Bytes input = sample();
    Encoder enc(Format::V6);
    Decoder dec(Format::V6);
    ASSERT_TRUE(enc);
    ASSERT_TRUE(dec);
    auto first = enc.compress(asBytes(input));
    auto second = enc.compress(asBytes(input));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);

    std::size_t pos = 0;
    auto fill = [&](std::span<std::byte> buf) -> std::optional<std::size_t> {
        const std::size_t k = std::min<std::size_t>({buf.size(), 9, input.size() - pos});
        std::memcpy(buf.data(), input.data() + pos, k);
        pos += k;
        return k;
    };
    Bytes collected;
    auto collect = [&](std::span<const std::byte> b) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
        collected.insert(collected.end(), p, p + b.size());
        return true;
    };
    // Temporaries and named adaptors alike.
    ASSERT_EQ(enc.compress(input.size(), Source{fill}, Sink{collect}), Result::Ok);
    EXPECT_TRUE(sameBytes(*first, collected));
    auto source = Source{fill};
    auto sink = Sink{collect};
    pos = 0;
    collected.clear();
    ASSERT_EQ(enc.compress(input.size(), source, sink), Result::Ok);
    EXPECT_TRUE(sameBytes(*first, collected));

    // What a callable throws reaches the caller once the library call has returned, and the
    // context stays usable.
    pos = 0;
    EXPECT_THROW(
        enc.compress(input.size(), Source{fill}, Sink{[](std::span<const std::byte>) -> bool {
                         throw std::runtime_error("disk on fire");
                     }}),
        std::runtime_error);
    auto failingSource = Source{[](std::span<std::byte>) -> std::optional<std::size_t> {
        throw std::length_error("source gone");
    }};
    EXPECT_THROW(enc.compress(input.size(), failingSource, sink), std::length_error);
    EXPECT_THROW(dec.decompress(failingSource, sink), std::length_error);
    // A callable that reports a failure without throwing gives the result.
    auto refusing = Sink{[](std::span<const std::byte>) { return false; }};
    pos = 0;
    EXPECT_EQ(enc.compress(input.size(), Source{fill}, refusing), Result::WriteFailed);
    auto back = dec.decompress(*first);
    ASSERT_TRUE(back);
    EXPECT_TRUE(sameBytes(*back, input));
}

// Two threads: the same bytes, and a sink's exception, thrown on the second thread, comes out of
// compress on the calling one; the context goes on. (Runs under ThreadSanitizer.)
TEST(TwoStages, CppEncoderSetting) {
    const Bytes input = test::wordText(3, 300000);  // past the size where the second stage starts
    for (const Format f : {Format::V6, Format::V8}) {
        Encoder one(f);
        Encoder two(f);
        ASSERT_TRUE(one && two);
        EXPECT_EQ(two.setThreads(0), Result::InvalidArgument);
        EXPECT_EQ(two.setThreads(3), Result::InvalidArgument);
        ASSERT_EQ(two.setThreads(2), Result::Ok);
        const auto want = one.compress(asBytes(input));
        ASSERT_TRUE(want);
        std::size_t pos = 0;
        auto fill = [&](std::span<std::byte> buf) -> std::optional<std::size_t> {
            const std::size_t k = std::min(buf.size(), input.size() - pos);
            std::memcpy(buf.data(), input.data() + pos, k);
            pos += k;
            return k;
        };
        int writes = 0;
        EXPECT_THROW(two.compress(input.size(), Source{fill},
                                  Sink{[&writes](std::span<const std::byte>) -> bool {
                                      if (++writes == 3) throw std::runtime_error("disk on fire");
                                      return true;
                                  }}),
                     std::runtime_error);
        const auto got = two.compress(asBytes(input));
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, *want);
        ASSERT_EQ(two.setThreads(1), Result::Ok);
        EXPECT_EQ(*two.compress(asBytes(input)), *want);
    }
}

// The one-shot results take the memory of their size, not of the compress bound.
TEST(CppApi, ResultsFitTheirSize) {
    Bytes text;
    while (text.size() < (4u << 20)) {
        const Bytes s = sample();
        text.insert(text.end(), s.begin(), s.end());
    }
    for (Format f : formats()) {
        auto packed = compress(f, asBytes(text));
        ASSERT_TRUE(packed);
        EXPECT_EQ(packed->capacity(), packed->size()) << nameOf(f);
        Encoder enc(f);
        auto again = enc.compress(asBytes(text));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->capacity(), again->size());
        auto restored = decompress(*packed);
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->capacity(), restored->size());
    }
}

// An Encoder or Decoder without a context, moved from here, answers every coding call with
// OutOfMemory and still names its format.
TEST(CppApi, ContextsWithoutMemory) {
    const Bytes input = sample();
    const Bytes packed = compressed(VORNIC_FORMAT_8V, input);
    Encoder enc(Format::V8);
    Decoder dec(Format::V8);
    Encoder movedEnc = std::move(enc);
    Decoder movedDec = std::move(dec);
    ASSERT_TRUE(movedEnc && movedDec);
    EXPECT_FALSE(enc);
    EXPECT_FALSE(dec);
    EXPECT_EQ(enc.format(), Format::V8);
    EXPECT_EQ(dec.format(), Format::V8);
    EXPECT_EQ(enc.get(), nullptr);
    Bytes out(1000);
    std::size_t n = 5;
    auto source = Source{[](std::span<std::byte>) -> std::optional<std::size_t> { return 0; }};
    auto sink = Sink{[](std::span<const std::byte>) { return true; }};
    const Result results[] = {
        enc.compress(asBytes(input)).result(),
        enc.compress(asBytes(input), std::as_writable_bytes(std::span(out)), n),
        enc.compress(0, source, sink),
        dec.decompress(asBytes(packed)).result(),
        dec.decompress(asBytes(packed), std::as_writable_bytes(std::span(out)), n),
        dec.decompress(source, sink),
    };
    for (Result r : results)
        EXPECT_EQ(r, Result::OutOfMemory);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(dec.consumed(), 0u);
    // Moving back gives a working context again.
    enc = std::move(movedEnc);
    EXPECT_TRUE(enc.compress(asBytes(input)));
}

// Out of memory is a result, not an exception: compressing where the output cannot grow to its
// size, and restoring into memory that cannot hold the original. In a child process, so that the
// address-space limit stays there.
TEST(CppApi, OutOfMemoryIsAResult) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit leaves";
#else
    const Bytes noise = randomBytes(test::Seed{11}, 8u << 20);
    const Bytes zeros(32u << 20, 0);
    const auto packedZeros = compress(Format::V6, asBytes(zeros));
    ASSERT_TRUE(packedZeros);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // What the process holds now, plus room for a model and a few MiB, not for the outputs.
        std::size_t vm = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%zu", &vm) != 1) vm = 0;
            std::fclose(f);
        }
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = vm * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + (10u << 20);
        ::setrlimit(RLIMIT_AS, &limit);
        int code = 0;
        try {
            if (compress(Format::V8, asBytes(noise)).result() != Result::OutOfMemory) code |= 1;
            if (decompress(*packedZeros).result() != Result::OutOfMemory) code |= 2;
        } catch (...) {
            code |= 4;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: compress, 2: decompress, 4: an exception escaped";
#endif
}

}  // namespace
}  // namespace vornic::api_test
