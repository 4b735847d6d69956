// The contexts of every format. Each keeps the memory of one coder object of its format (the
// Encoder or Decoder, which owns its reader, writer and model), taken when the context is made
// (std::bad_alloc when it cannot be had) and rebuilt in place by every run: a context that
// codes many inputs allocates only when it is created.
//
// A format's codec header names its contexts and declares their instantiation extern; its coder
// files instantiate them where the coders are complete. So code that uses a context needs no
// more of the format than its codec header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/byte_io.h"
#include "common/incremental.h"
#include "common/run_memory.h"
#include "common/stage_thread.h"
#include "common/status.h"
#include "common/token_queue.h"

namespace vornic::core {

template <class Encoder>
class EncoderContextOf {
  public:
    EncoderContextOf();
    ~EncoderContextOf();

    // Every byte the constructor allocates.
    static std::size_t memoryBytes() noexcept;

    // Codes the whole input into the format's bit stream (the data after the container header).
    Status encode(InputSource& in, OutputSink& out);

    // 1: encode() runs on the calling thread; 2: a large input is coded in two stages on two
    // threads (common/stage_thread.h), with the same bytes. The queue between them is taken
    // here (std::bad_alloc when it cannot be had; the setting is then unchanged) and kept until
    // the setting goes back to 1. The incremental calls use one stage whatever the setting.
    // `after`: the input read before the second stage starts (tests set it lower).
    void setStages(int stages, std::uint64_t after = TWO_STAGE_INPUT);
    int stages() const { return queue_ ? 2 : 1; }
    static constexpr std::size_t TWO_STAGE_MEMORY = sizeof(TokenQueue);

    // Incremental coding of one file of `length` bytes, `header` given out first (see
    // common/incremental.h). begin abandons any run before it; a run of encode() abandons the
    // incremental file.
    void begin(std::uint64_t length, std::span<const std::uint8_t> header);
    Advance next(CallBuffers& buffers);
    std::uint64_t remaining() const;

  private:
    std::unique_ptr<RunMemory<Encoder>> memory_;
    std::unique_ptr<TokenQueue> queue_;  // with two stages
    std::uint64_t after_ = TWO_STAGE_INPUT;
    IncrementalEncoder<Encoder> incremental_;
};

template <class Decoder>
class DecoderContextOf {
  public:
    DecoderContextOf();
    ~DecoderContextOf();

    static std::size_t memoryBytes() noexcept;

    // Restores at most uncompressedLength bytes from the format's bit stream.
    Status decode(InputSource& in, OutputSink& out, std::int32_t uncompressedLength);
    // How far into `in` the latest decode read, counted from the source's start: up to the
    // byte holding the last bit it decoded.
    std::uint64_t consumed() const { return consumed_; }

    // Incremental decoding of one stream that restores `length` bytes (see
    // common/incremental.h); as for the encoder.
    void begin(std::int32_t length);
    Advance next(CallBuffers& buffers, bool inputEnded);
    // The stream bytes the incremental file took, once it is complete.
    std::uint64_t nextConsumed() const;

  private:
    std::unique_ptr<RunMemory<Decoder>> memory_;
    std::uint64_t consumed_ = 0;
    IncrementalDecoder<Decoder> incremental_;
};

template <class Encoder>
EncoderContextOf<Encoder>::EncoderContextOf() : memory_(std::make_unique<RunMemory<Encoder>>()) {}

template <class Encoder>
EncoderContextOf<Encoder>::~EncoderContextOf() = default;

// The RunMemory, then the coder it holds.
template <class Encoder>
std::size_t EncoderContextOf<Encoder>::memoryBytes() noexcept {
    return sizeof(RunMemory<Encoder>) + sizeof(Encoder);
}

template <class Encoder>
Status EncoderContextOf<Encoder>::encode(InputSource& in, OutputSink& out) {
    Encoder& encoder = memory_->build(in, out);
    return queue_ ? encoder.run(*queue_, after_) : encoder.run();
}

template <class Encoder>
void EncoderContextOf<Encoder>::setStages(int stages, std::uint64_t after) {
    if (stages == 1) {
        queue_.reset();
    } else if (!queue_) {
        queue_ = std::make_unique<TokenQueue>();
    }
    after_ = after;
}

// Defined out of the class like the rest, so that the extern instantiations cover them: code
// that uses a context never sees the coders.
template <class Encoder>
void EncoderContextOf<Encoder>::begin(std::uint64_t length, std::span<const std::uint8_t> header) {
    incremental_.begin(*memory_, length, header);
}

template <class Encoder>
Advance EncoderContextOf<Encoder>::next(CallBuffers& buffers) {
    return incremental_.next(buffers);
}

template <class Encoder>
std::uint64_t EncoderContextOf<Encoder>::remaining() const {
    return incremental_.remaining();
}

template <class Decoder>
DecoderContextOf<Decoder>::DecoderContextOf() : memory_(std::make_unique<RunMemory<Decoder>>()) {}

template <class Decoder>
DecoderContextOf<Decoder>::~DecoderContextOf() = default;

template <class Decoder>
std::size_t DecoderContextOf<Decoder>::memoryBytes() noexcept {
    return sizeof(RunMemory<Decoder>) + sizeof(Decoder);
}

template <class Decoder>
Status DecoderContextOf<Decoder>::decode(InputSource& in, OutputSink& out,
                                         std::int32_t uncompressedLength) {
    consumed_ = in.delivered();
    if (uncompressedLength <= 0) return Status::Ok;  // nothing to restore, nothing to read
    Decoder& decoder = memory_->build(in, out, uncompressedLength);
    const Status status = decoder.run();
    consumed_ = decoder.consumed();
    return status;
}

template <class Decoder>
void DecoderContextOf<Decoder>::begin(std::int32_t length) {
    incremental_.begin(*memory_, length);
}

template <class Decoder>
Advance DecoderContextOf<Decoder>::next(CallBuffers& buffers, bool inputEnded) {
    return incremental_.next(buffers, inputEnded);
}

template <class Decoder>
std::uint64_t DecoderContextOf<Decoder>::nextConsumed() const {
    return incremental_.consumed();
}

}  // namespace vornic::core
