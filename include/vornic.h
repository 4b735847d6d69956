/* libvornic: lossless compression in the 6V and 8V formats.
 *
 * A compressed file is a 6-byte header (two magic bytes, "6V" or "8V", then the original
 * length as a signed 32-bit little-endian integer) followed by the format's bit stream. Every
 * function here is thread-safe for distinct contexts; a context is used by one thread at a time.
 * No function allocates memory except the *_create functions.
 */
#ifndef VORNIC_H
#define VORNIC_H

#include <stddef.h>
#include <stdint.h>

/* The library is built with hidden symbols; only these are exported. */
#if defined(__GNUC__) || defined(__clang__)
#define VORNIC_API __attribute__((visibility("default")))
#else
#define VORNIC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define VORNIC_VERSION_MAJOR 1
#define VORNIC_VERSION_MINOR 0
#define VORNIC_VERSION_PATCH 0

/* The longest input either format can hold: the length field is signed. */
#define VORNIC_MAX_INPUT_SIZE 0x7FFFFFFFu
/* Size of the container header in front of every bit stream. */
#define VORNIC_HEADER_SIZE 6u

typedef enum { VORNIC_FORMAT_6V = 6, VORNIC_FORMAT_8V = 8 } vornic_format;

/* Outcomes. The values are frozen; new ones are appended before VORNIC_RESULT_COUNT. */
typedef enum {
    VORNIC_OK = 0,
    VORNIC_INVALID_FORMAT = 1,        /* not a file of this format (magic, negative length) */
    VORNIC_BAD_POSITION = 2,          /* the data names a rank or slot that does not exist */
    VORNIC_DICTIONARY_SPENT = 3,      /* 8V: the auxiliary dictionary has no room left */
    VORNIC_TRUNCATED = 4,             /* the data ends before the announced length */
    VORNIC_DESTINATION_TOO_SMALL = 5, /* the output does not fit the capacity given */
    VORNIC_INPUT_TOO_LARGE = 6,       /* more than VORNIC_MAX_INPUT_SIZE bytes */
    VORNIC_READ_FAILED = 7,           /* the read callback reported a failure */
    VORNIC_WRITE_FAILED = 8,          /* the write callback reported a failure */
    VORNIC_LENGTH_MISMATCH = 9,       /* streaming compression: the source gave more or fewer
                                         bytes than announced */
    VORNIC_OUT_OF_MEMORY = 10,        /* a context could not be created */
    VORNIC_INVALID_ARGUMENT = 11,     /* a null pointer, an unknown format, a context of the
                                         other format */
    VORNIC_RESULT_COUNT
} vornic_result;

/* A short readable name of a result ("ok", "truncated", ...); never NULL. */
VORNIC_API const char* vornic_result_name(vornic_result r);

/* The library's version as "MAJOR.MINOR.PATCH". */
VORNIC_API const char* vornic_version(void);

/* The largest compressed size, header included, of any input of n bytes; 0 when n is more than
 * VORNIC_MAX_INPUT_SIZE, when that size does not fit a size_t (32-bit targets, n near the
 * limit) or the format is unknown. */
VORNIC_API size_t vornic_compress_bound(vornic_format format, size_t n);

/* Reads a container header: VORNIC_TRUNCATED when fewer than VORNIC_HEADER_SIZE bytes are given
 * (VORNIC_INVALID_FORMAT already when the first two bytes are no magic), VORNIC_INVALID_FORMAT
 * for an unknown magic or a negative length. format and length may be NULL. */
VORNIC_API vornic_result vornic_read_header(const void* src, size_t n, vornic_format* format,
                                            uint32_t* length);

/* One-shot coding with a temporary context (the *_with forms reuse one). *written is set on
 * every return: the bytes placed in dst, also when the call failed. dst may be NULL only when
 * capacity is 0. */
VORNIC_API vornic_result vornic_compress(vornic_format format, const void* src, size_t n, void* dst,
                                         size_t capacity, size_t* written);
/* The format is taken from the magic. Never writes past capacity nor past the header's
 * length; a short capacity gives VORNIC_DESTINATION_TOO_SMALL with dst holding the first
 * capacity bytes. Bytes after the end of the bit stream are ignored. */
VORNIC_API vornic_result vornic_decompress(const void* src, size_t n, void* dst, size_t capacity,
                                           size_t* written);

/* Contexts: all model memory is taken by create (NULL when it cannot be had or the format is
 * unknown) and reused by every run; free accepts NULL. */
typedef struct vornic_encoder vornic_encoder;
typedef struct vornic_decoder vornic_decoder;

VORNIC_API vornic_encoder* vornic_encoder_create(vornic_format format);
VORNIC_API void vornic_encoder_free(vornic_encoder* enc);
VORNIC_API vornic_format vornic_encoder_format(const vornic_encoder* enc);
VORNIC_API vornic_decoder* vornic_decoder_create(vornic_format format);
VORNIC_API void vornic_decoder_free(vornic_decoder* dec);
VORNIC_API vornic_format vornic_decoder_format(const vornic_decoder* dec);

VORNIC_API vornic_result vornic_compress_with(vornic_encoder* enc, const void* src, size_t n,
                                              void* dst, size_t capacity, size_t* written);
/* As vornic_decompress; the magic must be the context's format (else VORNIC_INVALID_FORMAT). */
VORNIC_API vornic_result vornic_decompress_with(vornic_decoder* dec, const void* src, size_t n,
                                                void* dst, size_t capacity, size_t* written);

/* The compressed bytes, header included, that the latest successful decompression with dec
 * took, up to the byte holding the last bit it decoded; 0 after a failed one. Bytes the input
 * holds beyond them are not part of the compressed file (trailing data). */
VORNIC_API uint64_t vornic_decoder_consumed(const vornic_decoder* dec);

/* Streaming callbacks, called once per block of up to a few KiB, never per byte.
 * read: place between 1 and n bytes at buf and set *got, or set *got = 0 at the end of the
 *       input; return 0, or any other value for a failure (the run then ends with
 *       VORNIC_READ_FAILED).
 * write: take all n bytes; return 0, or any other value for a failure (VORNIC_WRITE_FAILED; no
 *       further call is made). */
typedef int (*vornic_read_fn)(void* user, void* buf, size_t n, size_t* got);
typedef int (*vornic_write_fn)(void* user, const void* buf, size_t n);

/* Compresses exactly `length` bytes from read to write, header first. When the source ends
 * early or has more bytes (one byte is read past the end to check), the result is
 * VORNIC_LENGTH_MISMATCH and the output written so far is not a valid file. */
VORNIC_API vornic_result vornic_compress_stream(vornic_encoder* enc, uint64_t length,
                                                vornic_read_fn read, void* read_user,
                                                vornic_write_fn write, void* write_user);
/* Restores a whole file, header included, from read to write; the magic must be the context's
 * format. On a failure the bytes written so far are a prefix of the original. */
VORNIC_API vornic_result vornic_decompress_stream(vornic_decoder* dec, vornic_read_fn read,
                                                  void* read_user, vornic_write_fn write,
                                                  void* write_user);

#ifdef __cplusplus
}
#endif

#endif /* VORNIC_H */
