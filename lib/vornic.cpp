// The public C API over the coders: contexts, one-shot calls in memory and streaming through
// caller callbacks. Nothing here throws across the boundary; only the *_create calls allocate.
#include <vornic.h>

#include <cstring>
#include <memory>
#include <new>

#include "common/byte_io.h"
#include "common/container.h"
#include "common/status.h"
#include "format6/codec6.h"
#include "format8/codec8.h"

namespace {

using vornic::core::InputSource;
using vornic::core::OutputSink;
using vornic::core::Status;

bool knownFormat(vornic_format f) {
    return f == VORNIC_FORMAT_6V || f == VORNIC_FORMAT_8V;
}

vornic::core::Magic magicOf(vornic_format f) {
    return f == VORNIC_FORMAT_6V ? vornic::core::Magic{'6', 'V'} : vornic::core::Magic{'8', 'V'};
}

vornic_result resultOf(Status s) {
    switch (s) {
        case Status::Ok:
            return VORNIC_OK;
        case Status::InvalidFormat:
            return VORNIC_INVALID_FORMAT;
        case Status::BadPosition:
            return VORNIC_BAD_POSITION;
        case Status::AuxSpent:
            return VORNIC_DICTIONARY_SPENT;
        case Status::UnexpectedEnd:
            return VORNIC_TRUNCATED;
        case Status::WriteFailed:
            return VORNIC_WRITE_FAILED;
        case Status::DestinationTooSmall:
            return VORNIC_DESTINATION_TOO_SMALL;
    }
    return VORNIC_INVALID_ARGUMENT;
}

// The end of a run, in order of precedence: a failed read looks like the end of the data to the
// coder, so it wins; the sink's own record wins over the coder's view of it.
vornic_result finish(Status coder, const InputSource& in, const OutputSink& out) {
    if (in.failed()) return VORNIC_READ_FAILED;
    if (out.status() != Status::Ok) return resultOf(out.status());
    return resultOf(coder);
}

// The header check shared by every decoding entry. The magic is judged as soon as two bytes are
// there: a foreign file of two to five bytes is an invalid format, not a truncated one.
vornic_result parseHeader(const std::uint8_t* p, std::size_t n, vornic_format* format,
                          std::int32_t* length) {
    vornic_format f{};
    if (n >= vornic::core::MAGIC_SIZE) {
        if (p[1] != 'V' || (p[0] != '6' && p[0] != '8')) return VORNIC_INVALID_FORMAT;
        f = p[0] == '6' ? VORNIC_FORMAT_6V : VORNIC_FORMAT_8V;
    }
    if (n < vornic::core::HEADER_SIZE) return VORNIC_TRUNCATED;
    const std::int32_t len = vornic::core::readLength(p + vornic::core::MAGIC_SIZE);
    if (len < 0) return VORNIC_INVALID_FORMAT;  // the encoder never writes one
    *format = f;
    *length = len;
    return VORNIC_OK;
}

}  // namespace

struct vornic_encoder {
    vornic_format format;
    std::unique_ptr<vornic::core::v6::EncoderContext> v6;
    std::unique_ptr<vornic::core::v8::EncoderContext> v8;

    Status encode(InputSource& in, OutputSink& out) {
        return v6 ? v6->encode(in, out) : v8->encode(in, out);
    }
};

struct vornic_decoder {
    vornic_format format;
    std::unique_ptr<vornic::core::v6::DecoderContext> v6;
    std::unique_ptr<vornic::core::v8::DecoderContext> v8;
    std::uint64_t consumed = 0;  // of the latest successful run, header included

    Status decode(InputSource& in, OutputSink& out, std::int32_t length) {
        return v6 ? v6->decode(in, out, length) : v8->decode(in, out, length);
    }
    std::uint64_t consumedOfInput() const { return v6 ? v6->consumed() : v8->consumed(); }
};

