// The incremental calls cut at random against the one-shot calls: the same bytes, the same
// result, and for a decoded file the same end.
//   byte 0: bit 0 the format (6V, 8V); bit 1 decompress the data itself (its length field cut to
//           1 MiB) instead of what the compression made; bit 2 the decoder is one for any
//           format; bit 3 input_ended comes only in a call after all input was taken; bits 4-7
//           the pieces of input are below 2^(bits + 1) bytes
//   byte 1: bits 0-3 the pieces of room are below 2^(bits + 1) bytes
//   bytes 2-3: the seed of the piece sizes
//   the rest: the data (after a compressed file: trailing bytes, which the decoder must not take)
#include <vornic.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/api_contexts.h"

namespace {

using vornic::fuzz::decoderFor;
using vornic::fuzz::encoderFor;
using Bytes = std::vector<std::uint8_t>;

// Chunk sizes, 0 included: a call may bring nothing new.
class Sizes {
  public:
    Sizes(std::uint32_t seed, unsigned largestLog)
        : state_(seed | 1u), mask_((2u << largestLog) - 1) {}
    std::size_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Small sizes often: the cuts fall inside tokens and headers.
        const std::uint32_t v = state_ & mask_;
        return (state_ >> 28) < 8 ? v & 15u : v;
    }

  private:
    std::uint32_t state_;
    std::uint32_t mask_;
};

struct Run {
    vornic_result result = VORNIC_OK;
    Bytes bytes;
    std::size_t taken = 0;
};

// The caller's loop over `from`: input grows by a chunk per call, untaken input stays in front;
// the end of the input is said with the last chunk, or with lateEnd in the call after it was all
// taken. A call that leaves room and is pending while it had input left, or all of it, is a fault.
template <class Call>
Run chunked(std::span<const std::uint8_t> from, Sizes& in, Sizes& room, bool lateEnd, Call call) {
    Run run;
    std::size_t end = 0;
    bool ended = false;
    Bytes out;
    for (;;) {
        end = std::min(from.size(), end + in.next());
        if (end == from.size() && !lateEnd) ended = true;
        out.resize(room.next());
        vornic_in_buffer ib{from.data() + run.taken, end - run.taken, 0};
        vornic_out_buffer ob{out.data(), out.size(), 0};
        const vornic_result r = call(ob, ib, ended);
        if (ib.pos > ib.size || ob.pos > ob.size) std::abort();
        if (r == VORNIC_PENDING && ob.pos < ob.size && (ib.pos < ib.size || ended)) std::abort();
        run.bytes.insert(run.bytes.end(), out.begin(), out.begin() + ob.pos);
        run.taken += ib.pos;
        if (r != VORNIC_PENDING) {
            run.result = r;
            return run;
        }
        if (end == from.size() && run.taken == end) ended = true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const vornic_format format = (data[0] & 1) != 0 ? VORNIC_FORMAT_8V : VORNIC_FORMAT_6V;
    const bool rawData = (data[0] & 2) != 0;
    const bool anyFormat = (data[0] & 4) != 0;
    const bool lateEnd = (data[0] & 8) != 0;
    const std::uint32_t seed = data[2] | data[3] << 8;
    const std::span<const std::uint8_t> payload(data + 4, size - 4);
    Sizes inSizes(seed, data[0] >> 4);
    Sizes roomSizes(seed * 2654435761u, data[1] & 15u);

    Bytes file(payload.begin(), payload.end());
    if (!rawData) {
        vornic_encoder* const enc = encoderFor(format);
        file.resize(vornic_compress_bound(format, payload.size()));
        std::size_t n = 0;
        if (vornic_compress_with(enc, payload.data(), payload.size(), file.data(), file.size(),
                                 &n) != VORNIC_OK)
            std::abort();
        file.resize(n);
        if (vornic_compress_begin(enc, payload.size()) != VORNIC_OK) std::abort();
        const Run run = chunked(payload, inSizes, roomSizes, false,
                                [&](vornic_out_buffer& o, vornic_in_buffer& i, bool) {
                                    return vornic_compress_next(enc, &o, &i);
                                });
        if (run.result != VORNIC_OK || run.bytes != file || run.taken != payload.size())
            std::abort();
        // Some of the data again behind the file: trailing bytes.
        file.insert(file.end(), payload.begin(),
                    payload.begin() + static_cast<std::ptrdiff_t>(payload.size() % 97));
    } else if (file.size() >= VORNIC_HEADER_SIZE) {
        file[5] = 0;
        file[4] &= 0x0F;  // at most 1 MiB announced
    }

    vornic_decoder* const dec = decoderFor(anyFormat ? VORNIC_FORMAT_ANY : format);
    std::uint32_t length = 0;
    vornic_read_header(file.data(), file.size(), nullptr, &length);
    Run truth;
    truth.bytes.resize(length);
    std::size_t written = 0;
    truth.result =
        vornic_decompress_with(dec, file.data(), file.size(), truth.bytes.data(), length, &written);
    truth.bytes.resize(written);
    const std::uint64_t consumed = vornic_decoder_consumed(dec);
    if (!rawData &&
        (truth.result != VORNIC_OK ||
         !std::equal(truth.bytes.begin(), truth.bytes.end(), payload.begin(), payload.end())))
        std::abort();

    if (vornic_decompress_begin(dec) != VORNIC_OK) std::abort();
    const Run run = chunked(file, inSizes, roomSizes, lateEnd,
                            [&](vornic_out_buffer& o, vornic_in_buffer& i, bool ended) {
                                return vornic_decompress_next(dec, &o, &i, ended ? 1 : 0);
                            });
    if (run.result != truth.result || run.bytes != truth.bytes) std::abort();
    if (run.result == VORNIC_OK &&
        (run.taken != consumed || vornic_decoder_consumed(dec) != consumed))
        std::abort();
    return 0;
}
