// libvornic for C++: a thin inline layer over the C API in <vornic.h>, in namespace vornic.
//
// Results come back as values: a call that makes something returns Expected<T>, one that only
// succeeds or fails returns Result. Every function is noexcept except these two, which say so:
// - Expected<T>::value() throws vornic::Error when the Expected holds a failure (operator* and
//   operator-> instead require a value, checked by assert);
// - the streaming calls with a Source and a Sink pass on an exception that the caller's own
//   callable threw (and are noexcept when both callables are).
// A library failure is never an exception: running out of memory is Result::OutOfMemory.
#pragma once

#if defined(_MSVC_LANG)
#define VORNIC_CPLUSPLUS_ _MSVC_LANG
#else
#define VORNIC_CPLUSPLUS_ __cplusplus
#endif
#if VORNIC_CPLUSPLUS_ < 202002L
#error \
    "<vornic/vornic.hpp> needs C++20 (std::span, concepts): compile with -std=c++20, or include <vornic.h>, which is plain C"
#endif
#undef VORNIC_CPLUSPLUS_

#include <vornic.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace vornic {

// Any is no format of a file: a Decoder made for it restores files of every format.
enum class Format { V6 = VORNIC_FORMAT_6V, V8 = VORNIC_FORMAT_8V, Any = VORNIC_FORMAT_ANY };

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
    BadToken = VORNIC_BAD_TOKEN,
    Pending = VORNIC_PENDING,
};

inline const char* nameOf(Result r) noexcept {
    return vornic_result_name(static_cast<vornic_result>(r));
}

// "6V", "8V"; nullptr for a value that is no format (Format::Any included).
inline const char* nameOf(Format f) noexcept {
    return vornic_format_name(static_cast<vornic_format>(f));
}
// ".6v", ".8v"; nullptr for a value that is no format.
inline const char* suffixOf(Format f) noexcept {
    return vornic_format_suffix(static_cast<vornic_format>(f));
}
// "6V", "6v", "6" and so on; nothing for any other text.
inline std::optional<Format> formatFromName(const char* name) noexcept {
    const vornic_format f = vornic_format_from_name(name);
    if (f == vornic_format{}) return std::nullopt;
    return static_cast<Format>(f);
}

// The formats the library codes, in its order: for (vornic::Format f : vornic::formats()).
class FormatList {
  public:
    class iterator {
      public:
        using value_type = Format;
        using difference_type = std::ptrdiff_t;

        iterator() noexcept = default;
        explicit iterator(std::size_t index) noexcept : index_(index) {}
        Format operator*() const noexcept { return static_cast<Format>(vornic_format_at(index_)); }
        iterator& operator++() noexcept {
            ++index_;
            return *this;
        }
        iterator operator++(int) noexcept {
            iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const iterator&) const noexcept = default;

      private:
        std::size_t index_ = 0;
    };

    iterator begin() const noexcept { return iterator(0); }
    iterator end() const noexcept { return iterator(vornic_format_count()); }
    std::size_t size() const noexcept { return vornic_format_count(); }
};

inline FormatList formats() noexcept {
    return {};
}

inline std::size_t compressBound(Format f, std::size_t n) noexcept {
    return vornic_compress_bound(static_cast<vornic_format>(f), n);
}
inline std::size_t encoderMemory(Format f) noexcept {
    return vornic_encoder_memory(static_cast<vornic_format>(f));
}
inline std::size_t decoderMemory(Format f) noexcept {
    return vornic_decoder_memory(static_cast<vornic_format>(f));
}

// The version of the library running; VORNIC_VERSION_STRING is the one compiled against.
inline const char* version() noexcept {
    return vornic_version();
}
inline unsigned versionNumber() noexcept {
    return vornic_version_number();
}

// What Expected<T>::value() throws when there is no value.
class Error : public std::exception {
  public:
    explicit Error(Result r) noexcept : result_(r) {}
    Result result() const noexcept { return result_; }
    const char* what() const noexcept override { return nameOf(result_); }

  private:
    Result result_;
};

