// The public C API over the coders: contexts, one-shot calls in memory, streaming through
// caller callbacks, and incremental calls on caller buffers. Nothing here throws across the
// boundary; only the *_create calls allocate (the one-shot calls through them).
#include <vornic.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "common/byte_io.h"
#include "common/container.h"
#include "common/status.h"
#include "lib/format_table.h"

namespace {

using vornic::core::Advance;
using vornic::core::CallBuffers;
using vornic::core::FORMAT_COUNT;
using vornic::core::FormatRow;
using vornic::core::FORMATS;
using vornic::core::InputSource;
using vornic::core::OutputSink;
using vornic::core::RunDecoder;
using vornic::core::RunEncoder;
using vornic::core::Status;

// A coder's status as a result. The coders' InvalidFormat is a token no encoder writes: the
// one "not this format" judgement, on the header, is made here before a coder runs.
vornic_result resultOf(Status s) {
    switch (s) {
        case Status::Ok:
            return VORNIC_OK;
        case Status::InvalidFormat:
            return VORNIC_BAD_TOKEN;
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
    assert(false && "a status without a result");
    return VORNIC_INVALID_ARGUMENT;
}

// The end of a run, in order of precedence: a failed read looks like the end of the data to the
// coder, so it wins; the sink's own record wins over the coder's view of it.
vornic_result finish(Status coder, const InputSource& in, const OutputSink& out) {
    if (in.failed()) return VORNIC_READ_FAILED;
    if (out.status() != Status::Ok) return resultOf(out.status());
    return resultOf(coder);
}

std::size_t indexOf(const FormatRow& row) {
    return static_cast<std::size_t>(&row - FORMATS);
}

}  // namespace

namespace {

// A context's incremental file: none begun (or abandoned by another call), going on, or ended
// with `result`.
struct IncrementalFile {
    enum class State : std::uint8_t { None, Going, Ended };
    State state = State::None;
    vornic_result result = VORNIC_OK;

    vornic_result end(vornic_result r) {
        state = State::Ended;
        result = r;
        return r;
    }
};

}  // namespace

struct vornic_encoder {
    const FormatRow* row;
    std::unique_ptr<RunEncoder> coder;
    IncrementalFile file;
};

struct vornic_decoder {
    vornic_format format;  // as created: one format, or VORNIC_FORMAT_ANY
    // Indexed as FORMATS: the created format's coder, or every one for VORNIC_FORMAT_ANY.
    std::unique_ptr<RunDecoder> coders[FORMAT_COUNT];
    std::uint64_t consumed = 0;  // of the latest successful run, header included

