// Arbitrary bytes as a compressed file, through the public API with one decoder context reused
// for every input: the decoder must stop cleanly, never write more than the header announces or
// the capacity allows, report success only when it restored exactly that many bytes, and give
// the same bytes and result in memory and through streaming callbacks.
#include <vornic.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t CAPACITY = std::size_t{1} << 20;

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
    static int write(void* user, const void* buf, std::size_t n) {
        auto& c = *static_cast<Collect*>(user);
        const auto* p = static_cast<const std::uint8_t*>(buf);
        c.out->insert(c.out->end(), p, p + n);
        return c.out->size() > CAPACITY ? 1 : 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vornic_decoder* const dec = vornic_decoder_create(FUZZ_FORMAT);
    static std::vector<std::uint8_t> dst(CAPACITY + 1);
    static std::vector<std::uint8_t> streamed;
    if (dec == nullptr) std::abort();

    vornic_format format{};
    std::uint32_t length = 0;
    const vornic_result header = vornic_read_header(data, size, &format, &length);

    std::size_t written = 0;
    const std::size_t capacity = std::min<std::size_t>(CAPACITY, header == VORNIC_OK ? length : 0);
    dst[capacity] = 0xA5;  // a guard right after the capacity
    const vornic_result r = vornic_decompress_with(dec, data, size, dst.data(), capacity, &written);
    if (dst[capacity] != 0xA5 || written > capacity) std::abort();
    if (header != VORNIC_OK || format != FUZZ_FORMAT) {
        if (r == VORNIC_OK || written != 0) std::abort();
        return 0;
    }
    if (r == VORNIC_OK && written != length) std::abort();
    if (length > CAPACITY && r == VORNIC_OK) std::abort();

    // The same file through the streaming calls, a few bytes per read.
    streamed.clear();
    Chunks in{data, size, 1 + size % 7};
    Collect out{&streamed};
    const vornic_result s =
        vornic_decompress_stream(dec, &Chunks::read, &in, &Collect::write, &out);
    if (length <= CAPACITY) {
        if (s != r || streamed.size() != written) std::abort();
        if (written > 0 && std::memcmp(streamed.data(), dst.data(), written) != 0) std::abort();
    } else if (const std::size_t k = std::min(written, streamed.size());
               k > 0 && std::memcmp(streamed.data(), dst.data(), k) != 0) {
        std::abort();
    }
    return 0;
}
