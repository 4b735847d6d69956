/*
 * Codes and restores whole files in memory: the container header is built or checked here, and the
 * bit stream after it is left to the codec, joined through a memory source and sink.
 */
#include "common/container.h"

#include <cassert>

namespace vornic::core {

MemoryResult compressMemory(const FormatCodec& codec, std::span<const std::uint8_t> input) {
    assert(input.size() <= MAX_INPUT_SIZE);
    MemoryResult result;
    const auto header = makeHeader(codec.magic, static_cast<std::int32_t>(input.size()));
    result.bytes.assign(header.begin(), header.end());
    InputSource in = InputSource::memory(input);
    // The sink appends to the vector that already holds the header, so the bit stream lands right
    // behind it.
    OutputSink out = OutputSink::memory(result.bytes);
    result.status = codec.encode(in, out);
    return result;
}

MemoryResult decompressMemory(const FormatCodec& codec, std::span<const std::uint8_t> file) {
    MemoryResult result;
    // The magic is judged as soon as it is there, as the programs do.
    const bool foreign =
        file.size() >= MAGIC_SIZE && (file[0] != codec.magic[0] || file[1] != codec.magic[1]);
    // A three-byte file with the wrong magic is InvalidFormat, with the right one UnexpectedEnd; a
    // single byte cannot be judged and is UnexpectedEnd.
    if (file.size() < HEADER_SIZE) {
        result.status = foreign ? Status::InvalidFormat : Status::UnexpectedEnd;
        return result;
    }
    const std::int32_t length = readLength(file.data() + MAGIC_SIZE);
    if (foreign || length < 0) {
        result.status = Status::InvalidFormat;
        return result;
    }
    InputSource in = InputSource::memory(file.subspan(HEADER_SIZE));
    OutputSink out = OutputSink::memory(result.bytes);
    result.status = codec.decode(in, out, length);
    return result;
}

}  // namespace vornic::core
