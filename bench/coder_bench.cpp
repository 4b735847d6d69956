// Micro-benchmarks of the bit layer and the adaptive Huffman coder alone, on seeded data shaped
// like the formats' streams: short codes of 1-13 bits, and skewed literals.
//   vornic_coder_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/adaptive_huffman.h"
#include "common/bit_io.h"
#include "format6/byte_reader6.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using vornic::core::BitReader;
using vornic::core::BitWriter;
using vornic::core::ByteWriter;
using vornic::core::InputSource;
using vornic::core::OutputSink;
using vornic::core::v6::ByteReader;
// 1,048,576 codes or letters per iteration, the same number that SetItemsProcessed multiplies by
// the iterations.
constexpr std::size_t COUNT = 1u << 20;

struct Code {
    std::uint32_t value;
    unsigned length;
};

std::vector<Code> codes() {
    // The fixed seed gives the same codes on every call, so runs are comparable.
    std::mt19937 rng(7);
    std::vector<Code> v(COUNT);
    for (Code& c : v) {
        // The remainder is 0 to 12, so lengths run from 1 to 13.
        c.length = 1 + static_cast<unsigned>(rng() % 13);
        // The mask keeps just the low length bits: for length 3 it is 7, so the value is 0 to 7.
        c.value = static_cast<std::uint32_t>(rng()) & ((1u << c.length) - 1u);
    }
    return v;
}

// Byte values as literals fall in text: a few very common, a long tail.
std::vector<int> letters() {
    // A draw of 0 has a chance of 6% and the mean is about 15.7, so low letters dominate. The
    // remainder folds the rare long draws back and the added 1 shifts the range to 1 to 256: a
    // draw of 255 gives 256, and 256 gives 1 again.
    std::mt19937 rng(9);
    std::geometric_distribution<int> geometric(0.06);
    std::vector<int> v(COUNT);
    for (int& k : v)
        k = geometric(rng) % 256 + 1;
    return v;
}

Bytes writeCodes(const std::vector<Code>& input) {
    Bytes out;
    OutputSink sink = OutputSink::memory(out);
    ByteWriter writer(sink);
    BitWriter bits(writer);
    for (const Code& c : input)
        bits.putBits(c.value, c.length);
    // Comes after the last code and before out is returned, as the end of the bit stream.
    bits.finish();
    return out;
}

// The codes are made outside the loop, but each iteration builds a new output vector, so its
// growth is timed along with the bit writing.
void BitWriterCodes(benchmark::State& state) {
    const std::vector<Code> input = codes();
    for (auto _ : state) {
        Bytes out = writeCodes(input);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * COUNT));
}

void BitReaderCodes(benchmark::State& state) {
    const std::vector<Code> input = codes();
    // The stream holds the values without their lengths, so the reading loop must take each width
    // from input, in the order written.
    const Bytes stream = writeCodes(input);
    for (auto _ : state) {
        InputSource source = InputSource::memory(stream);
        ByteReader reader(source);
        BitReader<ByteReader> bits(reader);
        // The sum gives every value read a use, so the reads cannot be optimized away.
        std::uint64_t sum = 0;
        for (const Code& c : input)
            sum += bits.getBits(c.length);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * COUNT));
}

Bytes encodeLetters(const std::vector<int>& input) {
    Bytes out;
    OutputSink sink = OutputSink::memory(out);
    ByteWriter writer(sink);
    BitWriter bits(writer);
    vornic::core::AdaptiveHuffman huffman;
    for (int k : input) {
        // Encoding comes before the update because the decoder learns k only after decoding it;
        // both sides must code a letter with the model built from the letters before it.
        huffman.encode(bits, k);
        huffman.update(k);
    }
    bits.finish();
    return out;
}

void HuffmanEncode(benchmark::State& state) {
    const std::vector<int> input = letters();
    for (auto _ : state) {
        Bytes out = encodeLetters(input);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * COUNT));
}

void HuffmanDecode(benchmark::State& state) {
    const std::vector<int> input = letters();
    const Bytes stream = encodeLetters(input);
    for (auto _ : state) {
        InputSource source = InputSource::memory(stream);
        ByteReader reader(source);
        BitReader<ByteReader> bits(reader);
        // A new model per iteration, since decoding must start from the same state as
        // encodeLetters did.
        vornic::core::AdaptiveHuffman huffman;
        int sum = 0;
        // The letters are used only for their count here, which tells the loop when to stop.
        for (std::size_t i = 0; i < input.size(); ++i) {
            const int k = huffman.decode(bits);
            huffman.update(k);
            sum += k;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * COUNT));
}

// Times the model updates without any bit input or output, so their share of the encoding and
// decoding times can be judged.
void HuffmanUpdate(benchmark::State& state) {
    const std::vector<int> input = letters();
    for (auto _ : state) {
        vornic::core::AdaptiveHuffman huffman;
        for (int k : input)
            huffman.update(k);
        // Reading a result from the model after the last update gives the loop's work a visible
        // use.
        benchmark::DoNotOptimize(huffman.unseenLetters());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * COUNT));
}

}  // namespace

BENCHMARK(BitWriterCodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BitReaderCodes)->Unit(benchmark::kMillisecond);
BENCHMARK(HuffmanEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(HuffmanDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(HuffmanUpdate)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
