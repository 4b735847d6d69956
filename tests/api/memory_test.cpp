// The memory figures against what the create calls really allocate, counted by this program's
// own operator new (the library's allocations go through it too).
#include <vornic.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Replaces the program's global operator new and delete so that tests can add up the bytes
// requested while a flag is on. Every form of new goes through one helper, which adds to a shared
// counter only while the flag is set. A test zeroes the counter, raises the flag, makes the
// library calls and lowers the flag before it asserts, because GoogleTest's own allocations would
// be counted too.
std::atomic<bool> counting{false};
std::atomic<std::size_t> counted{0};

void* allocate(std::size_t n, std::size_t alignment) {
    // Adds the size as requested, before the rounding below, so the total is what callers asked
    // for.
    if (counting) counted += n;
    // malloc(0) may return null, which would pass for a failure here, so zero asks for one byte.
    // The aligned size is rounded up to a multiple of the alignment: 100 bytes at 64 become (100 +
    // 63) / 64 * 64 = 128.
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(n == 0 ? 1 : n)
                  : std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t n) {
    return allocate(n, alignof(std::max_align_t));
}
void* operator new(std::size_t n, std::align_val_t a) {
    return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n) {
    return allocate(n, alignof(std::max_align_t));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocate(n, static_cast<std::size_t>(a));
}
// free releases memory from malloc and aligned_alloc alike, so the delete forms can ignore size
// and alignment.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace vornic::api_test {
namespace {

template <class Create>
std::size_t allocatedBy(Create create) {
    counted = 0;
    counting = true;
    auto* context = create();
    counting = false;
    EXPECT_NE(context, nullptr);
    return counted;
}

TEST(Memory, FiguresAreWhatCreateAllocates) {
    for (vornic_format f : {VORNIC_FORMAT_6V, VORNIC_FORMAT_8V}) {
        vornic_encoder* enc = nullptr;
        vornic_decoder* dec = nullptr;
        // The lambda stores the context as well as returning it, so that it can be freed below.
        EXPECT_EQ(allocatedBy([&] { return enc = vornic_encoder_create(f); }),
                  vornic_encoder_memory(f))
            << vornic_format_name(f);
        EXPECT_EQ(allocatedBy([&] { return dec = vornic_decoder_create(f); }),
                  vornic_decoder_memory(f))
            << vornic_format_name(f);
        std::printf("%s: encoder %zu bytes, decoder %zu bytes\n", vornic_format_name(f),
                    vornic_encoder_memory(f), vornic_decoder_memory(f));
        vornic_encoder_free(enc);
        vornic_decoder_free(dec);
    }
    vornic_decoder* any = nullptr;
    EXPECT_EQ(allocatedBy([&] { return any = vornic_decoder_create(VORNIC_FORMAT_ANY); }),
              vornic_decoder_memory(VORNIC_FORMAT_ANY));
    vornic_decoder_free(any);
    for (const int none : {0, 7})
        EXPECT_EQ(vornic_decoder_memory(static_cast<vornic_format>(none)), 0u);
}

// The runs themselves allocate nothing: the context holds everything.
TEST(Memory, NothingIsAllocatedWhileDataFlows) {
    std::vector<std::uint8_t> input(300000);
    // The shifted term changes every 512 bytes, which varies the 251-byte cycle: i = 512 gives
    // 3584 % 251 = 70, then 70 ^ 1 = 71.
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<std::uint8_t>((i * 7) % 251 ^ (i >> 9));
    for (vornic_format f : {VORNIC_FORMAT_6V, VORNIC_FORMAT_8V}) {
        vornic_encoder* enc = vornic_encoder_create(f);
        vornic_decoder* dec = vornic_decoder_create(VORNIC_FORMAT_ANY);
        // Both buffers are allocated before counting starts, or they would be charged to the runs.
        std::vector<std::uint8_t> packed(vornic_compress_bound(f, input.size()));
        std::vector<std::uint8_t> back(input.size());
        std::size_t n = 0, m = 0;
        counted = 0;
        counting = true;
        // The results are kept and checked only after counting ends.
        const vornic_result r1 =
            vornic_compress_with(enc, input.data(), input.size(), packed.data(), packed.size(), &n);
        const vornic_result r2 =
            vornic_decompress_with(dec, packed.data(), n, back.data(), back.size(), &m);
        counting = false;
        EXPECT_EQ(r1, VORNIC_OK);
        EXPECT_EQ(r2, VORNIC_OK);
        EXPECT_EQ(counted, 0u) << vornic_format_name(f);
        vornic_encoder_free(enc);
        vornic_decoder_free(dec);
    }
}

}  // namespace
}  // namespace vornic::api_test