// A value, or the result that stopped the call.
template <typename T>
class Expected {
  public:
    Expected(T value) noexcept(std::is_nothrow_move_constructible_v<T>)
        : value_(std::move(value)) {}
    // A failure: r is not Result::Ok.
    Expected(Result r) noexcept : result_(r) { assert(r != Result::Ok); }

    bool ok() const noexcept { return result_ == Result::Ok; }
    explicit operator bool() const noexcept { return ok(); }
    Result result() const noexcept { return result_; }

    // Throws Error when there is no value.
    T& value() & {
        check();
        return *value_;
    }
    const T& value() const& {
        check();
        return *value_;
    }
    T&& value() && {
        check();
        return std::move(*value_);
    }

    // Require a value.
    T& operator*() & noexcept {
        assert(ok());
        return *value_;
    }
    const T& operator*() const& noexcept {
        assert(ok());
        return *value_;
    }
    T&& operator*() && noexcept {
        assert(ok());
        return std::move(*value_);
    }
    T* operator->() noexcept {
        assert(ok());
        return &*value_;
    }
    const T* operator->() const noexcept {
        assert(ok());
        return &*value_;
    }

  private:
    void check() const {
        if (!ok()) throw Error(result_);
    }

    std::optional<T> value_;
    Result result_ = Result::Ok;
};

struct Header {
    Format format;
    std::uint32_t length;
};

// The header of a compressed file, or why it is none.
inline Expected<Header> readHeader(std::span<const std::byte> src) noexcept {
    vornic_format f{};
    std::uint32_t length = 0;
    const vornic_result r = vornic_read_header(src.data(), src.size(), &f, &length);
    if (r != VORNIC_OK) return static_cast<Result>(r);
    return Header{static_cast<Format>(f), length};
}

using Bytes = std::vector<std::byte>;

// Adaptors that turn callables into the streaming callbacks. An exception the callable throws is
// kept and thrown again once the library call has returned; the run ends as a failed read or
// write. Both may be passed as temporaries.
template <typename F>
class Source {
  public:
    // fill: std::optional<std::size_t>(std::span<std::byte> buf), the bytes placed at the start
    // of buf, 0 at the end of the input, nullopt for a failure.
    explicit Source(F fill) noexcept(std::is_nothrow_move_constructible_v<F>)
        : fill_(std::move(fill)) {}

    static constexpr bool NOTHROW = std::is_nothrow_invocable_v<F&, std::span<std::byte>>;

    static int call(void* user, void* buf, std::size_t n, std::size_t* got) noexcept {
        auto* self = static_cast<Source*>(user);
        try {
            const std::optional<std::size_t> k =
                self->fill_(std::span<std::byte>(static_cast<std::byte*>(buf), n));
            if (!k) return 1;
            *got = *k;
            return 0;
        } catch (...) {
            self->error_ = std::current_exception();
            return 1;
        }
    }
    void rethrow() {
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

  private:
    F fill_;
    std::exception_ptr error_;
};
template <typename F>
Source(F) -> Source<F>;

template <typename F>
class Sink {
  public:
    // take: bool(std::span<const std::byte> block), true when all of it was taken.
    explicit Sink(F take) noexcept(std::is_nothrow_move_constructible_v<F>)
        : take_(std::move(take)) {}

    static constexpr bool NOTHROW = std::is_nothrow_invocable_v<F&, std::span<const std::byte>>;

    static int call(void* user, const void* buf, std::size_t n) noexcept {
        auto* self = static_cast<Sink*>(user);
        try {
            const auto* p = static_cast<const std::byte*>(buf);
            return self->take_(std::span<const std::byte>(p, n)) ? 0 : 1;
        } catch (...) {
            self->error_ = std::current_exception();
            return 1;
        }
    }
    void rethrow() {
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

  private:
    F take_;
    std::exception_ptr error_;
};
template <typename F>
Sink(F) -> Sink<F>;

namespace detail {

template <typename T>
inline constexpr bool IS_SOURCE = false;
template <typename F>
inline constexpr bool IS_SOURCE<Source<F>> = true;
template <typename T>
inline constexpr bool IS_SINK = false;
template <typename F>
inline constexpr bool IS_SINK<Sink<F>> = true;

// A Source or a Sink, as an lvalue or a temporary, but not const: it keeps an exception.
template <typename T>
concept SourceArg = IS_SOURCE<std::remove_reference_t<T>>;
template <typename T>
concept SinkArg = IS_SINK<std::remove_reference_t<T>>;

template <typename S, typename K>
inline constexpr bool NOTHROW_STREAM =
    std::remove_reference_t<S>::NOTHROW&& std::remove_reference_t<K>::NOTHROW;

// The source's exception first: a failed read ends the run before anything else.
template <typename S, typename K>
void rethrow(S& source, K& sink) {
    source.rethrow();
    sink.rethrow();
}

// Callbacks over memory for the one-shot calls: a source over a span, and a sink that grows a
// vector, at most to `limit` bytes of capacity, and reports a failed allocation.
struct SpanSource {
    std::span<const std::byte> rest;

