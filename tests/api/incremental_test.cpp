// The incremental calls against the one-shot ones: for both formats, intact and damaged files
// and every way of cutting input and room into calls, the same bytes and the same result; the
// decoder stops at the file's end; no call that could make progress returns without it.
#include <vornic.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vornic::test {
namespace {

using EncoderPtr = std::unique_ptr<vornic_encoder, decltype(&vornic_encoder_free)>;
using DecoderPtr = std::unique_ptr<vornic_decoder, decltype(&vornic_decoder_free)>;

// The deleter travels with the pointer, so a context is freed on each way out of a test, including
// the early return that a failed ASSERT_ makes.
EncoderPtr encoder(vornic_format f) {
    return {vornic_encoder_create(f), &vornic_encoder_free};
}
DecoderPtr decoder(vornic_format f) {
    return {vornic_decoder_create(f), &vornic_decoder_free};
}

// Both routes fill this same record, the one-shot call and the loop over incremental calls, so
// that expectSame can hold one against the other. For a failed decode, bytes keeps what was
// delivered before the failure.
struct Outcome {
    vornic_result result = VORNIC_OK;
    Bytes bytes;
    std::uint64_t consumed = 0;  // decoder: vornic_decoder_consumed, or in->pos at the end
};

// How a caller cuts its data into calls: the input it adds and the room it gives per call. A
// size of 0 means "a random size up to mean", from seed.
struct Chunking {
    const char* name;
    std::size_t in;
    std::size_t out;
    // Read only where in or out is 0. The draw in Sizes::next runs from 0 to twice this value: 300
    // gives sizes from 0 to 600, about 300 on average. With a size of 0 and a mean of 0 each draw
    // would be 0 and the loop could not move on.
    std::size_t mean = 0;
};

// Tests pick rows by position (3 is "64KiB", 4 is "odd", 6 is "random-large"), so a new row
// belongs at the end. The one-sided rows starve either the input or the room while the other is
// plentiful; 7 against 13 makes the two kinds of boundary drift past each other.
const Chunking CHUNKINGS[] = {
    {"bytes", 1, 1},
    {"input-bytes", 1, 1 << 20},
    {"room-bytes", 1 << 20, 1},
    {"64KiB", 64 << 10, 64 << 10},
    {"odd", 7, 13},
    {"random", 0, 0, 300},
    {"random-large", 0, 0, 20000},
};

// Gives the size of the next chunk, fixed or drawn. The generator is seeded and reduced with a
// plain remainder instead of a standard distribution, whose mapping is left to the library, so a
// failing cut can be repeated from its seed.
class Sizes {
  public:
    Sizes(std::size_t fixed, std::size_t mean, std::uint32_t seed)
        : fixed_(fixed), mean_(mean), rng_(seed) {}
    // Zero now and then: a call may come with nothing new.
    std::size_t next() { return fixed_ != 0 ? fixed_ : rng_() % (2 * mean_ + 1); }

