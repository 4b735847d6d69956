/*
 * Judges the container header and runs whole files through a coder in memory. Compression puts the
 * header in front of the bit stream. Decompression has the header judged first, then hands the
 * decoder only the bytes behind it and the length it gave. Each run makes its own coder from the
 * row's factory.
 */
#include "lib/format_table.h"

#include <cassert>

namespace vornic::core {

vornic_result readHeader(std::span<const std::uint8_t> bytes, vornic_format accepted,
                         const FormatRow*& row, std::int32_t& length) {
    // The magic is judged as soon as it is there: a foreign file of two to five bytes is an
    // invalid format, not a truncated one.
    const FormatRow* found = nullptr;
    if (bytes.size() >= MAGIC_SIZE) {
        for (const FormatRow& r : FORMATS) {
            if (bytes[0] == r.magic[0] && bytes[1] == r.magic[1]) found = &r;
        }
        if (found == nullptr) return VORNIC_INVALID_FORMAT;
        if (accepted != VORNIC_FORMAT_ANY && found->format != accepted)
            return VORNIC_INVALID_FORMAT;
    }
    // Fewer than two bytes skip the magic check and end here, so found is set past this line. The
    // bytes 6, V and one more are truncated; 6, X were refused above.
    if (bytes.size() < HEADER_SIZE) return VORNIC_TRUNCATED;
    const std::int32_t n = readLength(bytes.data() + MAGIC_SIZE);
    if (n < 0) return VORNIC_INVALID_FORMAT;  // the encoder never writes one
    row = found;
    length = n;
    return VORNIC_OK;
}

MemoryResult compressMemory(const FormatRow& format, std::span<const std::uint8_t> input) {
    assert(input.size() <= MAX_INPUT_SIZE);
    MemoryResult result;
    const auto header = makeHeader(format.magic, static_cast<std::int32_t>(input.size()));
    result.bytes.assign(header.begin(), header.end());
    InputSource in = InputSource::memory(input);
    OutputSink out = OutputSink::memory(result.bytes);
    result.status = format.makeEncoder()->encode(in, out);
    return result;
}

MemoryResult decompressMemory(const FormatRow& format, std::span<const std::uint8_t> file) {
    MemoryResult result;
    const FormatRow* row = nullptr;
    std::int32_t length = 0;
    // Passing the row's own format refuses another format's magic, so row needs no look
    // afterwards.
    switch (readHeader(file, format.format, row, length)) {
        case VORNIC_OK:
            break;
        case VORNIC_TRUNCATED:
            result.status = Status::UnexpectedEnd;
            return result;
        default:
            result.status = Status::InvalidFormat;
            return result;
    }
    // An accepted header proves at least HEADER_SIZE bytes, which subspan requires; a file of just
    // the header gives an empty stream.
    InputSource in = InputSource::memory(file.subspan(HEADER_SIZE));
    OutputSink out = OutputSink::memory(result.bytes);
    result.status = format.makeDecoder()->decode(in, out, length);
    return result;
}

}  // namespace vornic::core