    static int call(void* user, void* buf, std::size_t n, std::size_t* got) noexcept {
        auto& self = *static_cast<SpanSource*>(user);
        const std::size_t k = std::min(n, self.rest.size());
        if (k > 0) std::memcpy(buf, self.rest.data(), k);
        self.rest = self.rest.subspan(k);
        *got = k;
        return 0;
    }
};

struct GrowingSink {
    Bytes bytes;
    std::size_t limit = SIZE_MAX;
    bool outOfMemory = false;

    static int call(void* user, const void* buf, std::size_t n) noexcept {
        auto& self = *static_cast<GrowingSink*>(user);
        try {
            const std::size_t need = self.bytes.size() + n;
            if (need > self.bytes.capacity())
                self.bytes.reserve(std::max(need, std::min(2 * self.bytes.capacity(), self.limit)));
            const auto* p = static_cast<const std::byte*>(buf);
            self.bytes.insert(self.bytes.end(), p, p + n);
            return 0;
        } catch (const std::bad_alloc&) {
            self.outOfMemory = true;
            return 1;
        }
    }

    Expected<Bytes> finish(vornic_result r) noexcept {
        if (outOfMemory) return Result::OutOfMemory;
        if (r != VORNIC_OK) return static_cast<Result>(r);
        return std::move(bytes);
    }
};

}  // namespace detail

// An encoder context: the model memory of one format, reused by every run. One that holds no
// context, because its memory could not be had or it was moved from, is false: each of its
// coding calls returns Result::OutOfMemory, and format() still names the format it was made for.
class Encoder {
  public:
    explicit Encoder(Format f) noexcept
        : format_(f), ctx_(vornic_encoder_create(static_cast<vornic_format>(f))) {}

    explicit operator bool() const noexcept { return ctx_ != nullptr; }
    Format format() const noexcept { return format_; }

    // 1 (the default) or 2 threads for this context's compress calls (see
    // vornic_encoder_set_threads): with 2, a stream's sink may be called on the second thread,
    // and an exception it throws comes out of compress on the calling one.
    Result setThreads(int n) noexcept {
        if (!ctx_) return Result::OutOfMemory;
        return static_cast<Result>(vornic_encoder_set_threads(ctx_.get(), n));
    }

    Result compress(std::span<const std::byte> src, std::span<std::byte> dst,
                    std::size_t& written) noexcept {
        written = 0;
        if (!ctx_) return Result::OutOfMemory;
        return static_cast<Result>(vornic_compress_with(ctx_.get(), src.data(), src.size(),
                                                        dst.data(), dst.size(), &written));
    }
    // The whole file in a vector of its own size: the output grows as it is made, and no buffer
    // of the compress bound is taken.
    Expected<Bytes> compress(std::span<const std::byte> src) noexcept {
        if (!ctx_) return Result::OutOfMemory;
        if (src.size() > VORNIC_MAX_INPUT_SIZE) return Result::InputTooLarge;
        detail::SpanSource in{src};
        detail::GrowingSink out;
        const vornic_result r =
            vornic_compress_stream(ctx_.get(), src.size(), &detail::SpanSource::call, &in,
                                   &detail::GrowingSink::call, &out);
        Expected<Bytes> result = out.finish(r);
        if (result) result->shrink_to_fit();  // standard libraries keep the block when it fails
        return result;
    }
    // Exactly `length` bytes from source to sink (see vornic_compress_stream).
    template <detail::SourceArg S, detail::SinkArg K>
    Result compress(std::uint64_t length, S&& source,
                    K&& sink) noexcept(detail::NOTHROW_STREAM<S, K>) {
        if (!ctx_) return Result::OutOfMemory;
        using SourceType = std::remove_reference_t<S>;
        using SinkType = std::remove_reference_t<K>;
        const vornic_result r = vornic_compress_stream(ctx_.get(), length, &SourceType::call,
                                                       &source, &SinkType::call, &sink);
        detail::rethrow(source, sink);
        return static_cast<Result>(r);
    }

