// libvornic for C++: a thin inline layer over the C API in <vornic.h>. No exception is thrown
// by the coding calls; results come back as values.
#pragma once

#include <vornic.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace vornic {

enum class Format { V6 = VORNIC_FORMAT_6V, V8 = VORNIC_FORMAT_8V };

enum class Result {
    Ok = VORNIC_OK,
    InvalidFormat = VORNIC_INVALID_FORMAT,
    BadPosition = VORNIC_BAD_POSITION,
    DictionarySpent = VORNIC_DICTIONARY_SPENT,
    Truncated = VORNIC_TRUNCATED,
    DestinationTooSmall = VORNIC_DESTINATION_TOO_SMALL,
    InputTooLarge = VORNIC_INPUT_TOO_LARGE,
    ReadFailed = VORNIC_READ_FAILED,
    WriteFailed = VORNIC_WRITE_FAILED,
    LengthMismatch = VORNIC_LENGTH_MISMATCH,
    OutOfMemory = VORNIC_OUT_OF_MEMORY,
    InvalidArgument = VORNIC_INVALID_ARGUMENT,
};

inline const char* nameOf(Result r) {
    return vornic_result_name(static_cast<vornic_result>(r));
}

inline std::size_t compressBound(Format f, std::size_t n) {
    return vornic_compress_bound(static_cast<vornic_format>(f), n);
}

struct Header {
    Format format;
    std::uint32_t length;
};

// The header of a compressed file, or why it is none.
inline std::variant<Header, Result> readHeader(std::span<const std::byte> src) {
    vornic_format f{};
    std::uint32_t length = 0;
    const vornic_result r = vornic_read_header(src.data(), src.size(), &f, &length);
    if (r != VORNIC_OK) return static_cast<Result>(r);
    return Header{static_cast<Format>(f), length};
}

// Bytes, or the result that stopped the run.
template <typename T>
class Expected {
  public:
    Expected(T value) : value_(std::move(value)) {}
    Expected(Result r) : result_(r) {}

    explicit operator bool() const { return result_ == Result::Ok; }
    Result result() const { return result_; }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }

  private:
    std::optional<T> value_;
    Result result_ = Result::Ok;
};

using Bytes = std::vector<std::byte>;

// Adaptors that turn callables into the streaming callbacks.
template <typename F>
struct Source {
    F fill;  // std::optional<std::size_t>(std::span<std::byte>): bytes placed, 0 at the end,
             // nullopt on failure
    static int call(void* user, void* buf, std::size_t n, std::size_t* got) {
        // No exception may cross the C library.
        try {
            auto* self = static_cast<Source*>(user);
            std::optional<std::size_t> k =
                self->fill(std::span<std::byte>(static_cast<std::byte*>(buf), n));
            if (!k) return 1;
            *got = *k;
            return 0;
        } catch (...) {
            return 1;
        }
    }
};
template <typename F>
Source(F) -> Source<F>;

template <typename F>
struct Sink {
    F take;  // bool(std::span<const std::byte>): true when all bytes were taken
    static int call(void* user, const void* buf, std::size_t n) {
        try {
            auto* self = static_cast<Sink*>(user);
            const auto* p = static_cast<const std::byte*>(buf);
            return self->take(std::span<const std::byte>(p, n)) ? 0 : 1;
        } catch (...) {
            return 1;
        }
    }
};
template <typename F>
Sink(F) -> Sink<F>;

// An encoder context: the model memory of one format, reused by every run.
class Encoder {
  public:
    explicit Encoder(Format f) : ctx_(vornic_encoder_create(static_cast<vornic_format>(f))) {}

    explicit operator bool() const { return ctx_ != nullptr; }
    Format format() const { return static_cast<Format>(vornic_encoder_format(ctx_.get())); }

    Result compress(std::span<const std::byte> src, std::span<std::byte> dst,
                    std::size_t& written) {
        return static_cast<Result>(vornic_compress_with(ctx_.get(), src.data(), src.size(),
                                                        dst.data(), dst.size(), &written));
    }
    Expected<Bytes> compress(std::span<const std::byte> src) {
        if (!ctx_) return Result::OutOfMemory;
        Bytes out(vornic_compress_bound(vornic_encoder_format(ctx_.get()), src.size()));
        if (out.empty()) return Result::InputTooLarge;
        std::size_t written = 0;
        const Result r = compress(src, out, written);
        if (r != Result::Ok) return r;
        out.resize(written);
        return out;
    }
    template <typename R, typename W>
    Result compress(std::uint64_t length, Source<R>& source, Sink<W>& sink) {
        return static_cast<Result>(vornic_compress_stream(ctx_.get(), length, &Source<R>::call,
                                                          &source, &Sink<W>::call, &sink));
    }

    vornic_encoder* get() { return ctx_.get(); }

  private:
    struct Free {
        void operator()(vornic_encoder* e) const { vornic_encoder_free(e); }
    };
    std::unique_ptr<vornic_encoder, Free> ctx_;
};

// A decoder context: the model memory of one format, reused by every run.
class Decoder {
  public:
    explicit Decoder(Format f) : ctx_(vornic_decoder_create(static_cast<vornic_format>(f))) {}

    explicit operator bool() const { return ctx_ != nullptr; }
    Format format() const { return static_cast<Format>(vornic_decoder_format(ctx_.get())); }

    Result decompress(std::span<const std::byte> src, std::span<std::byte> dst,
                      std::size_t& written) {
        return static_cast<Result>(vornic_decompress_with(ctx_.get(), src.data(), src.size(),
                                                          dst.data(), dst.size(), &written));
    }
    // Grows the result as the data proves it, never by the header's word alone.
    Expected<Bytes> decompress(std::span<const std::byte> src) {
        if (!ctx_) return Result::OutOfMemory;
        struct Memory {
            std::span<const std::byte> rest;
        } in{src};
        Bytes out;
        auto source = Source{[&in](std::span<std::byte> buf) -> std::optional<std::size_t> {
            const std::size_t k = std::min(buf.size(), in.rest.size());
            std::copy_n(in.rest.begin(), k, buf.begin());
            in.rest = in.rest.subspan(k);
            return k;
        }};
        auto sink = Sink{[&out](std::span<const std::byte> b) {
            out.insert(out.end(), b.begin(), b.end());
            return true;
        }};
        const Result r = decompress(source, sink);
        if (r != Result::Ok) return r;
        return out;
    }
    template <typename R, typename W>
    Result decompress(Source<R>& source, Sink<W>& sink) {
        return static_cast<Result>(
            vornic_decompress_stream(ctx_.get(), &Source<R>::call, &source, &Sink<W>::call, &sink));
    }

    // Compressed bytes, header included, the latest successful run took (see vornic.h).
    std::uint64_t consumed() const { return vornic_decoder_consumed(ctx_.get()); }

    vornic_decoder* get() { return ctx_.get(); }

  private:
    struct Free {
        void operator()(vornic_decoder* d) const { vornic_decoder_free(d); }
    };
    std::unique_ptr<vornic_decoder, Free> ctx_;
};

inline Expected<Bytes> compress(Format f, std::span<const std::byte> src) {
    Encoder enc(f);
    return enc.compress(src);
}

// The format is taken from the magic.
inline Expected<Bytes> decompress(std::span<const std::byte> src) {
    const auto header = readHeader(src);
    if (const Result* r = std::get_if<Result>(&header)) return *r;
    Decoder dec(std::get<Header>(header).format);
    return dec.decompress(src);
}

}  // namespace vornic
