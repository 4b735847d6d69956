// The deep harnesses' fixed start: the compressed file of a large input (deep_inputs.h), cut
// where the part that fills the models ends. A fuzz input goes after it:
//   3 bytes, little-endian: extra; the header announces restored + 1 + extra bytes
//   the rest: the stream from the cut on
// so that the decoder is deep in its state when the fuzzed bits begin. The stream after the
// cut, with the extra that restores the whole input, is the first seed.
#pragma once

#include <vornic.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/deep_inputs.h"

namespace vornic::fuzz {

namespace deep {

inline void setLength(Bytes& file, std::uint32_t length) {
    for (int i = 0; i < 4; ++i)
        file[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
}

inline std::uint32_t lengthOf(const Bytes& file) {
    return std::uint32_t{file[2]} | std::uint32_t{file[3]} << 8 | std::uint32_t{file[4]} << 16 |
           std::uint32_t{file[5]} << 24;
}

}  // namespace deep

struct DeepPrefix {
    vornic_format format;
    Bytes file;                      // the header, then the stream up to the cut
    std::uint32_t restored = 0;      // bytes the groups wholly before the cut restore
    Bytes restoredBytes;             // and those bytes
    Bytes tail;                      // the rest of the stream it was cut from
    std::uint32_t tailRestores = 0;  // and what that rest restores

    static constexpr std::size_t EXTRA_BYTES = 3;
    static constexpr std::uint32_t EXTRA_LIMIT = 1u << 24;

    // The whole file for a fuzz input, or false when the input is too short.
    bool assemble(std::span<const std::uint8_t> input, Bytes& out, std::uint32_t& length) const {
        if (input.size() < EXTRA_BYTES) return false;
        const std::uint32_t extra =
            std::uint32_t{input[0]} | std::uint32_t{input[1]} << 8 | std::uint32_t{input[2]} << 16;
        length = restored + 1 + extra;
        out.assign(file.begin(), file.end());
        deep::setLength(out, length);
        out.insert(out.end(), input.begin() + EXTRA_BYTES, input.end());
        return true;
    }

    // The fuzz input that continues the prefix with `rest` (bytes after the cut) and announces
    // `restores` more bytes.
    static Bytes seed(std::span<const std::uint8_t> rest, std::uint32_t restores) {
        const std::uint32_t extra = restores - 1;
        Bytes s = {static_cast<std::uint8_t>(extra), static_cast<std::uint8_t>(extra >> 8),
                   static_cast<std::uint8_t>(extra >> 16)};
        s.insert(s.end(), rest.begin(), rest.end());
        return s;
    }
};

namespace deep {

// Cuts `whole` (a valid file) after the group that restores byte `boundary`: up to the byte that
// holds its last bit, which the decoder reports as consumed.
inline DeepPrefix cut(vornic_format format, Bytes whole, std::uint32_t boundary) {
    vornic_decoder* dec = vornic_decoder_create(format);
    if (dec == nullptr) std::abort();
    const std::uint32_t length = lengthOf(whole);
    Bytes out(length);
    std::size_t written = 0;
    Bytes probe = whole;
    setLength(probe, boundary);
    if (vornic_decompress_with(dec, probe.data(), probe.size(), out.data(), out.size(), &written) !=
        VORNIC_OK)
        std::abort();
    const auto at = static_cast<std::size_t>(vornic_decoder_consumed(dec));
    DeepPrefix p;
    p.format = format;
    p.file.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(at));
    // What the groups wholly inside the cut restore: the decoder stops at the first one that
    // runs past it.
    const vornic_result r =
        vornic_decompress_with(dec, p.file.data(), p.file.size(), out.data(), out.size(), &written);
    vornic_decoder_free(dec);
    if (r != VORNIC_TRUNCATED) std::abort();
    p.restored = static_cast<std::uint32_t>(written);
    p.restoredBytes.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
    p.tail.assign(whole.begin() + static_cast<std::ptrdiff_t>(at), whole.end());
    p.tailRestores = length - p.restored;
    if (p.tailRestores == 0 || p.tailRestores > DeepPrefix::EXTRA_LIMIT) std::abort();
    return p;
}

}  // namespace deep

// The prefix of each format, made once per process.
inline const DeepPrefix& deepPrefix(vornic_format format) {
    if (format == VORNIC_FORMAT_6V) {
        static const DeepPrefix p6 = [] {
            const DeepInput in = deepInput6();
            Bytes file(vornic_compress_bound(VORNIC_FORMAT_6V, in.data.size()));
            std::size_t n = 0;
            if (vornic_compress(VORNIC_FORMAT_6V, in.data.data(), in.data.size(), file.data(),
                                file.size(), &n) != VORNIC_OK)
                std::abort();
            file.resize(n);
            return deep::cut(VORNIC_FORMAT_6V, std::move(file), in.boundary);
        }();
        return p6;
    }
    static const DeepPrefix p8 = [] {
        DeepInput in = deepInput8();
        return deep::cut(VORNIC_FORMAT_8V, std::move(in.data), in.boundary);
    }();
    return p8;
}

// Fuzz inputs for the deep harness of the format: the stream after the cut, whole and cut short,
// and (8V) the streams that end in a rejected group and in a spent dictionary.
inline std::vector<Bytes> deepSeeds(vornic_format format) {
    const DeepPrefix& p = deepPrefix(format);
    std::vector<Bytes> seeds;
    for (const std::size_t part : {std::size_t{3}, std::size_t{2}, std::size_t{1}}) {
        const std::size_t keep = p.tail.size() * part / 3;
        seeds.push_back(DeepPrefix::seed({p.tail.data(), keep}, p.tailRestores));
    }
    if (format == VORNIC_FORMAT_8V) {
        for (const Continue8 then : {Continue8::Reject, Continue8::Spend}) {
            const DeepInput in = deepInput8(then);
            // The same groups up to the cut, so the same prefix.
            if (in.data.size() < p.file.size() ||
                !std::equal(p.file.begin() + 6, p.file.end(), in.data.begin() + 6))
                std::abort();
            const std::span<const std::uint8_t> rest(
                in.data.begin() + static_cast<std::ptrdiff_t>(p.file.size()), in.data.end());
            seeds.push_back(DeepPrefix::seed(rest, deep::lengthOf(in.data) - p.restored));
        }
    }
    return seeds;
}

}  // namespace vornic::fuzz
