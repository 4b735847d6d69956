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
#include "common/run_memory.h"
#include "common/status.h"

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

  private:
    std::unique_ptr<RunMemory<Encoder>> memory_;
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

  private:
    std::unique_ptr<RunMemory<Decoder>> memory_;
    std::uint64_t consumed_ = 0;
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
    return memory_->build(in, out).run();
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

}  // namespace vornic::core
