// The checks of the plain decoding harnesses: a decoder context reused for every input must stop
// cleanly, never write more than the header announces or the capacity allows, report success
// only when it restored exactly that many bytes, and give the same bytes and result in memory
// and through streaming callbacks.
#pragma once

#include <vornic.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace vornic::fuzz {

struct Chunks {
    const std::uint8_t* data;
    std::size_t left;
    std::size_t step;
    static int read(void* user, void* buf, std::size_t n, std::size_t* got) {
        auto& c = *static_cast<Chunks*>(user);
        const std::size_t k = std::min({n, c.left, c.step});
        std::memcpy(buf, c.data, k);
        c.data += k;
        c.left -= k;
        *got = k;
        return 0;
    }
};

struct Collect {
    std::vector<std::uint8_t>* out;
    std::size_t limit;  // a write that goes past it fails
    static int write(void* user, const void* buf, std::size_t n) {
        auto& c = *static_cast<Collect*>(user);
        const auto* p = static_cast<const std::uint8_t*>(buf);
        c.out->insert(c.out->end(), p, p + n);
        return c.out->size() > c.limit ? 1 : 0;
    }
};

// Decodes `file` with `dec` into the first `capacity` bytes of dst (which has one more, for a
// guard) and then through the streaming calls, reading `step` bytes at a time. Returns the result
// of the run in memory; dst holds its bytes and *written their count.
inline vornic_result checkDecoding(vornic_decoder* dec, vornic_format format,
                                   std::span<const std::uint8_t> file,
                                   std::vector<std::uint8_t>& dst, std::size_t capacity,
                                   std::size_t step, std::size_t* written) {
    static std::vector<std::uint8_t> streamed;
    vornic_format found{};
    std::uint32_t length = 0;
    const vornic_result header = vornic_read_header(file.data(), file.size(), &found, &length);
    capacity = std::min(capacity, header == VORNIC_OK ? std::size_t{length} : 0);
    dst[capacity] = 0xA5;  // a guard right after the capacity
    *written = 0;
    const vornic_result r =
        vornic_decompress_with(dec, file.data(), file.size(), dst.data(), capacity, written);
    if (dst[capacity] != 0xA5 || *written > capacity) std::abort();
    if (header != VORNIC_OK || found != format) {
        if (r == VORNIC_OK || *written != 0) std::abort();
        return r;
    }
    if (r == VORNIC_OK && *written != length) std::abort();
    if (length > capacity && r == VORNIC_OK) std::abort();

    // The same file through the streaming calls; the sink refuses what the capacity would not
    // hold.
    streamed.clear();
    Chunks in{file.data(), file.size(), step};
    Collect out{&streamed, capacity};
    const vornic_result s =
        vornic_decompress_stream(dec, &Chunks::read, &in, &Collect::write, &out);
    if (length <= capacity) {
        if (s != r || streamed.size() != *written) std::abort();
        if (*written > 0 && std::memcmp(streamed.data(), dst.data(), *written) != 0) std::abort();
    } else if (const std::size_t k = std::min(*written, streamed.size());
               k > 0 && std::memcmp(streamed.data(), dst.data(), k) != 0) {
        std::abort();
    }
    return r;
}

}  // namespace vornic::fuzz
