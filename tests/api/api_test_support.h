// Inputs and files shared by the library's tests.
#pragma once

#include <vornic.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vornic::api_test {

using test::Bytes;
using test::randomBytes;
using test::readFile;

// Every format the library codes, in its order.
inline const std::vector<vornic_format> FORMATS = [] {
    std::vector<vornic_format> all;
    for (std::size_t i = 0; i < vornic_format_count(); ++i)
        all.push_back(vornic_format_at(i));
    return all;
}();

inline std::string nameOf(vornic_format f) {
    return vornic_format_name(f);
}

inline Bytes sample() {
    return readFile(std::filesystem::path(VORNIC_SAMPLES_DIR) / "harbour-notes.txt");
}

// Compressed with the one-shot call into a buffer of the bound; the call must succeed.
inline Bytes compressed(vornic_format f, const Bytes& input) {
    Bytes out(vornic_compress_bound(f, input.size()));
    std::size_t n = 0;
    const vornic_result r =
        vornic_compress(f, input.data(), input.size(), out.data(), out.size(), &n);
    if (r != VORNIC_OK) return {};
    out.resize(n);
    return out;
}

// A read callback over memory, a fixed number of bytes per call, failing at call `failAt`.
struct MemorySource {
    const Bytes* data;
    std::size_t step = 1;
    int failAt = -1;
    std::size_t pos = 0;
    int calls = 0;

    static int read(void* user, void* buf, std::size_t n, std::size_t* got) {
        auto& s = *static_cast<MemorySource*>(user);
        if (s.calls++ == s.failAt) return -1;
        std::size_t k = std::min({n, s.step, s.data->size() - s.pos});
        std::copy_n(s.data->begin() + static_cast<std::ptrdiff_t>(s.pos), k,
                    static_cast<std::uint8_t*>(buf));
        s.pos += k;
        *got = k;
        return 0;
    }
};

// A write callback collecting into memory, failing at call `failAt`; records each call's size.
struct MemorySink {
    Bytes bytes;
    std::vector<std::size_t> calls;
    int failAt = -1;

    static int write(void* user, const void* buf, std::size_t n) {
        auto& s = *static_cast<MemorySink*>(user);
        if (static_cast<int>(s.calls.size()) == s.failAt) return 7;
        s.calls.push_back(n);
        const auto* p = static_cast<const std::uint8_t*>(buf);
        s.bytes.insert(s.bytes.end(), p, p + n);
        return 0;
    }
};

}  // namespace vornic::api_test
