// The formats the library codes, one row each: what the C API, its name and suffix functions
// and the tests need to know about a format outside its own folder. Adding a format is its
// folder, its enumerator in <vornic.h> and one row in FORMATS.
#pragma once

#include <vornic.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/byte_io.h"
#include "common/container.h"
#include "common/incremental.h"
#include "common/status.h"
#include "format6/codec6.h"
#include "format8/codec8.h"

namespace vornic::core {

// A format's encoder memory behind the one call per run the library makes (virtual per run,
// never per byte).
class RunEncoder {
  public:
    virtual ~RunEncoder() = default;
    // Codes all of `in` into the bit stream, the data after the header.
    virtual Status encode(InputSource& in, OutputSink& out) = 0;
    // 1 or 2 stages for encode (see EncoderContextOf::setStages); throws std::bad_alloc.
    virtual void setStages(int stages, std::uint64_t after = TWO_STAGE_INPUT) = 0;
    // The incremental calls, once per call (see common/incremental.h).
    virtual void begin(std::uint64_t length, std::span<const std::uint8_t> header) = 0;
    virtual Advance next(CallBuffers& buffers) = 0;
    virtual std::uint64_t remaining() const = 0;
};

class RunDecoder {
  public:
    virtual ~RunDecoder() = default;
    // Restores at most `length` bytes from the bit stream in `in`.
    virtual Status decode(InputSource& in, OutputSink& out, std::int32_t length) = 0;
    // How far into `in` the latest decode read, up to the byte holding its last bit.
    virtual std::uint64_t consumed() const = 0;
    // The incremental calls, on the bit stream after the header.
    virtual void begin(std::int32_t length) = 0;
    virtual Advance next(CallBuffers& buffers, bool inputEnded) = 0;
    virtual std::uint64_t nextConsumed() const = 0;
};

// The worst case of a bit stream: at most bitsPerByte bits per input byte, plus extraBytes.
struct Bound {
    std::uint64_t bitsPerByte;
    std::uint64_t extraBytes;
};

struct FormatRow {
    vornic_format format;
    Magic magic;
    const char* name;    // what vornic_format_name gives
    const char* suffix;  // the file suffix, with its dot
    Bound bound;
    // The factories throw std::bad_alloc when the memory cannot be had.
    std::unique_ptr<RunEncoder> (*makeEncoder)();
    std::unique_ptr<RunDecoder> (*makeDecoder)();
    // Every byte the factories allocate.
    std::size_t (*encoderMemory)();
    std::size_t (*decoderMemory)();
};

namespace table {

template <class Context>
class EncoderOf final : public RunEncoder {
  public:
    Status encode(InputSource& in, OutputSink& out) override { return context_.encode(in, out); }
    void setStages(int stages, std::uint64_t after) override { context_.setStages(stages, after); }
    void begin(std::uint64_t length, std::span<const std::uint8_t> header) override {
        context_.begin(length, header);
    }
    Advance next(CallBuffers& buffers) override { return context_.next(buffers); }
    std::uint64_t remaining() const override { return context_.remaining(); }

  private:
    Context context_;
};

template <class Context>
class DecoderOf final : public RunDecoder {
  public:
    Status decode(InputSource& in, OutputSink& out, std::int32_t length) override {
        return context_.decode(in, out, length);
    }
    std::uint64_t consumed() const override { return context_.consumed(); }
    void begin(std::int32_t length) override { context_.begin(length); }
    Advance next(CallBuffers& buffers, bool inputEnded) override {
        return context_.next(buffers, inputEnded);
    }
    std::uint64_t nextConsumed() const override { return context_.nextConsumed(); }

  private:
    Context context_;
};

// A row for a format whose contexts are the classes Encoder and Decoder; each has a static
// memoryBytes() that tells what its constructor allocates.
template <class Encoder, class Decoder>
constexpr FormatRow row(vornic_format format, Magic magic, const char* name, const char* suffix,
                        Bound bound) {
    return {format,
            magic,
            name,
            suffix,
            bound,
            []() -> std::unique_ptr<RunEncoder> { return std::make_unique<EncoderOf<Encoder>>(); },
            []() -> std::unique_ptr<RunDecoder> { return std::make_unique<DecoderOf<Decoder>>(); },
            [] { return sizeof(EncoderOf<Encoder>) + Encoder::memoryBytes(); },
            [] { return sizeof(DecoderOf<Decoder>) + Decoder::memoryBytes(); }};
}

}  // namespace table

// In the order vornic_format_at numbers them. The bounds: per input byte at most, 6V, a one-byte
// token of a 5-bit rank, a literal of at most 10 bits amortised (the adaptive code stays within
// one bit per letter of a static code over 257 letters, itself at most 9 bits) and no slot: 15
// bits; longer phrases cost less per byte. 8V, a gamma rank of at most 7 bits and the same
// literal: 17 bits. Plus room for the first use of every letter and the last byte's padding.
inline constexpr FormatRow FORMATS[] = {
    table::row<v6::EncoderContext, v6::DecoderContext>(VORNIC_FORMAT_6V, {'6', 'V'}, "6V", ".6v",
                                                       {15, 8256}),
    table::row<v8::EncoderContext, v8::DecoderContext>(VORNIC_FORMAT_8V, {'8', 'V'}, "8V", ".8v",
                                                       {17, 8256}),
};
inline constexpr std::size_t FORMAT_COUNT = std::size(FORMATS);

// The row of a format; nullptr for any other value, VORNIC_FORMAT_ANY included.
constexpr const FormatRow* findFormat(vornic_format format) {
    for (const FormatRow& row : FORMATS) {
        if (row.format == format) return &row;
    }
    return nullptr;
}

// For tests and tools that code one format by name.
inline constexpr const FormatRow& FORMAT6 = *findFormat(VORNIC_FORMAT_6V);
inline constexpr const FormatRow& FORMAT8 = *findFormat(VORNIC_FORMAT_8V);

// The one reader of the container header, for files of the format `accepted` or, with
// VORNIC_FORMAT_ANY, of any format. VORNIC_INVALID_FORMAT as soon as two bytes are there that
// are no accepted magic, or for a negative length (the encoder never writes one);
// VORNIC_TRUNCATED for fewer than HEADER_SIZE bytes otherwise. row and length are set on success
// only.
vornic_result readHeader(std::span<const std::uint8_t> bytes, vornic_format accepted,
                         const FormatRow*& row, std::int32_t& length);

// Whole-file coding in memory with a fresh context of the row's, for tests and tools: the
// header, then the coder's run and its own status. The input of compressMemory is at most
// MAX_INPUT_SIZE bytes.
struct MemoryResult {
    Status status = Status::Ok;
    std::vector<std::uint8_t> bytes;  // what a file run would have left in the output file
};

MemoryResult compressMemory(const FormatRow& format, std::span<const std::uint8_t> input);
// The header is read by readHeader, for the row's format only: a header cut short gives
// UnexpectedEnd, anything else it refuses InvalidFormat.
MemoryResult decompressMemory(const FormatRow& format, std::span<const std::uint8_t> file);

}  // namespace vornic::core