namespace {

// Header then bit stream; `in` delivers exactly n bytes or the run reports the mismatch.
vornic_result compressRun(vornic_encoder* enc, std::uint64_t n, InputSource& in, OutputSink& out) {
    const auto header =
        vornic::core::makeHeader(magicOf(enc->format), static_cast<std::int32_t>(n));
    // The header goes in a write of its own, so a caller's sink can tell it from the data.
    if (out.write(header.data(), header.size()) != Status::Ok) return resultOf(out.status());
    const Status status = enc->encode(in, out);
    const vornic_result r = finish(status, in, out);
    if (r != VORNIC_OK) return r;
    // A source that ends early or goes on would give a file that fails to restore later, so the
    // run fails now.
    const InputSource::Probe probe = in.probeEnd();
    if (probe == InputSource::Probe::Failed) return VORNIC_READ_FAILED;
    if (in.delivered() != n || probe == InputSource::Probe::More) return VORNIC_LENGTH_MISMATCH;
    return VORNIC_OK;
}

vornic_result decompressRun(vornic_decoder* dec, InputSource& in, OutputSink& out) {
    dec->consumed = 0;
    std::uint8_t header[vornic::core::HEADER_SIZE];
    const std::size_t got = in.read(header, sizeof header);
    if (in.failed()) return VORNIC_READ_FAILED;
    vornic_format format{};
    std::int32_t length = 0;
    const vornic_result r = parseHeader(header, got, &format, &length);
    if (r != VORNIC_OK) return r;
    if (format != dec->format) return VORNIC_INVALID_FORMAT;
    const Status status = dec->decode(in, out, length);
    const vornic_result result = finish(status, in, out);
    if (result == VORNIC_OK) dec->consumed = dec->consumedOfInput();  // the header is in `in` too
    return result;
}

template <class T>
void setIf(T* p, T v) {
    if (p != nullptr) *p = v;
}

}  // namespace

