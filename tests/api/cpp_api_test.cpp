// The C++ layer: the same bytes as the C calls, results as values, adaptors, no exception
// through the C library.
#include <vornic/vornic.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "api/api_test_support.h"

namespace vornic::api_test {
namespace {

std::span<const std::byte> asBytes(const Bytes& b) {
    return std::as_bytes(std::span(b));
}

TEST(CppApi, RoundTripBothFormats) {
    const Bytes input = sample();
    for (Format f : {Format::V6, Format::V8}) {
        auto packed = compress(f, asBytes(input));
        ASSERT_TRUE(packed);
        const Bytes c = compressed(static_cast<vornic_format>(f), input);
        ASSERT_EQ(packed->size(), c.size());
        EXPECT_TRUE(std::equal(packed->begin(), packed->end(), asBytes(c).begin()));
        const auto header = readHeader(*packed);
        ASSERT_TRUE(std::holds_alternative<Header>(header));
        EXPECT_EQ(std::get<Header>(header).format, f);
        EXPECT_EQ(std::get<Header>(header).length, input.size());
        auto restored = decompress(*packed);
        ASSERT_TRUE(restored);
        EXPECT_TRUE(std::equal(restored->begin(), restored->end(), asBytes(input).begin(),
                               asBytes(input).end()));
    }
}

extern "C" int vornic_c_header_check(void);

TEST(CppApi, CHeaderCompilesAsC) {
    EXPECT_EQ(vornic_c_header_check(), 1);
}

TEST(CppApi, ResultsComeBackAsValues) {
    const Bytes foreign = {'h', 'e', 'l', 'l', 'o', '!', '!'};
    EXPECT_EQ(decompress(asBytes(foreign)).result(), Result::InvalidFormat);
    Bytes cut = compressed(VORNIC_FORMAT_8V, sample());
    cut.resize(cut.size() / 2);
    EXPECT_EQ(decompress(asBytes(cut)).result(), Result::Truncated);
    EXPECT_STREQ(nameOf(Result::Truncated), "unexpected end of file");
}

TEST(CppApi, ReusedEncoderAndStreamingAdaptors) {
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
    auto source = Source{[&](std::span<std::byte> buf) -> std::optional<std::size_t> {
        const std::size_t k = std::min<std::size_t>({buf.size(), 9, input.size() - pos});
        std::memcpy(buf.data(), input.data() + pos, k);
        pos += k;
        return k;
    }};
    Bytes collected;
    auto sink = Sink{[&](std::span<const std::byte> b) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
        collected.insert(collected.end(), p, p + b.size());
        return true;
    }};
    ASSERT_EQ(enc.compress(input.size(), source, sink), Result::Ok);
    EXPECT_TRUE(std::equal(asBytes(collected).begin(), asBytes(collected).end(), first->begin(),
                           first->end()));

    auto thrower =
        Sink{[](std::span<const std::byte>) -> bool { throw std::runtime_error("disk on fire"); }};
    pos = 0;
    EXPECT_EQ(enc.compress(input.size(), source, thrower), Result::WriteFailed);
    auto back = dec.decompress(*first);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), input.size());
}

}  // namespace
}  // namespace vornic::api_test
