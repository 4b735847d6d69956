// Contexts are independent: threads running their own contexts at once, of both formats, give
// the bytes of a single thread. Run it under ThreadSanitizer (the tsan preset).
#include <vornic.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "api/api_test_support.h"

namespace vornic::api_test {
namespace {

// Checks that threading changes no output byte, first with many contexts at once and then with one
// encoder set to two threads. Each test takes its reference bytes from compressed() and compares
// every later run with them. The first test builds all inputs and references before it starts a
// thread, so the threads only read them, and it looks at their failure counts after joining. The
// second takes one encoder per format through the one-shot, streaming and incremental calls in
// turn, without resetting it between them.
TEST(Threads, IndependentContextsInParallel) {
    std::vector<Bytes> inputs;
    const Bytes s = sample();
    for (std::uint32_t i = 0; i < 8; ++i) {
        // Each input starts 97 bytes further into the sample, the last at 7 * 97 = 679, so the
        // sample must be at least that long. The noise has its own seed per input as well.
        Bytes b(s.begin() + i * 97, s.end());
        const Bytes noise = randomBytes(test::Seed{i}, 3000);
        b.insert(b.end(), noise.begin(), noise.end());
        inputs.push_back(b);
    }
    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        expected.push_back(compressed(FORMATS[i % 2], inputs[i]));

    // One slot per thread, sized beforehand: each thread writes only its own element, so the
    // counts need no lock.
    std::vector<int> failures(inputs.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < inputs.size(); ++t) {
        // t is captured by value because the loop goes on changing it. The vectors captured by
        // reference outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            const vornic_format f = FORMATS[t % 2];
            vornic_encoder* enc = vornic_encoder_create(f);
            vornic_decoder* dec = vornic_decoder_create(f);
            // The same two contexts serve all three laps, so state left over from one run would
            // show in the next. A lap adds at most 3 failures, a thread at most 9.
            for (int lap = 0; lap < 3; ++lap) {
                Bytes out(vornic_compress_bound(f, inputs[t].size()));
                std::size_t n = 0;
                if (vornic_compress_with(enc, inputs[t].data(), inputs[t].size(), out.data(),
                                         out.size(), &n) != VORNIC_OK)
                    ++failures[t];
                out.resize(n);
                if (out != expected[t]) ++failures[t];
                Bytes back(inputs[t].size());
                if (vornic_decompress_with(dec, out.data(), out.size(), back.data(), back.size(),
                                           &n) != VORNIC_OK ||
                    back != inputs[t])
                    ++failures[t];
            }
            vornic_encoder_free(enc);
            vornic_decoder_free(dec);
        });
    }
    for (auto& th : threads)
        th.join();
    for (std::size_t t = 0; t < inputs.size(); ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// vornic_encoder_set_threads: only 1 and 2; with 2 the one-shot and streaming calls give one
// thread's bytes, the setting holds for every later run until set back, and the incremental
// calls are unchanged by it.
TEST(Threads, EncoderSetting) {
    EXPECT_EQ(vornic_encoder_set_threads(nullptr, 2), VORNIC_INVALID_ARGUMENT);
    const Bytes input = test::wordText(8, 250000);
    for (const vornic_format f : FORMATS) {
        SCOPED_TRACE(nameOf(f));
        const Bytes want = compressed(f, input);
        vornic_encoder* enc = vornic_encoder_create(f);
        ASSERT_NE(enc, nullptr);
        for (const int bad : {-1, 0, 3, 64})
            EXPECT_EQ(vornic_encoder_set_threads(enc, bad), VORNIC_INVALID_ARGUMENT) << bad;
        ASSERT_EQ(vornic_encoder_set_threads(enc, 2), VORNIC_OK);
        ASSERT_EQ(vornic_encoder_set_threads(enc, 2), VORNIC_OK);  // again: no change
        // The second lap shows that the setting outlasts a run.
        for (int lap = 0; lap < 2; ++lap) {
            Bytes out(vornic_compress_bound(f, input.size()));
            std::size_t n = 0;
            ASSERT_EQ(
                vornic_compress_with(enc, input.data(), input.size(), out.data(), out.size(), &n),
                VORNIC_OK);
            out.resize(n);
            EXPECT_TRUE(test::sameBytes(out, want));
        }
        struct Stream {
            const Bytes* in;
            std::size_t pos = 0;
            Bytes out;
        } s{&input, 0, {}};
        // Captures nothing, so it converts to a plain function pointer, and its state comes
        // through the user pointer. At the end of the input it reports 0 bytes and still returns
        // 0.
        auto read = [](void* u, void* buf, std::size_t n, std::size_t* got) {
            auto& st = *static_cast<Stream*>(u);
            *got = std::min(n, st.in->size() - st.pos);
            std::memcpy(buf, st.in->data() + st.pos, *got);
            st.pos += *got;
            return 0;
        };
        auto write = [](void* u, const void* buf, std::size_t n) {
            auto& st = *static_cast<Stream*>(u);
            const auto* p = static_cast<const std::uint8_t*>(buf);
            st.out.insert(st.out.end(), p, p + n);
            return 0;
        };
        // One object serves both callbacks: read moves only pos, and write touches only out.
        ASSERT_EQ(vornic_compress_stream(enc, input.size(), read, &s, write, &s), VORNIC_OK);
        EXPECT_TRUE(test::sameBytes(s.out, want));

        ASSERT_EQ(vornic_compress_begin(enc, input.size()), VORNIC_OK);
        Bytes out(vornic_compress_bound(f, input.size()));
        vornic_in_buffer in{input.data(), input.size(), 0};
        vornic_out_buffer o{out.data(), out.size(), 0};
        // A single call gets the whole input and room for the bound, and the comparison below
        // needs the complete output from it.
        ASSERT_EQ(vornic_compress_next(enc, &o, &in), VORNIC_OK);
        out.resize(o.pos);
        EXPECT_TRUE(test::sameBytes(out, want));
        vornic_encoder_free(enc);
    }
}

}  // namespace
}  // namespace vornic::api_test