    // The incremental file: its header as far as it came, then the coder of its format.
    IncrementalFile file;
    std::uint8_t header[vornic::core::HEADER_SIZE] = {};
    std::size_t headerBytes = 0;
    bool inputEnded = false;
    vornic_result headerResult = VORNIC_PENDING;
    const FormatRow* fileRow = nullptr;
    std::uint32_t fileLength = 0;
};

namespace {

// The caller's sink for streaming compression, closed once a read has failed. The coder takes
// a failed read for the end of the data and would end the stream there, with bytes that the
// file of the whole input does not have; closed, the sink holds the first part of that file, as
// after a failed write.
struct ClosedAfterFailedRead {
    vornic_write_fn write;
    void* user;
    const InputSource* in;
    static int call(void* self, const void* buf, std::size_t n) {
        const auto& s = *static_cast<const ClosedAfterFailedRead*>(self);
        return s.in->failed() ? 1 : s.write(s.user, buf, n);
    }
};

// Header then bit stream; `in` delivers exactly n bytes or the run reports the mismatch.
vornic_result compressRun(vornic_encoder* enc, std::uint64_t n, InputSource& in, OutputSink& out) {
    assert(n <= VORNIC_MAX_INPUT_SIZE);
    enc->file = {};  // the run rebuilds the coder in the memory the incremental file used
    const auto header = vornic::core::makeHeader(enc->row->magic, static_cast<std::int32_t>(n));
    // The header goes in a write of its own, so a caller's sink can tell it from the data.
    if (out.write(header.data(), header.size()) != Status::Ok) return resultOf(out.status());
    const Status status = enc->coder->encode(in, out);
    const vornic_result r = finish(status, in, out);
    if (r != VORNIC_OK) return r;
    // A source that ends early or goes on would give a file that fails to restore later, so the
    // run fails now.
    const InputSource::Probe probe = in.probeEnd();
    if (probe == InputSource::Probe::Failed) return VORNIC_READ_FAILED;
    if (in.delivered() != n || probe == InputSource::Probe::More) return VORNIC_LENGTH_MISMATCH;
    return VORNIC_OK;
}

// The header is read from `in` as exactly HEADER_SIZE bytes, so the coder's blocks start where
// the stream does, however the source delivers.
vornic_result decompressRun(vornic_decoder* dec, InputSource& in, OutputSink& out) {
    dec->consumed = 0;
    dec->file = {};  // as in compressRun
    std::uint8_t header[vornic::core::HEADER_SIZE];
    const std::size_t got = in.read(header, sizeof header);
    if (in.failed()) return VORNIC_READ_FAILED;
    const FormatRow* row = nullptr;
    std::int32_t length = 0;
    const vornic_result r = vornic::core::readHeader({header, got}, dec->format, row, length);
    if (r != VORNIC_OK) return r;
    // readHeader accepted only the context's format, or any for a context that holds all.
    assert(dec->coders[indexOf(*row)] != nullptr);
    RunDecoder& coder = *dec->coders[indexOf(*row)];
    const Status status = coder.decode(in, out, length);
    const vornic_result result = finish(status, in, out);
    if (result == VORNIC_OK) dec->consumed = coder.consumed();  // the header is in `in` too
    return result;
}

template <class T>
void setIf(T* p, T v) {
    if (p != nullptr) *p = v;
}

bool validBuffers(const vornic_out_buffer* out, const vornic_in_buffer* in) {
    return out != nullptr && in != nullptr && in->pos <= in->size && out->pos <= out->size &&
           (in->src != nullptr || in->size == 0) && (out->dst != nullptr || out->size == 0);
}

CallBuffers callBuffers(const vornic_out_buffer& out, const vornic_in_buffer& in) {
    return {static_cast<const std::uint8_t*>(in.src), in.size,  in.pos,
            static_cast<std::uint8_t*>(out.dst),      out.size, out.pos};
}

void setPositions(const CallBuffers& b, vornic_out_buffer& out, vornic_in_buffer& in) {
    in.pos = b.inPos;
    out.pos = b.outPos;
}

// Takes header bytes until the header is whole or judged; VORNIC_PENDING while neither.
vornic_result takeHeader(vornic_decoder* dec, vornic_in_buffer& in) {
    const std::size_t k = std::min(vornic::core::HEADER_SIZE - dec->headerBytes, in.size - in.pos);
    if (k > 0)
        std::memcpy(dec->header + dec->headerBytes, static_cast<const char*>(in.src) + in.pos, k);
    dec->headerBytes += k;
    in.pos += k;
    std::int32_t length = 0;
    const vornic_result r = vornic::core::readHeader({dec->header, dec->headerBytes}, dec->format,
                                                     dec->fileRow, length);
    if (r == VORNIC_TRUNCATED && !dec->inputEnded) return VORNIC_PENDING;
    if (r == VORNIC_OK) dec->fileLength = static_cast<std::uint32_t>(length);
    return r;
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
            return "source length differs from the length given";
        case VORNIC_OUT_OF_MEMORY:
            return "out of memory";
        case VORNIC_INVALID_ARGUMENT:
            return "invalid argument";
        case VORNIC_BAD_TOKEN:
            return "corrupt data (bad token)";
        case VORNIC_PENDING:
            return "more input or output room needed";
        case VORNIC_RESULT_COUNT:
            break;
    }
    return "unknown result";
}

const char* vornic_version(void) {
    return VORNIC_VERSION_STRING;
}

unsigned vornic_version_number(void) {
    return VORNIC_VERSION_NUMBER;
}

size_t vornic_format_count(void) {
    return FORMAT_COUNT;
}

vornic_format vornic_format_at(size_t index) {
    return index < FORMAT_COUNT ? FORMATS[index].format : vornic_format{};
}

const char* vornic_format_name(vornic_format format) {
    const FormatRow* row = vornic::core::findFormat(format);
    return row != nullptr ? row->name : nullptr;
}

const char* vornic_format_suffix(vornic_format format) {
    const FormatRow* row = vornic::core::findFormat(format);
    return row != nullptr ? row->suffix : nullptr;
}

vornic_format vornic_format_from_name(const char* name) {
    if (name == nullptr) return vornic_format{};
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (const FormatRow& row : FORMATS) {
        // The name in either case, or without its final letter: "6V", "6v", "6".
        std::size_t i = 0;
        while (row.name[i] != '\0' && upper(name[i]) == row.name[i])
            ++i;
        const bool whole = row.name[i] == '\0' && name[i] == '\0';
        const bool short_ = name[i] == '\0' && i > 0 && row.name[i + 1] == '\0';
        if (whole || short_) return row.format;
    }
    return vornic_format{};
}

size_t vornic_compress_bound(vornic_format format, size_t n) {
    if (n > VORNIC_MAX_INPUT_SIZE) return 0;
    std::uint64_t largest = 0;
    for (const FormatRow& row : FORMATS) {
        if (format != row.format && format != VORNIC_FORMAT_ANY) continue;
        const std::uint64_t stream = (row.bound.bitsPerByte * n + 7) / 8 + row.bound.extraBytes;
        largest = std::max<std::uint64_t>(largest, vornic::core::HEADER_SIZE + stream);
    }
    // With a 32-bit size_t the bound of an input near the limit does not fit: 0, not a wrapped
    // value that a caller would take for a buffer size.
    if constexpr (sizeof(size_t) < sizeof(std::uint64_t)) {
        if (largest > std::numeric_limits<size_t>::max()) return 0;
    }
    return static_cast<size_t>(largest);
}

vornic_result vornic_read_header(const void* src, size_t n, vornic_format* format,
                                 uint32_t* length) {
    if (src == nullptr && n > 0) return VORNIC_INVALID_ARGUMENT;
    const FormatRow* row = nullptr;
    std::int32_t len = 0;
    const vornic_result r = vornic::core::readHeader({static_cast<const std::uint8_t*>(src), n},
                                                     VORNIC_FORMAT_ANY, row, len);
    if (r != VORNIC_OK) return r;
    setIf(format, row->format);
    setIf(length, static_cast<uint32_t>(len));
    return VORNIC_OK;
}

vornic_encoder* vornic_encoder_create(vornic_format format) {
    const FormatRow* row = vornic::core::findFormat(format);
    if (row == nullptr) return nullptr;
    try {
        auto enc = std::make_unique<vornic_encoder>();
        enc->row = row;
        enc->coder = row->makeEncoder();
        return enc.release();
    } catch (...) {
        return nullptr;
    }
}

void vornic_encoder_free(vornic_encoder* enc) {
    delete enc;
}

vornic_format vornic_encoder_format(const vornic_encoder* enc) {
    return enc != nullptr ? enc->row->format : vornic_format{};
}

vornic_result vornic_encoder_set_threads(vornic_encoder* enc, int n) {
    if (enc == nullptr || n < 1 || n > 2) return VORNIC_INVALID_ARGUMENT;
    try {
        enc->coder->setStages(n);
    } catch (const std::bad_alloc&) {
        return VORNIC_OUT_OF_MEMORY;
    }
    return VORNIC_OK;
}

vornic_decoder* vornic_decoder_create(vornic_format format) {
    if (format != VORNIC_FORMAT_ANY && vornic::core::findFormat(format) == nullptr) return nullptr;
    try {
        auto dec = std::make_unique<vornic_decoder>();
        dec->format = format;
        for (std::size_t i = 0; i < FORMAT_COUNT; ++i) {
            if (format == VORNIC_FORMAT_ANY || format == FORMATS[i].format)
                dec->coders[i] = FORMATS[i].makeDecoder();
        }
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

size_t vornic_encoder_memory(vornic_format format) {
    const FormatRow* row = vornic::core::findFormat(format);
    return row != nullptr ? sizeof(vornic_encoder) + row->encoderMemory() : 0;
}

size_t vornic_decoder_memory(vornic_format format) {
    std::size_t models = 0;
    for (const FormatRow& row : FORMATS) {
        if (format == VORNIC_FORMAT_ANY || format == row.format) models += row.decoderMemory();
    }
    return models != 0 ? sizeof(vornic_decoder) + models : 0;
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
    if (vornic::core::findFormat(format) == nullptr) return VORNIC_INVALID_ARGUMENT;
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
    // A context of the file's own format: an any-format one would take every model.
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
    ClosedAfterFailedRead sink{write, write_user, &in};
    OutputSink out = OutputSink::callback(&ClosedAfterFailedRead::call, &sink);
    return compressRun(enc, length, in, out);
}

vornic_result vornic_decompress_stream(vornic_decoder* dec, vornic_read_fn read, void* read_user,
                                       vornic_write_fn write, void* write_user) {
    if (dec == nullptr || read == nullptr || write == nullptr) return VORNIC_INVALID_ARGUMENT;
    InputSource in = InputSource::callback(read, read_user);
    OutputSink out = OutputSink::callback(write, write_user);
    return decompressRun(dec, in, out);
}

vornic_result vornic_decompress_begin(vornic_decoder* dec) {
    if (dec == nullptr) return VORNIC_INVALID_ARGUMENT;
    dec->consumed = 0;
    dec->file = {};
    dec->file.state = IncrementalFile::State::Going;
    dec->headerBytes = 0;
    dec->inputEnded = false;
    dec->headerResult = VORNIC_PENDING;
    dec->fileRow = nullptr;
    dec->fileLength = 0;
    return VORNIC_OK;
}

vornic_result vornic_compress_begin(vornic_encoder* enc, uint64_t length) {
    if (enc == nullptr) return VORNIC_INVALID_ARGUMENT;
    enc->file = {};
    if (length > VORNIC_MAX_INPUT_SIZE) return VORNIC_INPUT_TOO_LARGE;
    const auto header =
        vornic::core::makeHeader(enc->row->magic, static_cast<std::int32_t>(length));
    enc->coder->begin(length, header);
    enc->file.state = IncrementalFile::State::Going;
    return VORNIC_OK;
}

vornic_result vornic_decompress_next(vornic_decoder* dec, vornic_out_buffer* out,
                                     vornic_in_buffer* in, int input_ended) {
    if (dec == nullptr || !validBuffers(out, in)) return VORNIC_INVALID_ARGUMENT;
    IncrementalFile& file = dec->file;
    if (file.state == IncrementalFile::State::None) return VORNIC_INVALID_ARGUMENT;
    if (file.state == IncrementalFile::State::Ended) return file.result;
    if (input_ended != 0) dec->inputEnded = true;
    if (dec->headerResult == VORNIC_PENDING) {
        dec->headerResult = takeHeader(dec, *in);
        if (dec->headerResult == VORNIC_PENDING) return VORNIC_PENDING;
        if (dec->headerResult != VORNIC_OK) return file.end(dec->headerResult);
        // readHeader accepted only the context's format, or any for a context that holds all.
        assert(dec->coders[indexOf(*dec->fileRow)] != nullptr);
        dec->coders[indexOf(*dec->fileRow)]->begin(static_cast<std::int32_t>(dec->fileLength));
    }
    RunDecoder& coder = *dec->coders[indexOf(*dec->fileRow)];
    CallBuffers b = callBuffers(*out, *in);
    const Advance a = coder.next(b, dec->inputEnded);
    setPositions(b, *out, *in);
    if (a.pending) return VORNIC_PENDING;
    const vornic_result r = resultOf(a.status);
    if (r == VORNIC_OK) dec->consumed = vornic::core::HEADER_SIZE + coder.nextConsumed();
    return file.end(r);
}

vornic_result vornic_compress_next(vornic_encoder* enc, vornic_out_buffer* out,
                                   vornic_in_buffer* in) {
    if (enc == nullptr || !validBuffers(out, in)) return VORNIC_INVALID_ARGUMENT;
    IncrementalFile& file = enc->file;
    if (file.state == IncrementalFile::State::None) return VORNIC_INVALID_ARGUMENT;
    if (file.state == IncrementalFile::State::Ended) return file.result;
    if (in->size - in->pos > enc->coder->remaining()) return file.end(VORNIC_LENGTH_MISMATCH);
    CallBuffers b = callBuffers(*out, *in);
    const Advance a = enc->coder->next(b);
    setPositions(b, *out, *in);
    if (a.pending) return VORNIC_PENDING;
    return file.end(resultOf(a.status));
}

vornic_result vornic_decoder_header(const vornic_decoder* dec, vornic_format* format,
                                    uint32_t* length) {
    if (dec == nullptr || dec->file.state == IncrementalFile::State::None)
        return VORNIC_INVALID_ARGUMENT;
    if (dec->headerResult != VORNIC_OK) return dec->headerResult;
    setIf(format, dec->fileRow->format);
    setIf(length, dec->fileLength);
    return VORNIC_OK;
}

}  // extern "C"
