// The public API's entry points against each other. The input picks a format, an entry point for
// each direction, a capacity (enough or too small), the size of the streaming reads and a call
// at which a callback fails; the rest is the data. Each run is held to the run with a context
// and room enough (the truth): the same result and bytes, or, when it had to stop early (too
// little room, a failing callback), the first part of the truth's bytes. The data's first bytes
// are also a format name to look up.
//   byte 0: bit 0 the format (6V, 8V); bit 1 decompress the data itself (its length field cut
//           to 1 MiB) instead of what the compression made; bits 2-3 the compression entry
//           point, bits 4-5 the decompression one (Entry); bit 6 streaming compression is told
//           a length one off; bit 7 the decompression context is one for any format
//   byte 1: bit 7 clear: room enough; set: room for (bits 0-6) / 128 of what is needed
//   byte 2: streaming reads deliver 1 + byte * 17 bytes at most; the incremental calls get input
//           and room in pieces of that size
//   byte 3: low 4 bits: the read call that fails, high 4 bits: the write call (0: none)
//   byte 4: bit 0: the compression entry point runs on an encoder set to two threads; bits 1-2
//           both set: the data is repeated to 64 KiB + (bits 3-7) * 2 KiB, past the size at
//           which the encoder starts its second stage, each copy's bytes shifted by another
//           value so that the copies are no repeats for the coder and it writes as much in the
//           second stage as in the first; a failing read then counts its calls from the first
//           after 64 KiB (reads ask for at most 4 KiB: without that none comes that late)
//   the rest: the data
#include <vornic.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/api_contexts.h"

namespace {

using vornic::fuzz::decoderFor;
using vornic::fuzz::encoderFor;
using Bytes = std::vector<std::uint8_t>;

// The size from which an encoder set to two threads codes in two stages.
constexpr std::size_t LARGE_BASE = 64 * 1024;

enum class Entry : std::uint8_t {
    OneShot,      // vornic_compress, vornic_decompress
    WithContext,  // vornic_compress_with, vornic_decompress_with
    Stream,       // vornic_compress_stream, vornic_decompress_stream
    Incremental,  // vornic_compress_next, vornic_decompress_next, in pieces of the read size
    Count
};

struct Choice {
    vornic_format format;
    bool anyFormat;  // the decompression context takes every format
    bool rawData;
    Entry compress;
    Entry decompress;
    bool lengthOff;
    bool shortRoom;
    unsigned roomPart;  // of 128, when shortRoom
    std::size_t readStep;
    unsigned failingRead;   // 1-based call number, 0 for none
    unsigned failingWrite;  // 1-based call number, 0 for none
    bool twoThreads;
    std::size_t largeSize;  // 0, or the size the data is repeated to

