// Contexts are independent: threads running their own contexts at once, of both formats, give
// the bytes of a single thread. Run it under ThreadSanitizer (the tsan preset).
#include <vornic.h>

#include <gtest/gtest.h>

#include <thread>

#include "api/api_test_support.h"

namespace vornic::api_test {
namespace {

TEST(Threads, IndependentContextsInParallel) {
    std::vector<Bytes> inputs;
    const Bytes s = sample();
    for (std::uint32_t i = 0; i < 8; ++i) {
        Bytes b(s.begin() + i * 97, s.end());
        const Bytes noise = randomBytes(test::Seed{i}, 3000);
        b.insert(b.end(), noise.begin(), noise.end());
        inputs.push_back(b);
    }
    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        expected.push_back(compressed(FORMATS[i % 2], inputs[i]));

    std::vector<int> failures(inputs.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < inputs.size(); ++t) {
        threads.emplace_back([&, t] {
            const vornic_format f = FORMATS[t % 2];
            vornic_encoder* enc = vornic_encoder_create(f);
            vornic_decoder* dec = vornic_decoder_create(f);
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

}  // namespace
}  // namespace vornic::api_test
