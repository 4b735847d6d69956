// What the differential harnesses share: the production library, reached through one call per
// direction on the public API (one context per process, as a long-running user would keep it),
// and the outcomes of both sides in the plain coders' terms.
#pragma once

#include <vornic.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "reference/reference.h"

namespace vornic::fuzz {

using Bytes = std::vector<std::uint8_t>;
using reference::Outcome;

// Inputs of the whole-file harnesses above this size are skipped.
inline constexpr std::size_t INPUT_LIMIT = std::size_t{1} << 20;
// The whole-file decode harness announces at most this many bytes.
inline constexpr std::uint32_t LENGTH_LIMIT = (1u << 22) - 1;

inline Outcome outcomeOf(vornic_result r) {
    switch (r) {
        case VORNIC_OK:
            return Outcome::Ok;
        case VORNIC_INVALID_FORMAT:
        case VORNIC_BAD_TOKEN:  // the plain coders' InvalidFormat: a token no encoder writes
            return Outcome::InvalidFormat;
        case VORNIC_BAD_POSITION:
            return Outcome::BadPosition;
        case VORNIC_DICTIONARY_SPENT:
            return Outcome::AuxSpent;
        case VORNIC_TRUNCATED:
            return Outcome::UnexpectedEnd;
        default:
            std::abort();  // no other result can come from a run in memory with room enough
    }
}

struct Produced {
    Outcome outcome;
    Bytes bytes;  // compress: the whole file; decompress: the restored bytes
};

using Compress = Produced (*)(vornic_format, std::span<const std::uint8_t>);

inline Produced compressWith(vornic_encoder* encoder, vornic_format format,
                             std::span<const std::uint8_t> input) {
    Bytes dst(vornic_compress_bound(format, input.size()));
    std::size_t written = 0;
    const vornic_result r =
        vornic_compress_with(encoder, input.data(), input.size(), dst.data(), dst.size(), &written);
    dst.resize(written);
    return {outcomeOf(r), dst};
}

inline Produced productionCompress(vornic_format format, std::span<const std::uint8_t> input) {
    static vornic_encoder* const encoder = vornic_encoder_create(format);
    return compressWith(encoder, format, input);
}

// With two threads: the encoder's two stages, for inputs large enough to start the second.
inline Produced twoThreadCompress(vornic_format format, std::span<const std::uint8_t> input) {
    static vornic_encoder* const encoder = [format] {
        vornic_encoder* e = vornic_encoder_create(format);
        if (vornic_encoder_set_threads(e, 2) != VORNIC_OK) std::abort();
        return e;
    }();
    return compressWith(encoder, format, input);
}

// file: a whole compressed file of the format whose header announces `length` bytes.
inline Produced productionDecompress(vornic_format format, std::span<const std::uint8_t> file,
                                     std::uint32_t length) {
    static vornic_decoder* const decoder = vornic_decoder_create(format);
    static Bytes dst;
    if (dst.size() < length) dst.resize(length);
    std::size_t written = 0;
    const vornic_result r =
        vornic_decompress_with(decoder, file.data(), file.size(), dst.data(), length, &written);
    return {outcomeOf(r), Bytes(dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(written))};
}

// The production encoder and the plain one must end the same way and, when they succeed, write
// the same stream bit for bit. Returns the production run.
template <class Reference>
const Produced& expectSameEncoding(vornic_format format, Reference& reference,
                                   std::span<const std::uint8_t> input,
                                   Compress compress = productionCompress) {
    static Produced production;
    production = compress(format, input);
    const vornic::reference::Encoded plain = reference.encode(input);
    if (production.outcome != plain.outcome) std::abort();
    if (plain.outcome == Outcome::Ok &&
        (production.bytes.size() != VORNIC_HEADER_SIZE + plain.stream.size() ||
         !std::equal(plain.stream.begin(), plain.stream.end(),
                     production.bytes.begin() + VORNIC_HEADER_SIZE)))
        std::abort();
    return production;
}

// file: a whole compressed file whose header announces `length` bytes. The production decoder
// and the plain one must restore the same bytes and end with the same outcome.
template <class Reference>
void expectSameDecoding(vornic_format format, Reference& reference,
                        std::span<const std::uint8_t> file, std::uint32_t length) {
    const Produced production = productionDecompress(format, file, length);
    const vornic::reference::Decoded plain =
        reference.decode(file.subspan(VORNIC_HEADER_SIZE), static_cast<std::int32_t>(length));
    if (production.outcome != plain.outcome || production.bytes != plain.bytes) std::abort();
}

}  // namespace vornic::fuzz
