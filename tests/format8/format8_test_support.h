// Helpers shared by the 8V tests: coding in memory with a model the test can look into, bit
// strings, a builder for tries of known shape, and generated inputs.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/container.h"
#include "format8/codec8.h"
#include "format8/decoder8.h"
#include "format8/encoder8.h"
#include "format8/model8.h"
#include "lib/format_table.h"
#include "support/compressed_files.h"
#include "support/test_support.h"

namespace vornic::test8 {

using namespace vornic::core;
using namespace vornic::test;
using v8::Model;

// "1011 0..." (spaces ignored) packed most significant bit first, the last byte completed with 0
// bits.
inline Bytes packBits(std::string_view bits) {
    Bytes out;
    int n = 0;
    for (char c : bits) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() = static_cast<std::uint8_t>(out.back() | (0x80 >> (n % 8)));
        ++n;
    }
    return out;
}

struct Coded {
    Status status = Status::Ok;
    Bytes bytes;
};

// The bit stream (no header) for input, coded by a fresh encoder, which stays in `encoder` for
// the test to look at its model. `prepare`, when given, changes the fresh model first.
inline Coded encodeStream(const Bytes& input, std::unique_ptr<v8::Encoder>& encoder,
                          const std::function<void(Model&)>& prepare = nullptr) {
    Coded c;
    InputSource in = InputSource::memory(input);
    OutputSink out = OutputSink::memory(c.bytes);
    encoder = std::make_unique<v8::Encoder>(in, out);
    if (prepare) prepare(encoder->model());
    c.status = encoder->run();
    return c;
}

inline Coded decodeStream(const Bytes& stream, std::int32_t length,
                          std::unique_ptr<v8::Decoder>& decoder,
                          const std::function<void(Model&)>& prepare = nullptr) {
    Coded c;
    InputSource in = InputSource::memory(stream);
    OutputSink out = OutputSink::memory(c.bytes);
    decoder = std::make_unique<v8::Decoder>(in, out, length);
    if (prepare) prepare(decoder->model());
    c.status = decoder->run();
    return c;
}

inline Bytes encodeStream(const Bytes& input) {
    std::unique_ptr<v8::Encoder> encoder;
    Coded c = encodeStream(input, encoder);
    EXPECT_EQ(c.status, Status::Ok);
    return c.bytes;
}

inline Coded decodeStream(const Bytes& stream, std::int32_t length) {
    std::unique_ptr<v8::Decoder> decoder;
    return decodeStream(stream, length, decoder);
}

// The shared file builders, for 8V.
inline Bytes compress8(const Bytes& input) {
    return compressed(FORMAT8, input);
}

inline Bytes fileOf(std::int32_t length, const Bytes& stream) {
    return test::fileOf(FORMAT8, length, stream);
}

// Checks range b of a model between two steps: every slot is free (on the free list, its own
// parent), held (taken, not linked yet: the decoder's pending node), or in use and on its
// parent's child list exactly once; the child-byte sets match the ordinary children; in the
// encoder (sorted) child lists are in byte order. Returns the number of held slots.
inline int expectConsistentRange(const Model& model, std::uint8_t b, bool sorted) {
    const v8::NodePool& pool = model.pool;
    const std::uint16_t base = slotBase(b);
    enum { UNSEEN, FREE, LINKED };
    std::array<int, 255> state{};
    int count = 0;
    for (std::uint8_t s = pool.freeHead(b); s != NO_SLOT; s = pool[base + s].rightSlot) {
        if (++count > 255 || state[s] != UNSEEN) {
            ADD_FAILURE() << "free list of " << int{b} << " does not end";
            return 0;
        }
        EXPECT_EQ(pool[base + s].parentIndex, base + s);
        state[s] = FREE;
    }
    // Children of the root and of every in-use slot node.
    std::vector<std::uint16_t> parents{b};
    int held = 0;
    for (int s = 0; s < 255; ++s) {
        if (state[static_cast<std::size_t>(s)] == FREE) continue;
        if (pool[base + s].parentIndex == base + s) {
            ++held;
            continue;
        }
        parents.push_back(static_cast<std::uint16_t>(base + s));
    }
    for (std::uint16_t p : parents) {
        if (pool[p].isHolder()) continue;
        v8::ByteSet ordinary;
        std::uint8_t prev = NO_SLOT;
        int lastByte = -1;
        for (auto d = static_cast<std::uint8_t>(pool[p].link); d != NO_SLOT;
             d = pool[base + d].rightSlot) {
            const v8::PoolNode& child = pool[base + d];
            if (state[d] != UNSEEN) {
                ADD_FAILURE() << "slot " << int{d} << " of " << int{b} << " linked twice or free";
                return held;
            }
            state[d] = LINKED;
            EXPECT_EQ(child.parentIndex, p);
            EXPECT_EQ(child.leftSlot, prev);
            if (sorted) {
                EXPECT_LE(lastByte, int{child.byteValue});
            }
            lastByte = child.byteValue;
            if (!child.isHolder()) {
                EXPECT_FALSE(ordinary.contains(child.byteValue))
                    << "ordinary siblings share a byte";
                ordinary.add(child.byteValue);
            }
            prev = d;
        }
        for (int x = 0; x < 256; ++x) {
            const auto bx = static_cast<std::uint8_t>(x);
            EXPECT_EQ(pool.childBytes(p).contains(bx), ordinary.contains(bx))
                << "node " << p << " byte " << x;
        }
    }
    int unseen = 0;
    for (int s : state)
        unseen += s == UNSEEN ? 1 : 0;
    EXPECT_EQ(unseen, held) << "range " << int{b} << " has in-use slots on no child list";
    return held;
}

// All ranges of an encoder's model (nothing held) or a decoder's (at most the pending node).
inline void expectConsistentModel(const Model& model, bool encoder) {
    int held = 0;
    for (int b = 0; b < 256; ++b)
        held += expectConsistentRange(model, static_cast<std::uint8_t>(b), encoder);
    EXPECT_LE(held, encoder ? 0 : 1);
}

}  // namespace vornic::test8