    vornic_encoder* get() noexcept { return ctx_.get(); }
    const vornic_encoder* get() const noexcept { return ctx_.get(); }

  private:
    struct Free {
        void operator()(vornic_encoder* e) const noexcept { vornic_encoder_free(e); }
    };
    Format format_;
    std::unique_ptr<vornic_encoder, Free> ctx_;
};

// A decoder context: the model memory of one format, or of all for Format::Any, reused by every
// run. Without a context it behaves as an Encoder without one.
class Decoder {
  public:
    explicit Decoder(Format f) noexcept
        : format_(f), ctx_(vornic_decoder_create(static_cast<vornic_format>(f))) {}

    explicit operator bool() const noexcept { return ctx_ != nullptr; }
    Format format() const noexcept { return format_; }

    Result decompress(std::span<const std::byte> src, std::span<std::byte> dst,
                      std::size_t& written) noexcept {
        written = 0;
        if (!ctx_) return Result::OutOfMemory;
        return static_cast<Result>(vornic_decompress_with(ctx_.get(), src.data(), src.size(),
                                                          dst.data(), dst.size(), &written));
    }
    // The result grows as the data proves it, never by the header's word alone, and never past
    // the length the header announces.
    Expected<Bytes> decompress(std::span<const std::byte> src) noexcept {
        if (!ctx_) return Result::OutOfMemory;
        detail::SpanSource in{src};
        detail::GrowingSink out;
        std::uint32_t length = 0;
        if (vornic_read_header(src.data(), src.size(), nullptr, &length) == VORNIC_OK)
            out.limit = length;
        const vornic_result r = vornic_decompress_stream(ctx_.get(), &detail::SpanSource::call, &in,
                                                         &detail::GrowingSink::call, &out);
        return out.finish(r);
    }
    // A whole file from source to sink (see vornic_decompress_stream).
    template <detail::SourceArg S, detail::SinkArg K>
    Result decompress(S&& source, K&& sink) noexcept(detail::NOTHROW_STREAM<S, K>) {
        if (!ctx_) return Result::OutOfMemory;
        using SourceType = std::remove_reference_t<S>;
        using SinkType = std::remove_reference_t<K>;
        const vornic_result r = vornic_decompress_stream(ctx_.get(), &SourceType::call, &source,
                                                         &SinkType::call, &sink);
        detail::rethrow(source, sink);
        return static_cast<Result>(r);
    }

    // Compressed bytes, header included, the latest successful run took (see vornic.h).
    std::uint64_t consumed() const noexcept { return vornic_decoder_consumed(ctx_.get()); }

    vornic_decoder* get() noexcept { return ctx_.get(); }
    const vornic_decoder* get() const noexcept { return ctx_.get(); }

  private:
    struct Free {
        void operator()(vornic_decoder* d) const noexcept { vornic_decoder_free(d); }
    };
    Format format_;
    std::unique_ptr<vornic_decoder, Free> ctx_;
};

inline Expected<Bytes> compress(Format f, std::span<const std::byte> src) noexcept {
    if (vornic_format_name(static_cast<vornic_format>(f)) == nullptr)
        return Result::InvalidArgument;
    Encoder enc(f);
    return enc.compress(src);
}

// The format is taken from the magic.
inline Expected<Bytes> decompress(std::span<const std::byte> src) noexcept {
    const Expected<Header> header = readHeader(src);
    if (!header) return header.result();
    Decoder dec(header->format);
    return dec.decompress(src);
}

}  // namespace vornic
