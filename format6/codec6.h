// The 6V format: encoder and decoder loops over a byte source and sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/byte_io.h"
#include "common/container.h"
#include "common/status.h"

namespace vornic::core::v6 {

// The memory of 6V encoder runs, taken when the context is made (std::bad_alloc when it cannot
// be had) and reused by every run.
class EncoderContext {
  public:
    EncoderContext();
    ~EncoderContext();

    // Every byte the constructor allocates.
    static std::size_t memoryBytes() noexcept;

    // Codes the whole input into the 6V bit stream (the data after the container header).
    Status encode(InputSource& in, OutputSink& out);

  private:
    struct Memory;
    std::unique_ptr<Memory> memory_;
};

// The memory of 6V decoder runs, as EncoderContext.
class DecoderContext {
  public:
    DecoderContext();
    ~DecoderContext();

    static std::size_t memoryBytes() noexcept;

    // Restores at most uncompressedLength bytes from the 6V bit stream.
    Status decode(InputSource& in, OutputSink& out, std::int32_t uncompressedLength);
    // How far into `in` the latest decode read, counted from the source's start: up to the
    // byte holding the last bit it decoded.
    std::uint64_t consumed() const { return consumed_; }

  private:
    struct Memory;
    std::unique_ptr<Memory> memory_;
    std::uint64_t consumed_ = 0;
};

// One run with a context of its own.
Status encode(InputSource& in, OutputSink& out);
Status decode(InputSource& in, OutputSink& out, std::int32_t uncompressedLength);

}  // namespace vornic::core::v6
