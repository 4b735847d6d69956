/* libvornic: lossless compression in the 6V and 8V formats.
 *
 * A compressed file is a 6-byte header (two magic bytes, "6V" or "8V", then the original
 * length as a signed 32-bit little-endian integer) followed by the format's bit stream. Every
 * function here is thread-safe for distinct contexts; a context is used by one thread at a time.
 * Memory is allocated only by the *_create functions and by the one-shot vornic_compress and
 * vornic_decompress, which create a context for the call; nothing is allocated while data flows,
 * the incremental calls included.
 * No C++ exception leaves a function of this header.
 */
#ifndef VORNIC_H
#define VORNIC_H

#include <stddef.h>
#include <stdint.h>

#include <vornic/version.h>

/* The library is built with hidden symbols; only these are exported. */
#if defined(__GNUC__) || defined(__clang__)
#define VORNIC_API __attribute__((visibility("default")))
#else
#define VORNIC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The longest input either format can hold: the length field is signed. */
#define VORNIC_MAX_INPUT_SIZE 0x7FFFFFFFu
/* Size of the container header in front of every bit stream. */
#define VORNIC_HEADER_SIZE 6u
/* The most bytes a callback decompression reads past the end of the file it restores (see
 * vornic_decompress_stream). */
#define VORNIC_MAX_READ_AHEAD 4096u

/* A format's value is the digit of its magic. 0 is never a format: vornic_format_from_name and
 * vornic_format_at give it for "none". VORNIC_FORMAT_ANY is no format either; a decoder created
 * for it restores files of every format. */
typedef enum { VORNIC_FORMAT_6V = 6, VORNIC_FORMAT_8V = 8, VORNIC_FORMAT_ANY = 255 } vornic_format;

/* Outcomes. The values are frozen; new ones are appended before VORNIC_RESULT_COUNT.
 * "Not this format": VORNIC_INVALID_FORMAT. "This format, damaged": VORNIC_BAD_POSITION,
 * VORNIC_DICTIONARY_SPENT and VORNIC_BAD_TOKEN; a file cut short: VORNIC_TRUNCATED. */
typedef enum {
    VORNIC_OK = 0,
    VORNIC_INVALID_FORMAT = 1,        /* no header of a format the call accepts: an unknown
                                         magic, a negative length, or the magic of a format
                                         other than the context's */
    VORNIC_BAD_POSITION = 2,          /* damaged: the data names a rank or slot that does not
                                         exist */
    VORNIC_DICTIONARY_SPENT = 3,      /* damaged (8V): the auxiliary dictionary has no room left */
    VORNIC_TRUNCATED = 4,             /* the data ends before the announced length, or inside
                                         the header */
    VORNIC_DESTINATION_TOO_SMALL = 5, /* the output does not fit the capacity given */
    VORNIC_INPUT_TOO_LARGE = 6,       /* more than VORNIC_MAX_INPUT_SIZE bytes */
    VORNIC_READ_FAILED = 7,           /* the read callback reported a failure */
    VORNIC_WRITE_FAILED = 8,          /* the write callback reported a failure */
    VORNIC_LENGTH_MISMATCH = 9,       /* vornic_compress_stream: the source gave more or fewer
                                         bytes than the length passed in */
    VORNIC_OUT_OF_MEMORY = 10,        /* a context could not be created */
    VORNIC_INVALID_ARGUMENT = 11,     /* a null pointer where one is not allowed, a format the
                                         call cannot code */
    VORNIC_BAD_TOKEN = 12,            /* damaged: a token no encoder writes */
    VORNIC_PENDING = 13,              /* *_next: the file goes on; call again with more input
                                         or more output room */
    VORNIC_RESULT_COUNT
} vornic_result;

/* A short readable name of a result ("ok", "unexpected end of file", ...); never NULL. */
VORNIC_API const char* vornic_result_name(vornic_result r);

/* The library's version as "MAJOR.MINOR.PATCH", and as VORNIC_VERSION_NUMBER gives it. These
 * tell the version of the library running, the macros the one compiled against. */
VORNIC_API const char* vornic_version(void);
VORNIC_API unsigned vornic_version_number(void);

/* The formats this library codes, numbered 0 to vornic_format_count() - 1; vornic_format_at
 * gives 0 past the end. A program lists them with
 *     for (size_t i = 0; i < vornic_format_count(); ++i) use(vornic_format_at(i));
 */
VORNIC_API size_t vornic_format_count(void);
VORNIC_API vornic_format vornic_format_at(size_t index);
/* "6V", "8V"; NULL for a value that is no format (VORNIC_FORMAT_ANY included). */
VORNIC_API const char* vornic_format_name(vornic_format format);
/* The file suffix of the format, ".6v", ".8v"; NULL for a value that is no format. */
VORNIC_API const char* vornic_format_suffix(vornic_format format);
/* The format a name gives: "6V", "6v" or "6" for VORNIC_FORMAT_6V, and so on; 0 for any other
 * text or NULL. */
