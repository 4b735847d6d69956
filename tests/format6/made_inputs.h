// Inputs made in the tests: deterministic for a kind, a length and a seed on every platform
// (raw mt19937 output only, no distributions).
#pragma once

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace vornic::test6 {

inline std::vector<std::uint8_t> madeInput(std::string_view kind, std::size_t length,
                                           std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> b(length);
    std::size_t i = 0;
    if (kind == "random") {
        for (auto& x : b)
            x = static_cast<std::uint8_t>(rng());
    } else if (kind == "two-letters") {
        // Few head bytes: ranges fill quickly and keep recycling.
        for (auto& x : b)
            x = static_cast<std::uint8_t>('a' + (rng() & 1));
    } else if (kind == "words") {
        static const char* const words[] = {"the ", "cat ",  "sat ",  "on ", "mat ",
                                            "and ", "then ", "ran\n", "a ",  "hat "};
        while (i < length) {
            for (const char* w = words[rng() % 10]; *w != 0 && i < length; ++w)
                b[i++] = *w;
        }
    } else if (kind == "cycle") {
        for (; i < length; ++i)
            b[i] = static_cast<std::uint8_t>(i);
    } else if (kind == "runs") {
        // Runs of a few values and lengths around and beyond the longest phrase.
        while (i < length) {
            const auto v = static_cast<std::uint8_t>(rng() % 4);
            for (std::size_t n = 1 + rng() % 600; n > 0 && i < length; --n)
                b[i++] = v;
        }
    } else {  // "runs-in-text": long runs of one byte between short random stretches
        while (i < length) {
            for (std::size_t n = 200 + rng() % 400; n > 0 && i < length; --n)
                b[i++] = 'x';
            for (std::size_t n = 1 + rng() % 30; n > 0 && i < length; --n)
                b[i++] = static_cast<std::uint8_t>(rng());
        }
    }
    return b;
}

}  // namespace vornic::test6