extern "C" {

const char* vornic_result_name(vornic_result r) {
    switch (r) {
        case VORNIC_OK:
            return "ok";
        case VORNIC_INVALID_FORMAT:
            return "not in a known compressed format";
        case VORNIC_BAD_POSITION:
            return "corrupt data (bad position)";
        case VORNIC_DICTIONARY_SPENT:
            return "corrupt data (auxiliary dictionary spent)";
        case VORNIC_TRUNCATED:
            return "unexpected end of file";
        case VORNIC_DESTINATION_TOO_SMALL:
            return "destination too small";
        case VORNIC_INPUT_TOO_LARGE:
            return "input too large (2 GiB or more)";
        case VORNIC_READ_FAILED:
            return "read failed";
        case VORNIC_WRITE_FAILED:
            return "write failed";
        case VORNIC_LENGTH_MISMATCH:
            return "input length changed while it was read";
        case VORNIC_OUT_OF_MEMORY:
            return "out of memory";
        case VORNIC_INVALID_ARGUMENT:
            return "invalid argument";
        case VORNIC_RESULT_COUNT:
            break;
    }
    return "unknown result";
}

const char* vornic_version(void) {
    return "1.0.0";
}

size_t vornic_compress_bound(vornic_format format, size_t n) {
    if (!knownFormat(format) || n > VORNIC_MAX_INPUT_SIZE) return 0;
    // Per input byte at most: 6V, a one-byte token of a 5-bit rank, a literal of at most 10 bits
    // amortised (the adaptive code stays within one bit per letter of a static code over 257
    // letters, itself at most 9 bits) and no slot: 15 bits; longer phrases cost less per byte.
    // 8V, a gamma rank of at most 7 bits and the same literal: 17 bits. Plus room for the first
    // use of every letter and the last byte's padding.
    const std::uint64_t bits = format == VORNIC_FORMAT_6V ? 15 : 17;
    const std::uint64_t stream = (bits * n + 7) / 8 + 8256;
    return static_cast<size_t>(vornic::core::HEADER_SIZE + stream);
}

vornic_result vornic_read_header(const void* src, size_t n, vornic_format* format,
                                 uint32_t* length) {
    if (src == nullptr && n > 0) return VORNIC_INVALID_ARGUMENT;
    vornic_format f{};
    std::int32_t len = 0;
    const vornic_result r = parseHeader(static_cast<const std::uint8_t*>(src), n, &f, &len);
    if (r != VORNIC_OK) return r;
    setIf(format, f);
    setIf(length, static_cast<uint32_t>(len));
    return VORNIC_OK;
}

vornic_encoder* vornic_encoder_create(vornic_format format) {
    if (!knownFormat(format)) return nullptr;
    try {
        auto enc = std::make_unique<vornic_encoder>();
        enc->format = format;
        if (format == VORNIC_FORMAT_6V)
            enc->v6 = std::make_unique<vornic::core::v6::EncoderContext>();
        else
            enc->v8 = std::make_unique<vornic::core::v8::EncoderContext>();
        return enc.release();
    } catch (...) {
        return nullptr;
    }
}

void vornic_encoder_free(vornic_encoder* enc) {
    delete enc;
}

vornic_format vornic_encoder_format(const vornic_encoder* enc) {
    return enc != nullptr ? enc->format : vornic_format{};
}

vornic_decoder* vornic_decoder_create(vornic_format format) {
    if (!knownFormat(format)) return nullptr;
    try {
        auto dec = std::make_unique<vornic_decoder>();
        dec->format = format;
        if (format == VORNIC_FORMAT_6V)
            dec->v6 = std::make_unique<vornic::core::v6::DecoderContext>();
        else
            dec->v8 = std::make_unique<vornic::core::v8::DecoderContext>();
        return dec.release();
    } catch (...) {
        return nullptr;
    }
}

void vornic_decoder_free(vornic_decoder* dec) {
    delete dec;
}

vornic_format vornic_decoder_format(const vornic_decoder* dec) {
    return dec != nullptr ? dec->format : vornic_format{};
}

uint64_t vornic_decoder_consumed(const vornic_decoder* dec) {
    return dec != nullptr ? dec->consumed : 0;
}

vornic_result vornic_compress_with(vornic_encoder* enc, const void* src, size_t n, void* dst,
                                   size_t capacity, size_t* written) {
    setIf(written, size_t{0});
    if (enc == nullptr || written == nullptr || (src == nullptr && n > 0) ||
        (dst == nullptr && capacity > 0))
        return VORNIC_INVALID_ARGUMENT;
    if (n > VORNIC_MAX_INPUT_SIZE) return VORNIC_INPUT_TOO_LARGE;
    InputSource in = InputSource::memory({static_cast<const std::uint8_t*>(src), n});
    OutputSink out = OutputSink::buffer(static_cast<std::uint8_t*>(dst), capacity);
    const vornic_result r = compressRun(enc, n, in, out);
    *written = static_cast<size_t>(out.written());
    return r;
}

vornic_result vornic_decompress_with(vornic_decoder* dec, const void* src, size_t n, void* dst,
                                     size_t capacity, size_t* written) {
    setIf(written, size_t{0});
    if (dec == nullptr || written == nullptr || (src == nullptr && n > 0) ||
        (dst == nullptr && capacity > 0))
        return VORNIC_INVALID_ARGUMENT;
    InputSource in = InputSource::memory({static_cast<const std::uint8_t*>(src), n});
    OutputSink out = OutputSink::buffer(static_cast<std::uint8_t*>(dst), capacity);
    const vornic_result r = decompressRun(dec, in, out);
    *written = static_cast<size_t>(out.written());
    return r;
}

vornic_result vornic_compress(vornic_format format, const void* src, size_t n, void* dst,
                              size_t capacity, size_t* written) {
    setIf(written, size_t{0});
    if (!knownFormat(format)) return VORNIC_INVALID_ARGUMENT;
    if (n > VORNIC_MAX_INPUT_SIZE) return VORNIC_INPUT_TOO_LARGE;
    vornic_encoder* enc = vornic_encoder_create(format);
    if (enc == nullptr) return VORNIC_OUT_OF_MEMORY;
    const vornic_result r = vornic_compress_with(enc, src, n, dst, capacity, written);
    vornic_encoder_free(enc);
    return r;
}

vornic_result vornic_decompress(const void* src, size_t n, void* dst, size_t capacity,
                                size_t* written) {
    setIf(written, size_t{0});
    if (written == nullptr || (src == nullptr && n > 0)) return VORNIC_INVALID_ARGUMENT;
    vornic_format format{};
    if (const vornic_result r = vornic_read_header(src, n, &format, nullptr); r != VORNIC_OK)
        return r;
    vornic_decoder* dec = vornic_decoder_create(format);
    if (dec == nullptr) return VORNIC_OUT_OF_MEMORY;
    const vornic_result r = vornic_decompress_with(dec, src, n, dst, capacity, written);
    vornic_decoder_free(dec);
    return r;
}

vornic_result vornic_compress_stream(vornic_encoder* enc, uint64_t length, vornic_read_fn read,
                                     void* read_user, vornic_write_fn write, void* write_user) {
    if (enc == nullptr || read == nullptr || write == nullptr) return VORNIC_INVALID_ARGUMENT;
    if (length > VORNIC_MAX_INPUT_SIZE) return VORNIC_INPUT_TOO_LARGE;
    InputSource in = InputSource::callback(read, read_user, length);
    OutputSink out = OutputSink::callback(write, write_user);
    return compressRun(enc, length, in, out);
}

vornic_result vornic_decompress_stream(vornic_decoder* dec, vornic_read_fn read, void* read_user,
                                       vornic_write_fn write, void* write_user) {
    if (dec == nullptr || read == nullptr || write == nullptr) return VORNIC_INVALID_ARGUMENT;
    InputSource in = InputSource::callback(read, read_user);
    OutputSink out = OutputSink::callback(write, write_user);
    return decompressRun(dec, in, out);
}

}  // extern "C"