  private:
    std::size_t fixed_;
    std::size_t mean_;
    std::mt19937 rng_;
};

// Makes the reference bytes for the incremental encoder. The bound is asked for the context's own
// format, so the room fits whichever encoder is passed. Calling this on a context with an
// incremental file under way abandons that file.
Bytes oneShotCompress(vornic_encoder* enc, const Bytes& input) {
    Bytes out(vornic_compress_bound(vornic_encoder_format(enc), input.size()));
    std::size_t n = 0;
    EXPECT_EQ(vornic_compress_with(enc, input.data(), input.size(), out.data(), out.size(), &n),
              VORNIC_OK);
    out.resize(n);
    return out;
}

// Makes the reference outcome for the incremental decoder. The capacity is a hard limit on the
// output, and callers take it from the file's own header through announced().
Outcome oneShotDecompress(vornic_decoder* dec, const Bytes& file, std::size_t capacity) {
    Outcome o;
    o.bytes.resize(capacity);
    std::size_t n = 0;
    o.result = vornic_decompress_with(dec, file.data(), file.size(), o.bytes.data(), capacity, &n);
    // Trimmed to the delivered count on failure as well, so damaged files are compared by their
    // partial output and not only by their result.
    o.bytes.resize(n);
    o.consumed = vornic_decoder_consumed(dec);
    return o;
}

// The caller's loop: input grows by a chunk per call and what was not taken stays in front of
// it; input_ended comes with the last chunk, or (lateEnd) only in a call after a PENDING that
// took all of it. Each call's buffer starts with the untaken input, so that a position that went
// back before it shows. A call that left input and room and is pending made no progress.
template <class Call>
Outcome inChunks(const Bytes& data, const Chunking& c, std::uint32_t seed, bool lateEnd,
                 Call call) {
    Outcome o;
    // Two generators with neighbouring seeds, so that random input and room sizes don't rise and
    // fall together.
    Sizes inSizes(c.in, c.mean, seed);
    Sizes outSizes(c.out, c.mean, seed + 1);
    // data[pos, end) is what the caller holds and the encoder or decoder has not taken, with pos
    // <= end <= data.size() throughout. With chunks of 7, the first call offers bytes 0 to 6; if 5
    // are taken, the second offers bytes 5 to 13.
    std::size_t pos = 0;
    std::size_t end = 0;
    bool ended = false;
    Bytes room;
    for (int calls = 0;; ++calls) {
        // A call that neither advances nor fails would otherwise keep the test running forever,
        // for example one that stays pending after all input was taken and the end was said.
        if (calls > 50'000'000) {
            ADD_FAILURE() << "no end after " << calls << " calls";
            break;
        }
        end = std::min(data.size(), end + inSizes.next());
        // Empty data has end == data.size() from the start, so its first call already carries the
        // end. Once set, the flag stays set for the later calls that only drain output or offer
        // untaken input again.
        if (end == data.size() && !lateEnd) ended = true;
        room.resize(outSizes.next());
        vornic_in_buffer in{data.data() + pos, end - pos, 0};
        vornic_out_buffer out{room.data(), room.size(), 0};
        const vornic_result r = call(out, in, ended);
        // Checked before the copy below, which would read past the room if out.pos were too large.
        if (in.pos > in.size || out.pos > out.size) {
            ADD_FAILURE() << "positions beyond the buffers at " << pos;
            break;
        }
        o.bytes.insert(o.bytes.end(), room.begin(), room.begin() + out.pos);
        // Pending is legitimate only when the input is used up or the room is full. An empty chunk
        // counts as used up, since 0 < 0 is false.
        if (r == VORNIC_PENDING && out.pos < out.size && in.pos < in.size) {
            ADD_FAILURE() << "pending with input and room left at " << pos;
            break;
        }
        pos += in.pos;
        // Any result but PENDING ends the file. consumed is the sum of what the calls took, so
        // bytes that were offered but left in the buffer don't count.
        if (r != VORNIC_PENDING) {
            o.result = r;
            o.consumed = pos;
            break;
        }
        // The late end: set only after a pending call has taken the last byte, so the next call
        // brings the flag with no input. If the file finishes before that, the end is never said.
        if (end == data.size() && pos == end) ended = true;
    }
    return o;
}

// Begins a file on the given context, whatever it did before, and feeds it through inChunks. Tests
// reuse one context for many files, so state left over from an earlier file would show as a
// difference.
Outcome incrementalDecompress(vornic_decoder* dec, const Bytes& file, const Chunking& c,
                              std::uint32_t seed, bool lateEnd = false) {
    EXPECT_EQ(vornic_decompress_begin(dec), VORNIC_OK);
    const Outcome o = inChunks(file, c, seed, lateEnd,
                               [&](vornic_out_buffer& out, vornic_in_buffer& in, bool ended) {
                                   return vornic_decompress_next(dec, &out, &in, ended ? 1 : 0);
                               });
    // Two independent counts have to agree: the decoder's own and the sum of the positions it
    // moved. They are compared only for a file that decoded completely.
    if (o.result == VORNIC_OK) {
        EXPECT_EQ(vornic_decoder_consumed(dec), o.consumed);
    }
    return o;
}

// The encoder learns the total length at begin and is done when that many bytes are taken, so it
// needs no end flag and the callback ignores the one inChunks passes.
Outcome incrementalCompress(vornic_encoder* enc, const Bytes& input, const Chunking& c,
                            std::uint32_t seed) {
    EXPECT_EQ(vornic_compress_begin(enc, input.size()), VORNIC_OK);
    return inChunks(input, c, seed, false, [&](vornic_out_buffer& out, vornic_in_buffer& in, bool) {
        return vornic_compress_next(enc, &out, &in);
    });
}

struct Format {
    vornic_format format;
    const char* name;
};
const Format FORMATS[] = {{VORNIC_FORMAT_6V, "6V"}, {VORNIC_FORMAT_8V, "8V"}};

// A file and what the one-shot decoder's output capacity is for it.
struct DamageCase {
    std::string name;
    Bytes file;
};

// Overwrites the length field, four bytes at offsets 2 to 5 after the two magic bytes, lowest byte
// first: 5000 is 0x1388 and becomes 88 13 00 00, and -1 becomes four FF bytes. The file must hold
// at least 6 bytes. It is taken by value, so the caller's copy keeps its length.
Bytes withLength(Bytes file, std::int32_t length) {
    const auto u = static_cast<std::uint32_t>(length);
    for (int i = 0; i < 4; ++i)
        file[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(u >> (8 * i));
    return file;
}

Bytes prefix(const Bytes& b, std::size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}

// The damage kinds, each on a file of text that fills and recycles the model's ranges.
std::vector<DamageCase> damageCases(vornic_format f) {
    const EncoderPtr enc = encoder(f);
    const Bytes text = wordText(5, 30000, 120);
    const Bytes file = oneShotCompress(enc.get(), text);
    const auto n = static_cast<std::int32_t>(text.size());
    std::vector<DamageCase> cases;
    cases.push_back({"intact", file});
    cases.push_back({"empty", oneShotCompress(enc.get(), {})});
    cases.push_back({"one-byte", oneShotCompress(enc.get(), bytesOf("x"))});
    // The stream stays intact and only the promise changes. The one-shot capacity comes from the
    // same field through announced(), so it shrinks or grows along with it.
    cases.push_back({"announces-less", withLength(file, n / 3)});
    cases.push_back({"announces-more", withLength(file, n + 1000)});
    // The header is 6 bytes long: cuts at 0 to 5 leave it incomplete, 6 leaves it without any
    // stream, and 7 leaves a single stream byte. The last two cut in the middle and just before
    // the final byte.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5},
                            std::size_t{6}, std::size_t{7}, file.size() / 2, file.size() - 1})
        cases.push_back({"cut-at-" + std::to_string(cut), prefix(file, cut)});
    // Bits are numbered from the top of each byte. 48 is the highest bit of byte 6, the first
    // after the header; 61 is mask 0x04 in byte 7. The other two fall in the middle byte and in
    // the last one.
    for (std::size_t bit :
         {std::size_t{48}, std::size_t{61}, file.size() * 4, file.size() * 8 - 3}) {
        Bytes damaged = file;
        damaged[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        cases.push_back({"bit-" + std::to_string(bit), damaged});
    }
    std::mt19937 rng(77);
    for (int i = 0; i < 4; ++i) {
        // A valid header followed by 200 random bytes, so the decoder gets past the magic and has
        // to cope with a meaningless stream. Even rounds use uniform bytes; odd rounds OR two
        // draws, which sets each bit three times out of four.
        Bytes noise = prefix(file, 6);
        for (int k = 0; k < 200; ++k)
            noise.push_back(static_cast<std::uint8_t>(i % 2 == 0 ? rng() : rng() | rng()));
        cases.push_back({"noise-" + std::to_string(i), withLength(noise, 5000)});
    }
    Bytes other = file;
    // Swapping the first magic byte turns the file into one that claims the other format, which a
    // decoder made for f has to refuse.
    other[0] = f == VORNIC_FORMAT_6V ? '8' : '6';
    cases.push_back({"other-format", other});
    cases.push_back({"unknown-magic", Bytes{'Z', 'Z', 1, 0, 0, 0, 0}});
    cases.push_back({"negative-length", withLength(file, -1)});
    return cases;
}

// The output capacity for the one-shot decoder. A header that can't be read gives 0, so such files
// are decoded into an empty buffer.
std::size_t announced(const Bytes& file) {
    std::uint32_t length = 0;
    return vornic_read_header(file.data(), file.size(), nullptr, &length) == VORNIC_OK ? length : 0;
}

// Result and bytes must match for damaged files too, so chunking may change neither where the
// output stops nor which error is reported. The consumed count is compared only where the one-shot
// call succeeded.
void expectSame(const Outcome& got, const Outcome& want, const std::string& what) {
    EXPECT_EQ(got.result, want.result) << what;
    EXPECT_TRUE(sameBytes(got.bytes, want.bytes)) << what;
    if (want.result == VORNIC_OK) {
        EXPECT_EQ(got.consumed, want.consumed) << what;
    }
}

// The one-shot call and all the chunked runs share a context, so each run also follows one that
// may have failed in mid-file.
TEST(Incremental, DecodingMatchesOneShotForEveryDamageAndChunking) {
    for (const Format& f : FORMATS) {
        const DecoderPtr dec = decoder(f.format);
        for (const DamageCase& d : damageCases(f.format)) {
            const Outcome want = oneShotDecompress(dec.get(), d.file, announced(d.file));
            for (const Chunking& c : CHUNKINGS) {
                const std::string what = std::string(f.name) + " " + d.name + " " + c.name;
                expectSame(incrementalDecompress(dec.get(), d.file, c, 3), want, what);
            }
            // The end said in a call of its own, after the last byte was taken.
            expectSame(incrementalDecompress(dec.get(), d.file, CHUNKINGS[4], 3, true), want,
                       std::string(f.name) + " " + d.name + " late end");
        }
    }
}

// Where the input is cut must not influence the compressed bytes: each chunking has to give
// exactly the one-shot file, from empty input up to inputs longer than several chunks.
TEST(Incremental, EncodingMatchesOneShotForEveryChunking) {
    for (const Format& f : FORMATS) {
        const EncoderPtr enc = encoder(f.format);
        const Bytes inputs[] = {{},
                                bytesOf("a"),
                                bytesOf("ab"),
                                madeInput("runs", 40000, 1),
                                madeInput("runs-in-text", 20000, 2),
                                madeInput("random", 9000, 3),
                                wordText(4, 60000, 300),
                                narrowText(5, 20000)};
        for (const Bytes& input : inputs) {
            const Bytes want = oneShotCompress(enc.get(), input);
            for (const Chunking& c : CHUNKINGS) {
                const std::string what =
                    std::string(f.name) + " " + std::to_string(input.size()) + " " + c.name;
                const Outcome got = incrementalCompress(enc.get(), input, c, 9);
                EXPECT_EQ(got.result, VORNIC_OK) << what;
                EXPECT_EQ(got.consumed, input.size()) << what;
                EXPECT_TRUE(sameBytes(got.bytes, want)) << what;
            }
        }
    }
}

// The sample files whole, both ways, cut as a streaming caller cuts them.
TEST(Incremental, CorpusFilesBothWays) {
    if (corpusMissing()) GTEST_SKIP() << "no corpus";
    // The 64 KiB and the large random chunks only; cutting files of up to 3 MiB into single bytes
    // would take millions of calls for each.
    const Chunking chunkings[] = {CHUNKINGS[3], CHUNKINGS[6]};
    for (const Format& f : FORMATS) {
        const EncoderPtr enc = encoder(f.format);
        const DecoderPtr dec = decoder(VORNIC_FORMAT_ANY);
        for (const auto& path : corpusFiles()) {
            Bytes input = readFile(path);
            input.resize(std::min<std::size_t>(input.size(), 3u << 20));
            const Bytes file = oneShotCompress(enc.get(), input);
            for (const Chunking& c : chunkings) {
                const std::string what =
                    std::string(f.name) + " " + path.filename().string() + " " + c.name;
                const Outcome packed = incrementalCompress(enc.get(), input, c, 11);
                EXPECT_TRUE(sameBytes(packed.bytes, file)) << what;
                const Outcome restored = incrementalDecompress(dec.get(), file, c, 12);
                EXPECT_EQ(restored.result, VORNIC_OK) << what;
                EXPECT_TRUE(sameBytes(restored.bytes, input)) << what;
            }
        }
    }
}

TEST(Incremental, DecoderStopsAtTheEndOfTheFile) {
    // Starts with a valid magic on purpose: a decoder that went on after its file would take these
    // bytes for the start of another.
    const Bytes trailing = bytesOf("6V and then some bytes of whatever follows");
    for (const Format& f : FORMATS) {
        const EncoderPtr enc = encoder(f.format);
        const DecoderPtr dec = decoder(VORNIC_FORMAT_ANY);
        for (const Bytes& input :
             {Bytes{}, bytesOf("z"), wordText(8, 5000, 40), wordText(9, 100000, 400)}) {
            Bytes file = oneShotCompress(enc.get(), input);
            const std::size_t size = file.size();
            file.insert(file.end(), trailing.begin(), trailing.end());
            for (const Chunking& c : CHUNKINGS) {
                const std::string what =
                    std::string(f.name) + " " + std::to_string(input.size()) + " " + c.name;
                // Without input_ended: the whole file in hand is enough.
                const Outcome o = incrementalDecompress(dec.get(), file, c, 5, true);
                EXPECT_EQ(o.result, VORNIC_OK) << what;
                // With large chunks the last bytes of the file and the trailing ones arrive in the
                // same buffer, so the decoder has to leave in.pos exactly at the boundary.
                EXPECT_EQ(o.consumed, size) << what;
                EXPECT_TRUE(sameBytes(o.bytes, input)) << what;
            }
        }
    }
}

TEST(Incremental, FilesBackToBackOnOneDecoder) {
    // Two files in one buffer, decoded one after the other by one context from the input the
    // first one left.
    const EncoderPtr enc6 = encoder(VORNIC_FORMAT_6V);
    const EncoderPtr enc8 = encoder(VORNIC_FORMAT_8V);
    const Bytes a = wordText(1, 3000, 50);
    const Bytes b = narrowText(2, 4000);
    Bytes both = oneShotCompress(enc6.get(), a);
    const Bytes second = oneShotCompress(enc8.get(), b);
    both.insert(both.end(), second.begin(), second.end());
    const DecoderPtr dec = decoder(VORNIC_FORMAT_ANY);
    // Declared outside the loop because its position carries over: the first file leaves pos at
    // its end, and the second is decoded from there.
    vornic_in_buffer in{both.data(), both.size(), 0};
    Bytes room(10000);
    for (const auto& [want, format] :
         {std::pair{a, VORNIC_FORMAT_6V}, std::pair{b, VORNIC_FORMAT_8V}}) {
        ASSERT_EQ(vornic_decompress_begin(dec.get()), VORNIC_OK);
        vornic_out_buffer out{room.data(), room.size(), 0};
        // The flag says that no more input will come, not that this file ends with the buffer, so
        // it is correct for the first file although the second still follows.
        ASSERT_EQ(vornic_decompress_next(dec.get(), &out, &in, 1), VORNIC_OK);
        EXPECT_TRUE(sameBytes(Bytes(room.begin(), room.begin() + out.pos), want));
        vornic_format met{};
        std::uint32_t length = 0;
        EXPECT_EQ(vornic_decoder_header(dec.get(), &met, &length), VORNIC_OK);
        EXPECT_EQ(met, format);
        EXPECT_EQ(length, want.size());
    }
    EXPECT_EQ(in.pos, both.size());
}

TEST(Incremental, EncoderRefusesMoreThanAnnounced) {
    for (const Format& f : FORMATS) {
        const EncoderPtr enc = encoder(f.format);
        const Bytes input = wordText(3, 2000, 30);
        Bytes room(8192);
        // Too much at once: nothing is taken.
        ASSERT_EQ(vornic_compress_begin(enc.get(), input.size() - 1), VORNIC_OK);
        vornic_in_buffer in{input.data(), input.size(), 0};
        vornic_out_buffer out{room.data(), room.size(), 0};
        EXPECT_EQ(vornic_compress_next(enc.get(), &out, &in), VORNIC_LENGTH_MISMATCH) << f.name;
        EXPECT_EQ(in.pos, 0u);
        // The result stays until the next begin.
        EXPECT_EQ(vornic_compress_next(enc.get(), &out, &in), VORNIC_LENGTH_MISMATCH);
        // One byte too many after the announced ones were taken.
        ASSERT_EQ(vornic_compress_begin(enc.get(), 1000), VORNIC_OK);
        in = {input.data(), 1000, 0};
        out = {room.data(), room.size(), 0};
        EXPECT_EQ(vornic_compress_next(enc.get(), &out, &in), VORNIC_OK);
        in = {input.data(), 1001, 1000};
        // One byte beyond the announced 1000 is on offer, but the file was completed by the call
        // before, so the finished result is repeated and not a mismatch.
        EXPECT_EQ(vornic_compress_next(enc.get(), &out, &in), VORNIC_OK) << "the file is done";
        ASSERT_EQ(vornic_compress_begin(enc.get(), 1000), VORNIC_OK);
        in = {input.data(), 999, 0};
        out = {room.data(), room.size(), 0};
        EXPECT_EQ(vornic_compress_next(enc.get(), &out, &in), VORNIC_PENDING);
        EXPECT_EQ(in.pos, 999u);
        in = {input.data(), 1001, 999};
        // Here 999 of 1000 bytes were taken and two more are offered where one is allowed. The
        // file is still open, so this is a mismatch.
        EXPECT_EQ(vornic_compress_next(enc.get(), &out, &in), VORNIC_LENGTH_MISMATCH);
        // The ull suffix makes the addition 64 bits wide, so the size just above the limit can't
        // wrap.
        EXPECT_EQ(vornic_compress_begin(enc.get(), VORNIC_MAX_INPUT_SIZE + 1ull),
                  VORNIC_INPUT_TOO_LARGE);
        // A begin that failed leaves no file open, not even the one before it, so next is refused
        // as if begin had never been called.
        EXPECT_EQ(vornic_compress_next(enc.get(), &out, &in), VORNIC_INVALID_ARGUMENT);
    }
}

TEST(Incremental, Arguments) {
    const EncoderPtr enc = encoder(VORNIC_FORMAT_8V);
    const DecoderPtr dec = decoder(VORNIC_FORMAT_ANY);
    std::uint8_t byte = 0;
    vornic_in_buffer in{&byte, 1, 0};
    vornic_out_buffer out{&byte, 1, 0};
    // No file begun.
    EXPECT_EQ(vornic_compress_next(enc.get(), &out, &in), VORNIC_INVALID_ARGUMENT);
    EXPECT_EQ(vornic_decompress_next(dec.get(), &out, &in, 0), VORNIC_INVALID_ARGUMENT);
    EXPECT_EQ(vornic_decoder_header(dec.get(), nullptr, nullptr), VORNIC_INVALID_ARGUMENT);
    EXPECT_EQ(vornic_compress_begin(nullptr, 1), VORNIC_INVALID_ARGUMENT);
    EXPECT_EQ(vornic_decompress_begin(nullptr), VORNIC_INVALID_ARGUMENT);
    ASSERT_EQ(vornic_compress_begin(enc.get(), 1), VORNIC_OK);
    ASSERT_EQ(vornic_decompress_begin(dec.get()), VORNIC_OK);
    EXPECT_EQ(vornic_decoder_header(dec.get(), nullptr, nullptr), VORNIC_PENDING);
    // The two ways a buffer can be malformed: a position beyond its size, and a null pointer with
    // a size that isn't 0.
    const vornic_in_buffer badIns[] = {{&byte, 1, 2}, {nullptr, 1, 0}};
    const vornic_out_buffer badOuts[] = {{&byte, 1, 2}, {nullptr, 1, 0}};
    // Copied from the const array, since next takes a buffer it may write to.
    for (vornic_in_buffer bad : badIns) {
        EXPECT_EQ(vornic_compress_next(enc.get(), &out, &bad), VORNIC_INVALID_ARGUMENT);
        EXPECT_EQ(vornic_decompress_next(dec.get(), &out, &bad, 0), VORNIC_INVALID_ARGUMENT);
    }
    for (vornic_out_buffer bad : badOuts) {
        EXPECT_EQ(vornic_compress_next(enc.get(), &bad, &in), VORNIC_INVALID_ARGUMENT);
        EXPECT_EQ(vornic_decompress_next(dec.get(), &bad, &in, 0), VORNIC_INVALID_ARGUMENT);
    }
    EXPECT_EQ(vornic_compress_next(nullptr, &out, &in), VORNIC_INVALID_ARGUMENT);
    EXPECT_EQ(vornic_compress_next(enc.get(), nullptr, &in), VORNIC_INVALID_ARGUMENT);
    EXPECT_EQ(vornic_decompress_next(dec.get(), &out, nullptr, 0), VORNIC_INVALID_ARGUMENT);
    // NULL buffers of size 0 are fine; the files went on through all of the above.
    vornic_in_buffer none{nullptr, 0, 0};
    vornic_out_buffer noRoom{nullptr, 0, 0};
    EXPECT_EQ(vornic_compress_next(enc.get(), &noRoom, &none), VORNIC_PENDING);
    EXPECT_EQ(vornic_decompress_next(dec.get(), &noRoom, &none, 0), VORNIC_PENDING);
    Bytes file(16);
    vornic_in_buffer rest{&byte, 1, 0};
    out = {file.data(), file.size(), 0};
    // The one announced byte completes the file, which shows that the refused calls above neither
    // ended it nor took anything from it.
    EXPECT_EQ(vornic_compress_next(enc.get(), &out, &rest), VORNIC_OK);
    file.resize(out.pos);
    in = {file.data(), file.size(), 0};
    out = {&byte, 1, 0};
    // The room is exactly the one byte of the original, and the decoder reports OK without being
    // told that the input ended.
    EXPECT_EQ(vornic_decompress_next(dec.get(), &out, &in, 0), VORNIC_OK);
    EXPECT_EQ(byte, 0);
}

TEST(Incremental, OtherCallsAbandonTheFile) {
    const EncoderPtr enc = encoder(VORNIC_FORMAT_6V);
    const DecoderPtr dec = decoder(VORNIC_FORMAT_6V);
    const Bytes input = wordText(2, 1000, 20);
    const Bytes file = oneShotCompress(enc.get(), input);
    Bytes room(2000);
    ASSERT_EQ(vornic_compress_begin(enc.get(), input.size()), VORNIC_OK);
    ASSERT_EQ(vornic_decompress_begin(dec.get()), VORNIC_OK);
    vornic_in_buffer in{input.data(), 10, 0};
    vornic_out_buffer out{room.data(), room.size(), 0};
    EXPECT_EQ(vornic_compress_next(enc.get(), &out, &in), VORNIC_PENDING);
    in = {file.data(), 10, 0};
    out = {room.data(), room.size(), 0};
    // Ten bytes are the header and four bytes of stream, which leaves the decoder in the middle of
    // its file.
    EXPECT_EQ(vornic_decompress_next(dec.get(), &out, &in, 0), VORNIC_PENDING);
    // The one-shot calls have to give their usual results although both contexts are in mid-file,
    // and the checks after them show that the interrupted files can't be resumed.
    EXPECT_EQ(oneShotCompress(enc.get(), input), file);
    EXPECT_EQ(oneShotDecompress(dec.get(), file, input.size()).bytes, input);
    EXPECT_EQ(vornic_compress_next(enc.get(), &out, &in), VORNIC_INVALID_ARGUMENT);
    EXPECT_EQ(vornic_decompress_next(dec.get(), &out, &in, 0), VORNIC_INVALID_ARGUMENT);
    // begin starts over, mid-file too.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(sameBytes(incrementalCompress(enc.get(), input, CHUNKINGS[4], 1).bytes, file));
        EXPECT_TRUE(
            sameBytes(incrementalDecompress(dec.get(), file, CHUNKINGS[4], 1).bytes, input));
        ASSERT_EQ(vornic_decompress_begin(dec.get()), VORNIC_OK);
        in = {file.data(), file.size() / 2, 0};
        out = {room.data(), 10, 0};
        // Half a file and ten bytes of room can't finish it, so the decoder is left in mid-file
        // for the next round, whose begin has to discard that state.
        EXPECT_EQ(vornic_decompress_next(dec.get(), &out, &in, 0), VORNIC_PENDING);
    }
}

TEST(Incremental, HeaderOfTheFile) {
    const DecoderPtr dec = decoder(VORNIC_FORMAT_8V);
    // Given to an 8V decoder, the first has its own magic but one of the four length bytes, so it
    // is truncated; the second has a complete header of the other format.
    const Bytes cases[] = {{'8', 'V', 5}, {'6', 'V', 5, 0, 0, 0, 1}};
    const vornic_result results[] = {VORNIC_TRUNCATED, VORNIC_INVALID_FORMAT};
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(vornic_decompress_begin(dec.get()), VORNIC_OK);
        vornic_in_buffer in{cases[i].data(), cases[i].size(), 0};
        vornic_out_buffer out{nullptr, 0, 0};
        EXPECT_EQ(vornic_decompress_next(dec.get(), &out, &in, 1), results[i]);
        // After a failure in the header, the header call repeats the result that next gave. The
        // decoder had no output room, so neither verdict depends on any.
        EXPECT_EQ(vornic_decoder_header(dec.get(), nullptr, nullptr), results[i]);
    }
}

}  // namespace
}  // namespace vornic::test