VORNIC_API vornic_format vornic_format_from_name(const char* name);

/* The largest compressed size, header included, of any input of n bytes; for
 * VORNIC_FORMAT_ANY the largest over all formats; 0 when n is more than VORNIC_MAX_INPUT_SIZE,
 * when that size does not fit a size_t (32-bit targets, n near the limit) or the format is
 * unknown. */
VORNIC_API size_t vornic_compress_bound(vornic_format format, size_t n);

/* Reads a container header. VORNIC_INVALID_FORMAT as soon as two bytes are given that are no
 * magic, and for a negative length; VORNIC_TRUNCATED when fewer than VORNIC_HEADER_SIZE bytes
 * are given otherwise (a single byte is always VORNIC_TRUNCATED). format and length may be NULL;
 * they are set only on success. */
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
 * unknown) and reused by every run; free accepts NULL. An encoder is for one format; a decoder
 * for one format or, created for VORNIC_FORMAT_ANY, for each file's own. */
typedef struct vornic_encoder vornic_encoder;
typedef struct vornic_decoder vornic_decoder;

VORNIC_API vornic_encoder* vornic_encoder_create(vornic_format format);
VORNIC_API void vornic_encoder_free(vornic_encoder* enc);
/* The format the context was created for; 0 for NULL. */
VORNIC_API vornic_format vornic_encoder_format(const vornic_encoder* enc);
VORNIC_API vornic_decoder* vornic_decoder_create(vornic_format format);
VORNIC_API void vornic_decoder_free(vornic_decoder* dec);
/* The format the context was created for (VORNIC_FORMAT_ANY included); 0 for NULL. */
VORNIC_API vornic_format vornic_decoder_format(const vornic_decoder* dec);

/* The bytes a context of the format takes, all of them allocated by its create call; 0 for a
 * format the create call refuses. A VORNIC_FORMAT_ANY decoder holds every format's model. */
VORNIC_API size_t vornic_encoder_memory(vornic_format format);
VORNIC_API size_t vornic_decoder_memory(vornic_format format);

/* The threads an encoder's runs use: 1, the default, codes on the calling thread; 2 codes an
 * input of more than 64 KiB in two stages, the parse on the calling thread and the coding of its
 * tokens on a second thread that the run starts and joins (no thread outlives a call). The bytes
 * are the same either way. The setting holds for every later vornic_compress_with and
 * vornic_compress_stream on the context; the incremental calls always use one thread. With 2,
 * vornic_compress_stream may call write on the second thread while read is called on the
 * calling one (never two calls of one callback at a time). When no thread can be started, the
 * run goes on in one. Setting 2 takes 64 KiB more for the queue between the stages:
 * VORNIC_OUT_OF_MEMORY, setting unchanged, when that cannot be had; 1 gives it back.
 * VORNIC_INVALID_ARGUMENT for NULL or any other n. */
VORNIC_API vornic_result vornic_encoder_set_threads(vornic_encoder* enc, int n);

VORNIC_API vornic_result vornic_compress_with(vornic_encoder* enc, const void* src, size_t n,
                                              void* dst, size_t capacity, size_t* written);
/* As vornic_decompress; the magic must be the context's format (else VORNIC_INVALID_FORMAT),
 * or any format for a VORNIC_FORMAT_ANY context. */
VORNIC_API vornic_result vornic_decompress_with(vornic_decoder* dec, const void* src, size_t n,
                                                void* dst, size_t capacity, size_t* written);

/* The compressed bytes, header included, that the latest successful decompression with dec
 * took, up to the byte holding the last bit it decoded; 0 after a failed one and for NULL.
 * Bytes the input holds beyond them are not part of the compressed file (trailing data). */
VORNIC_API uint64_t vornic_decoder_consumed(const vornic_decoder* dec);

/* Streaming callbacks, called once per block, never per byte: reads ask for at most 4 KiB,
 * writes hand over at most 32 KiB.
 * read: place between 1 and n bytes at buf and set *got, or set *got = 0 at the end of the
 *       input; return 0, or any other value for a failure (the run then ends with
 *       VORNIC_READ_FAILED).
 * write: take all n bytes; return 0, or any other value for a failure (VORNIC_WRITE_FAILED; no
 *       further call is made). */
typedef int (*vornic_read_fn)(void* user, void* buf, size_t n, size_t* got);
typedef int (*vornic_write_fn)(void* user, const void* buf, size_t n);