    std::size_t room(std::size_t needed) const {
        return shortRoom ? needed * roomPart / 128 : needed;
    }
};

// A run's result and the bytes it wrote.
struct Run {
    vornic_result result = VORNIC_OK;
    Bytes bytes;
};

struct Source {
    std::span<const std::uint8_t> data;
    std::size_t step;
    unsigned failAt;
    std::size_t countFrom = 0;  // calls are counted once this many bytes are delivered
    unsigned calls = 0;
    std::size_t delivered = 0;
    static int read(void* user, void* buf, std::size_t n, std::size_t* got) {
        auto& s = *static_cast<Source*>(user);
        if (s.delivered >= s.countFrom && ++s.calls == s.failAt) return 1;
        const std::size_t k = std::min({n, s.data.size(), s.step});
        if (k != 0) std::memcpy(buf, s.data.data(), k);  // an empty file's data() may be null
        s.data = s.data.subspan(k);
        s.delivered += k;
        *got = k;
        return 0;
    }
};

struct Sink {
    Bytes* out;
    unsigned failAt;
    unsigned calls = 0;
    static int write(void* user, const void* buf, std::size_t n) {
        auto& s = *static_cast<Sink*>(user);
        if (++s.calls == s.failAt) return 1;
        const auto* p = static_cast<const std::uint8_t*>(buf);
        s.out->insert(s.out->end(), p, p + n);
        return 0;
    }
};

// What a result is called: every result the calls give has a name of its own.
void expectNamed(vornic_result r) {
    const char* name = vornic_result_name(r);
    if (name == nullptr || name[0] == '\0' || std::strcmp(name, "unknown result") == 0)
        std::abort();
}

// A format name looked up: a format's name in any case, or its name without the last letter.
void expectFormatLookup(std::span<const std::uint8_t> data) {
    char name[4] = {};
    std::memcpy(name, data.data(), std::min<std::size_t>(data.size(), 3));
    vornic_format expected{};
    for (std::size_t i = 0; i < vornic_format_count(); ++i) {
        const vornic_format f = vornic_format_at(i);
        const char* known = vornic_format_name(f);
        const std::size_t n = std::strlen(known);
        std::size_t k = 0;
        auto lower = [](char ch) {
            return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
        };
        while (name[k] != '\0' && known[k] != '\0' && lower(name[k]) == lower(known[k]))
            ++k;
        if (name[k] == '\0' && k > 0 && (k == n || k + 1 == n)) expected = f;
    }
    if (vornic_format_from_name(name) != expected) std::abort();
}

// The incremental calls with input and room in pieces of `step` bytes, the input said to end
// with its last piece. Stops pending when all input is taken and room is left: the call wants
// more input than there is (a compression told a longer length).
template <class Call>
Run inPieces(std::span<const std::uint8_t> from, std::size_t step, Call call) {
    Run run;
    std::size_t taken = 0;
    Bytes room(step);
    for (;;) {
        const std::size_t end = std::min(from.size(), taken + step);
        vornic_in_buffer in{from.data() + taken, end - taken, 0};
        vornic_out_buffer out{room.data(), room.size(), 0};
        run.result = call(out, in, end == from.size());
        if (in.pos > in.size || out.pos > out.size) std::abort();
        run.bytes.insert(run.bytes.end(), room.begin(), room.begin() + out.pos);
        taken += in.pos;
        if (run.result != VORNIC_PENDING) return run;
        if (end == from.size() && in.pos == in.size && out.pos < out.size) return run;
    }
}

// Calls fn(dst, capacity, &written) with a guard byte after the capacity; dst is null for no
// room, which the calls allow.
template <class Fn>
Run inMemory(std::size_t capacity, Fn fn) {
    Run run;
    run.bytes.resize(capacity + 1);
    run.bytes[capacity] = 0x5A;
    std::size_t written = 0;
    run.result = fn(capacity == 0 ? nullptr : run.bytes.data(), capacity, &written);
    if (run.bytes[capacity] != 0x5A || written > capacity) std::abort();
    run.bytes.resize(written);
    return run;
}

Run compressBy(const Choice& c, Entry entry, std::span<const std::uint8_t> data,
               std::size_t capacity, int threads) {
    vornic_encoder* const enc = encoderFor(c.format);
    if (vornic_encoder_set_threads(enc, threads) != VORNIC_OK) std::abort();
    switch (entry) {
        case Entry::OneShot:
            return inMemory(capacity, [&](std::uint8_t* dst, std::size_t n, std::size_t* w) {
                return vornic_compress(c.format, data.data(), data.size(), dst, n, w);
            });
        case Entry::WithContext:
            return inMemory(capacity, [&](std::uint8_t* dst, std::size_t n, std::size_t* w) {
                return vornic_compress_with(enc, data.data(), data.size(), dst, n, w);
            });
        default: {
            Run run;
            Source in{data, c.readStep, c.failingRead, c.largeSize != 0 ? LARGE_BASE : 0};
            Sink out{&run.bytes, c.failingWrite};
            const std::uint64_t told = !c.lengthOff   ? data.size()
                                       : data.empty() ? 1
                                                      : data.size() - 1;
            if (entry == Entry::Incremental) {
                if (vornic_compress_begin(enc, told) != VORNIC_OK) std::abort();
                return inPieces(data, c.readStep,
                                [&](vornic_out_buffer& o, vornic_in_buffer& i, bool) {
                                    return vornic_compress_next(enc, &o, &i);
                                });
            }
            run.result = vornic_compress_stream(enc, told, &Source::read, &in, &Sink::write, &out);
            return run;
        }
    }
}

// `dec` serves the entry points that take a context.
Run decompressBy(const Choice& c, Entry entry, vornic_decoder* dec,
                 std::span<const std::uint8_t> file, std::size_t capacity) {
    switch (entry) {
        case Entry::OneShot:
            return inMemory(capacity, [&](std::uint8_t* dst, std::size_t n, std::size_t* w) {
                return vornic_decompress(file.data(), file.size(), dst, n, w);
            });
        case Entry::WithContext:
            return inMemory(capacity, [&](std::uint8_t* dst, std::size_t n, std::size_t* w) {
                return vornic_decompress_with(dec, file.data(), file.size(), dst, n, w);
            });
        default: {
            if (entry == Entry::Incremental) {
                if (vornic_decompress_begin(dec) != VORNIC_OK) std::abort();
                return inPieces(file, c.readStep,
                                [&](vornic_out_buffer& o, vornic_in_buffer& i, bool ended) {
                                    return vornic_decompress_next(dec, &o, &i, ended ? 1 : 0);
                                });
            }
            Run run;
            Source in{file, c.readStep, c.failingRead};
            Sink out{&run.bytes, c.failingWrite};
            run.result = vornic_decompress_stream(dec, &Source::read, &in, &Sink::write, &out);
            return run;
        }
    }
}

// The format whose magic the file starts with, also when its header is cut short: a format's
// magic is its digit and 'V'.
bool magicOf(const Bytes& file, vornic_format& format) {
    if (file.size() < 2 || file[1] != 'V') return false;
    for (std::size_t i = 0; i < vornic_format_count(); ++i) {
        const vornic_format f = vornic_format_at(i);
        if (file[0] == '0' + static_cast<int>(f)) {
            format = f;
            return true;
        }
    }
    return false;
}

bool isPrefix(const Bytes& part, const Bytes& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// `run` against `truth`, which had room for everything. A run in memory with room for less
// than the truth wrote stops at the room's end; a streaming run whose callback failed keeps the
// first part of the truth's bytes (a failed read looks like the end of the data to the coder);
// an incremental run, which is never short of room, gives the truth.
void expectLike(const Run& run, const Run& truth, Entry entry, std::size_t capacity) {
    if (entry == Entry::Incremental) {
        if (run.result != truth.result || run.bytes != truth.bytes) std::abort();
        return;
    }
    if (entry == Entry::Stream) {
        if (run.result == VORNIC_READ_FAILED || run.result == VORNIC_WRITE_FAILED) {
            if (!isPrefix(run.bytes, truth.bytes)) std::abort();
            return;
        }
    } else if (truth.bytes.size() > capacity) {
        if (run.result != VORNIC_DESTINATION_TOO_SMALL || run.bytes.size() != capacity ||
            !isPrefix(run.bytes, truth.bytes))
            std::abort();
        return;
    }
    if (run.result != truth.result || run.bytes != truth.bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    Choice c{};
    c.format = (data[0] & 1) != 0 ? VORNIC_FORMAT_8V : VORNIC_FORMAT_6V;
    c.anyFormat = (data[0] & 0x80) != 0;
    c.rawData = (data[0] & 2) != 0;
    c.compress = static_cast<Entry>((data[0] >> 2 & 3) % static_cast<unsigned>(Entry::Count));
    c.decompress = static_cast<Entry>((data[0] >> 4 & 3) % static_cast<unsigned>(Entry::Count));
    c.lengthOff = (data[0] & 0x40) != 0;
    c.shortRoom = (data[1] & 0x80) != 0;
    c.roomPart = data[1] & 0x7Fu;
    c.readStep = 1 + data[2] * 17u;
    c.failingRead = data[3] & 15u;
    c.failingWrite = data[3] >> 4u;
    c.twoThreads = (data[4] & 1) != 0;
    if ((data[4] & 6) == 6 && size > 5) c.largeSize = LARGE_BASE + (data[4] >> 3) * 2048u;
    std::span<const std::uint8_t> payload(data + 5, size - 5);
    static Bytes large;
    if (c.largeSize != 0) {
        large.resize(c.largeSize);
        for (std::size_t i = 0; i < large.size(); ++i)
            large[i] =
                static_cast<std::uint8_t>(payload[i % payload.size()] + i / payload.size() * 101);
        payload = large;
    }
    expectFormatLookup(payload);

    Bytes file(payload.begin(), payload.end());
    if (!c.rawData) {
        const std::size_t bound = vornic_compress_bound(c.format, payload.size());
        const Run truth = compressBy(c, Entry::WithContext, payload, bound, 1);
        if (truth.result != VORNIC_OK || truth.bytes.size() < VORNIC_HEADER_SIZE) std::abort();
        const std::size_t capacity = c.room(truth.bytes.size());
        const Run run = compressBy(c, c.compress, payload, capacity, c.twoThreads ? 2 : 1);
        expectNamed(run.result);
        if (c.compress == Entry::Stream && c.lengthOff) {
            // The source has a byte more or less than announced.
            if (run.result != VORNIC_LENGTH_MISMATCH && run.result != VORNIC_READ_FAILED &&
                run.result != VORNIC_WRITE_FAILED)
                std::abort();
        } else if (c.compress == Entry::Incremental && c.lengthOff) {
            // A byte more than announced is refused; one less leaves the file unfinished.
            if (run.result != VORNIC_LENGTH_MISMATCH && run.result != VORNIC_PENDING) std::abort();
        } else {
            expectLike(run, truth, c.compress, capacity);
        }
        file = truth.bytes;
    } else if (file.size() >= VORNIC_HEADER_SIZE) {
        file[5] = 0;
        file[4] &= 0x0F;  // at most 1 MiB announced
    }

    // The truth decodes with a context of the file's own format and room for what the header
    // announces.
    vornic_format magic = c.format;
    std::uint32_t length = 0;
    const bool header = vornic_read_header(file.data(), file.size(), &magic, &length) == VORNIC_OK;
    const bool named = header || magicOf(file, magic);
    const Run truth = decompressBy(c, Entry::WithContext, decoderFor(magic), file, length);
    const std::uint64_t consumed = vornic_decoder_consumed(decoderFor(magic));
    if (!c.rawData &&
        (truth.result != VORNIC_OK ||
         !std::equal(truth.bytes.begin(), truth.bytes.end(), payload.begin(), payload.end())))
        std::abort();
    if (truth.result == VORNIC_OK && (consumed < VORNIC_HEADER_SIZE || consumed > file.size()))
        std::abort();

    // A context of the chosen format, for which a file of the other one is not, or one for any.
    vornic_decoder* const dec = decoderFor(c.anyFormat ? VORNIC_FORMAT_ANY : c.format);
    const std::size_t capacity = c.shortRoom ? c.room(length) : length;
    const Run run = decompressBy(c, c.decompress, dec, file, capacity);
    expectNamed(run.result);
    expectNamed(truth.result);
    if (c.decompress != Entry::OneShot && !c.anyFormat && named && magic != c.format) {
        const bool readFailed = c.decompress == Entry::Stream && run.result == VORNIC_READ_FAILED;
        if ((run.result != VORNIC_INVALID_FORMAT && !readFailed) || !run.bytes.empty())
            std::abort();
        return 0;
    }
    expectLike(run, truth, c.decompress, capacity);
    // The same compressed bytes taken, in memory and through callbacks.
    if (c.decompress != Entry::OneShot && run.result == VORNIC_OK &&
        vornic_decoder_consumed(dec) != consumed)
        std::abort();
    return 0;
}
