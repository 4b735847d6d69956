// Large compressible inputs from a short program, for the harnesses that must reach the models at
// size: full slot ranges, evictions, runs long enough to fill a range with one chain, heads spread
// over all byte values, and sets of words that come and go, so that strings are spilled,
// released and spilled again around the 8V dictionary's ring.
//
// A program is a list of operations, each an opcode byte and its parameters. It runs in turn,
// from the start again when it ends (with a different random stream each time), until the
// output has the asked size. Sizes are (p0 + 1) * 16 << (p1 % 12) bytes: 16 bytes to 8 MiB
// from two parameter bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vornic::fuzz {

enum SynthOp : std::uint8_t {
    TEXT,    // size, seed: words of letters, spaces and line ends
    COPY,    // distance (3 bytes), size: the output from that far back again (a repeat)
    MUTATE,  // distance (3 bytes), size, every: a repeat with every (every + 2)th byte changed
    RUN,     // byte, size: one byte value
    HEADS,   // start, step, size: start, start + step, ... (an odd step visits every byte value)
    WORDS,   // count, length, slide, size, seed: a set of random words that slides along
    SYNTH_OPS
};

class Synth {
  public:
    using Bytes = std::vector<std::uint8_t>;

    // The input of `size` bytes that `program` makes. An empty program makes text.
    static Bytes make(std::span<const std::uint8_t> program, std::size_t size) {
        Synth s(program, size);
        s.run();
        return std::move(s.out_);
    }

  private:
    Synth(std::span<const std::uint8_t> program, std::size_t size)
        : program_(program), size_(size) {
        out_.reserve(size);
    }

    // xorshift64*: the same stream on every machine.
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

    std::uint8_t param() {
        if (program_.empty()) return 0;
        const std::uint8_t b = program_[at_ % program_.size()];
        ++at_;
        return b;
    }
    std::size_t sizeParam() {
        const std::size_t p0 = param();
        const std::size_t p1 = param();
        return std::min((p0 + 1) * 16 << (p1 % 12), room());
    }
    std::size_t room() const { return size_ - out_.size(); }
    void put(std::uint8_t b) { out_.push_back(b); }

    void run() {
        std::uint64_t lap = 0;
        while (out_.size() < size_) {
            if (program_.empty()) {
                state_ = 0x9E3779B97F4A7C15ull;
                text(size_);
                break;
            }
            // Each lap of the program draws a different random stream.
            state_ = 0x9E3779B97F4A7C15ull ^ (lap++ * 0xD1B54A32D192ED03ull);
            at_ = 0;
            const std::size_t before = out_.size();
            do {
                step();
            } while (at_ < program_.size() && out_.size() < size_);
            // A program that makes nothing (copies of an empty output, say) still ends.
            if (out_.size() == before) text(std::min<std::size_t>(room(), 4096));
        }
    }

    void step() {
        switch (param() % SYNTH_OPS) {
            case TEXT: {
                const std::size_t n = sizeParam();
                state_ ^= param();
                text(n);
                break;
            }
            case COPY:
            case MUTATE: {
                const bool mutate = program_[(at_ - 1) % program_.size()] % SYNTH_OPS == MUTATE;
                std::size_t distance = param();
                distance |= std::size_t{param()} << 8;
                distance |= std::size_t{param()} << 16;
                const std::size_t n = sizeParam();
                const std::size_t every = mutate ? param() + 2u : 0;
                copy(distance + 1, n, every);
                break;
            }
            case RUN: {
                const std::uint8_t b = param();
                out_.insert(out_.end(), sizeParam(), b);
                break;
            }
            case HEADS: {
                auto b = static_cast<std::uint8_t>(param());
                const std::uint8_t stepBy = param();
                for (std::size_t n = sizeParam(); n > 0; --n) {
                    put(b);
                    b = static_cast<std::uint8_t>(b + stepBy);
                }
                break;
            }
            case WORDS: {
                const std::size_t count = (param() + 1u) * 8;
                const std::size_t length = 4 + param() % 60;
                const std::size_t slide = 1 + param();
                const std::size_t n = sizeParam();
                state_ ^= std::uint64_t{param()} << 32;
                words(count, length, slide, n);
                break;
            }
            default:
                break;
        }
    }

    // Words of two to nine letters from a skewed alphabet, as in prose: enough distinct
    // contexts to fill many slot ranges, enough repetition to make long phrases.
    void text(std::size_t n) {
        static constexpr char LETTERS[] = "etaoinshrdlcumwfgypbvkjxqz";
        const std::size_t end = out_.size() + n;
        while (out_.size() < end) {
            const std::uint32_t length = 2 + below(8);
            for (std::uint32_t i = 0; i < length && out_.size() < end; ++i) {
                // Squaring a uniform draw favours the first letters.
                const std::uint32_t u = below(26);
                put(static_cast<std::uint8_t>(LETTERS[u * u / 26]));
            }
            if (out_.size() < end) put(below(12) == 0 ? '\n' : ' ');
        }
    }

    void copy(std::size_t distance, std::size_t n, std::size_t every) {
        if (out_.empty()) return;
        distance = std::min(distance, out_.size());
        const std::size_t from = out_.size() - distance;
        for (std::size_t i = 0; i < n; ++i) {
            // The source may be this copy's own output: a run of the last `distance` bytes.
            std::uint8_t b = out_[from + i];
            if (every != 0 && i % every == every - 1) b = static_cast<std::uint8_t>(next());
            put(b);
        }
    }

    // `count` random words of `length` bytes at a time, in a fixed order; every pass moves the
    // set along by `slide` words, so old words stop coming and new ones start. count / 4 + 1 other
    // words stay for good: one of them, in turn, follows every fifth word. In 8V the words'
    // unbranched tails are spilled, the strings of words that stopped coming are released, and
    // the ring of the dictionary laps onto the strings of the words that stay.
    void words(std::size_t count, std::size_t length, std::size_t slide, std::size_t n) {
        const std::uint64_t seed = next();
        // Byte k of word i: bytes of splitmix64 outputs, eight to an output.
        auto word = [&](std::uint64_t i, std::size_t k) {
            std::uint64_t x = seed + (i * length + k / 8 + 1) * 0x9E3779B97F4A7C15ull;
            x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
            x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
            x ^= x >> 31;
            return static_cast<std::uint8_t>(x >> (8 * (k % 8)));
        };
        const std::size_t end = out_.size() + n;
        for (std::size_t pass = 0; out_.size() < end; ++pass) {
            const std::size_t first = pass * slide;
            for (std::size_t i = first; i < first + count && out_.size() < end; ++i) {
                for (std::size_t k = 0; k < length && out_.size() < end; ++k)
                    put(word(i, k));
                if (i % 5 == 0) {
                    const std::size_t kept = (i / 5) % (count / 4 + 1);
                    for (std::size_t k = 0; k < length && out_.size() < end; ++k)
                        put(word(~(kept * 4), k));
                }
            }
        }
    }

    std::span<const std::uint8_t> program_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::uint64_t state_ = 1;
    Bytes out_;
};

}  // namespace vornic::fuzz