/* Compresses exactly `length` bytes from read to write, header first. When the source ends
 * early or has more bytes (one byte is read past the end to check), the result is
 * VORNIC_LENGTH_MISMATCH and the output written so far is not a valid file. After a failed read
 * or write nothing more is written: the output is the first part of the file. */
VORNIC_API vornic_result vornic_compress_stream(vornic_encoder* enc, uint64_t length,
                                                vornic_read_fn read, void* read_user,
                                                vornic_write_fn write, void* write_user);
/* Restores a whole file, header included, from read to write; the magic must be the context's
 * format, or any for a VORNIC_FORMAT_ANY context. On a failure the bytes written so far are a
 * prefix of the original. The decoder reads in blocks and may take up to VORNIC_MAX_READ_AHEAD
 * bytes beyond the file's end from read: a caller with more data behind the file (files back to
 * back on a pipe) keeps what it delivered after vornic_decoder_consumed() bytes for the next. */
VORNIC_API vornic_result vornic_decompress_stream(vornic_decoder* dec, vornic_read_fn read,
                                                  void* read_user, vornic_write_fn write,
                                                  void* write_user);

/* Incremental coding: the caller feeds input and drains output in pieces of any size, without
 * callbacks. Each call takes what it can from in->src + in->pos and gives what it can at
 * out->dst + out->pos, and advances both pos fields; src and dst may be NULL only when their size
 * is 0. However the data is cut into calls (one byte of input and one byte of room at a time
 * included), the bytes given and the final result are those of the one-shot calls.
 *
 * Results of the *_next calls:
 *   VORNIC_PENDING  the file goes on: call again with more input (when all of in was taken) or
 *                   more room (when out is full). Input left untaken, in->pos < in->size, is to
 *                   be offered again, in front of any new input.
 *   VORNIC_OK       the file is complete: every byte given out.
 *   VORNIC_INVALID_ARGUMENT  a NULL pointer, a pos beyond its size, or no file begun; nothing
 *                   taken or given, the file goes on.
 *   anything else   the file ends there.
 * Once the file has ended, *_next returns the same result again, taking and giving nothing,
 * until *_begin starts another file. The one-shot and streaming calls on a context abandon its
 * incremental file. All state lives in the context: *_begin allocates nothing and may be called
 * at any time to start over. */
typedef struct {
    const void* src;
    size_t size;
    size_t pos;
} vornic_in_buffer;
typedef struct {
    void* dst;
    size_t size;
    size_t pos;
} vornic_out_buffer;

/* Start a new file on a context; any earlier one is abandoned. vornic_compress_begin takes the
 * length the input will have (VORNIC_INPUT_TOO_LARGE beyond VORNIC_MAX_INPUT_SIZE, and no file
 * is begun): the header, which holds it, is given out first. */
VORNIC_API vornic_result vornic_decompress_begin(vornic_decoder* dec);
VORNIC_API vornic_result vornic_compress_begin(vornic_encoder* enc, uint64_t length);

/* Restores the file, header first; the magic must be the context's format, or any for a
 * VORNIC_FORMAT_ANY context. It takes no input beyond the file's last byte: on VORNIC_OK,
 * in->pos marks where trailing data starts, and vornic_decoder_consumed() gives the file's size.
 * input_ended says that no input follows this call's (and stays said): a file that ends early
 * then gives VORNIC_TRUNCATED instead of VORNIC_PENDING. A complete file gives VORNIC_OK without
 * it. On an error (damage, VORNIC_TRUNCATED) the bytes given are those restored before the
 * fault, all of them given before the error is returned. */
VORNIC_API vornic_result vornic_decompress_next(vornic_decoder* dec, vornic_out_buffer* out,
                                                vornic_in_buffer* in, int input_ended);
/* Compresses exactly the length given to vornic_compress_begin and returns VORNIC_OK once the
 * last byte is taken and the last byte of the file given out.
 * VORNIC_LENGTH_MISMATCH, taking nothing, when in holds more bytes than are still to come. */
VORNIC_API vornic_result vornic_compress_next(vornic_encoder* enc, vornic_out_buffer* out,
                                              vornic_in_buffer* in);

/* The header of the decoder's incremental file: VORNIC_OK with its format and length (either
 * pointer may be NULL) once vornic_decompress_next has read it, VORNIC_PENDING before; the
 * header's own failure (VORNIC_INVALID_FORMAT, VORNIC_TRUNCATED) when it ended the file;
 * VORNIC_INVALID_ARGUMENT for NULL or no file begun. */
VORNIC_API vornic_result vornic_decoder_header(const vornic_decoder* dec, vornic_format* format,
                                               uint32_t* length);

#ifdef __cplusplus
}
#endif

#endif /* VORNIC_H */
