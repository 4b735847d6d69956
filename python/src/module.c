/* vornic._vornic: libvornic for CPython. The native part is thin: buffers in, bytes out, the GIL
 * released around every call that codes or creates a context. The file objects and open() are
 * Python, in vornic/_file.py. This file holds the module, its errors and the one-shot calls;
 * contexts.c the reusable contexts, incremental.c the objects that code a file in pieces. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string.h>

#include "module.h"

/* ---- results and errors ---------------------------------------------------------------- */

/* The members of vornic.Result: the library's values are frozen and dense. */
static const char* const RESULT_NAMES[] = {
    [VORNIC_OK] = "OK",
    [VORNIC_INVALID_FORMAT] = "INVALID_FORMAT",
    [VORNIC_BAD_POSITION] = "BAD_POSITION",
    [VORNIC_DICTIONARY_SPENT] = "DICTIONARY_SPENT",
    [VORNIC_TRUNCATED] = "TRUNCATED",
    [VORNIC_DESTINATION_TOO_SMALL] = "DESTINATION_TOO_SMALL",
    [VORNIC_INPUT_TOO_LARGE] = "INPUT_TOO_LARGE",
    [VORNIC_READ_FAILED] = "READ_FAILED",
    [VORNIC_WRITE_FAILED] = "WRITE_FAILED",
    [VORNIC_LENGTH_MISMATCH] = "LENGTH_MISMATCH",
    [VORNIC_OUT_OF_MEMORY] = "OUT_OF_MEMORY",
    [VORNIC_INVALID_ARGUMENT] = "INVALID_ARGUMENT",
    [VORNIC_BAD_TOKEN] = "BAD_TOKEN",
    [VORNIC_PENDING] = "PENDING",
};
/* A result appended to the library needs its name here. */
_Static_assert(sizeof RESULT_NAMES / sizeof RESULT_NAMES[0] == VORNIC_RESULT_COUNT,
               "every vornic_result has a name in vornic.Result");

/* Sets the Python exception for r; the caller then returns its own failure value. It needs the
   GIL, and st->error and st->result_type must exist, which is why module_exec makes them first. */
void vornic_py_raise(vornic_py_state* st, vornic_result r) {
    /* Python's own exception for memory, as every module gives it. */
    if (r == VORNIC_OUT_OF_MEMORY) {
        PyErr_NoMemory();
        return;
    }
    /* Calling the enum with a number looks up the existing member. If that fails, the exception it
       set stays in place of the intended one. */
    PyObject* result = PyObject_CallFunction(st->result_type, "i", (int)r);
    if (result == NULL) return;
    const char* name = vornic_result_name(r);
    /* The exception object is built by hand, not through PyErr_SetString, so that result and name
       can be attached before it is raised. */
    PyObject* exc = PyObject_CallFunction(st->error, "s", name);
    /* Whichever step fails in this chain has set its own exception, so the caller returns with an
       error set in every case. */
    if (exc != NULL && PyObject_SetAttrString(exc, "result", result) == 0) {
        PyObject* text = PyUnicode_FromString(name);
        if (text != NULL && PyObject_SetAttrString(exc, "name", text) == 0)
            PyErr_SetObject(st->error, exc);
        Py_XDECREF(text);
    }
    Py_XDECREF(exc);
    Py_DECREF(result);
}

/* Returns 0 for a usable format, or -1 with ValueError set. allow_any is 1 where reading or a
   bound is meant, and 0 where one particular format is needed. */
int vornic_py_check_format(long format, int allow_any) {
    if (allow_any && format == VORNIC_FORMAT_ANY) return 0;
    /* The range is tested on the long, before the cast, so that a large number cannot be cut down
       to the value of a real format. After that the library decides: a format without a name is
       unknown. */
    if (format > 0 && format < 256 && vornic_format_name((vornic_format)format) != NULL) return 0;
    PyErr_Format(PyExc_ValueError, "unknown format %ld (FORMAT_6V or FORMAT_8V%s)", format,
                 allow_any ? ", or FORMAT_ANY" : "");
    return -1;
}

int vornic_py_set_threads(vornic_encoder* enc, int threads) {
    /* Checked here so that a wrong count gives ValueError; a failure of the library call below can
       then be reported as lack of memory. */
    if (threads != 1 && threads != 2) {
        PyErr_Format(PyExc_ValueError, "threads must be 1 or 2, not %d", threads);
        return -1;
    }
    vornic_result r;
    Py_BEGIN_ALLOW_THREADS;
    r = vornic_encoder_set_threads(enc, threads);
    /* The GIL must be back before PyErr_NoMemory is called. */
    Py_END_ALLOW_THREADS;
    if (r != VORNIC_OK) {
        PyErr_NoMemory();
        return -1;
    }
    return 0;
}

/* Takes the object for one call, or fails at once without waiting. No atomics are needed, because
   the GIL is held from the test to the store. A caller that got 0 must set busy back to 0 on every
   path, and one that got -1 must leave it alone. */
int vornic_py_claim(int* busy, const char* type_name) {
    if (*busy) {
        PyErr_Format(PyExc_RuntimeError,
                     "this %s is in use by another thread; give each thread its own", type_name);
        return -1;
    }
    *busy = 1;
    return 0;
}

int vornic_py_check_size(vornic_py_state* st, Py_ssize_t n) {
    /* n must not be negative: the cast would turn it into a huge number and report it as too
       large. Callers with a number from the user test for that first. */
    if ((size_t)n > VORNIC_MAX_INPUT_SIZE) {
        vornic_py_raise(st, VORNIC_INPUT_TOO_LARGE);
        return -1;
    }
    return 0;
}

/* ---- output that grows as it is produced ----------------------------------------------- */

/* The first room for a file: its announced length, but no more than a few times the compressed
 * bytes, so that a header announcing 2 GiB in front of a few bytes takes no more than this
 * until the data proves it. Most files restore in one or two steps from here (the formats'
 * ratios are about 3); highly compressible ones grow by doubling. */
static size_t first_room(uint32_t length, size_t compressed) {
    /* The test keeps the product from wrapping round. For 20 compressed bytes the guess is 65616,
       so a header announcing 2 GiB gets 65616 bytes at first and one announcing 1000 gets just
       1000. */
    const size_t guess = compressed > (SIZE_MAX >> 3) ? SIZE_MAX : compressed * 4 + 65536;
    return length < guess ? length : guess;
}

/* Makes sure at least room more bytes fit after size. Returns 0, or -1 with an exception set. The
   limit must be set before the first call, as a sink with limit 0 can hold nothing. */
int vornic_py_sink_reserve(vornic_py_sink* s, size_t room) {
    /* size never exceeds capacity, so this cannot wrap. */
    if (room <= s->capacity - s->size) return 0;
    size_t want = s->size + room;
    const size_t doubled = s->capacity * 2;
    /* Doubling keeps the number of copies small however little is asked for. Full at 100 bytes and
       asked for 1 more, want goes from 101 to 200, and a limit of 150 then cuts it to 150. */
    if (want < doubled) want = doubled;
    if (want > s->limit) want = s->limit;
    /* After the cut, want can be less than what was asked: the request does not fit the limit and
       fails as lack of memory. Callers therefore ask for no more than their limit leaves. */
    if (want < s->size + room || want > PY_SSIZE_T_MAX) {
        PyErr_NoMemory();
        return -1;
    }
    /* The new bytes are uninitialised; only the first size of them ever count. _PyBytes_Resize
       works only while the sink holds the sole reference, so bytes must not be handed out before
       vornic_py_sink_finish. */
    if (s->bytes == NULL) {
        s->bytes = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)want);
        if (s->bytes == NULL) return -1;
    } else if (_PyBytes_Resize(&s->bytes, (Py_ssize_t)want) < 0) {
        return -1; /* s->bytes is NULL now */
    }
    /* Updated only once the memory is really there. */
    s->capacity = want;
    return 0;
}

/* Hands the output to the caller cut to its real size, and leaves s->bytes NULL. A failed resize
   leaves it NULL as well, so callers can run Py_XDECREF on it after either outcome. */
PyObject* vornic_py_sink_finish(vornic_py_sink* s) {
    /* Nothing was ever reserved, as for a file of length 0: the result is still a bytes object and
       not NULL. */
    if (s->bytes == NULL) return PyBytes_FromStringAndSize(NULL, 0);
    if (s->size != s->capacity && _PyBytes_Resize(&s->bytes, (Py_ssize_t)s->size) < 0) return NULL;
    PyObject* out = s->bytes;
    s->bytes = NULL;
    return out;
}

/* ---- one-shot coding ------------------------------------------------------------------- */

PyObject* vornic_py_compress_with(vornic_py_state* st, vornic_encoder* enc, const Py_buffer* view) {
    if (vornic_py_check_size(st, view->len) < 0) return NULL;
    /* The bound covers the largest possible result, header included, so the coding needs no loop
       for growing output; the surplus is cut off at the end. */
    const size_t bound = vornic_compress_bound(vornic_encoder_format(enc), (size_t)view->len);
    PyObject* out = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)bound);
    if (out == NULL) return NULL;
    size_t written = 0;
    vornic_result r;
    Py_BEGIN_ALLOW_THREADS;
    /* No other code has a reference to out yet, so it can be filled without the GIL. The caller
       keeps view exported and enc claimed, or private to its call, meanwhile. */
    r = vornic_compress_with(enc, view->buf, (size_t)view->len, PyBytes_AS_STRING(out), bound,
                             &written);
    Py_END_ALLOW_THREADS;
    if (r != VORNIC_OK) {
        Py_DECREF(out);
        vornic_py_raise(st, r);
        return NULL;
    }
    /* On failure _PyBytes_Resize has already released the object and set out to NULL, so there is
       nothing to drop. */
    if (_PyBytes_Resize(&out, (Py_ssize_t)written) < 0) return NULL;
    return out;
}

/* Restores the files in view back to back, as cat joins them, into one bytes object. After the
 * first file, bytes that do not start with a magic are trailing data and ignored (as lzma and
 * gzip ignore them); a later file that fails to restore fails the call. With a context, every
 * file must be of its format (VORNIC_FORMAT_ANY takes all); without, each file gets a context of
 * its own format, made once per call. */
PyObject* vornic_py_decompress_all(vornic_py_state* st, vornic_decoder* context,
                                   const Py_buffer* view) {
    vornic_decoder* made[256] = {NULL}; /* by format value: formats are single bytes */
    vornic_py_sink sink = {0};
    const char* data = (const char*)view->buf;
    const size_t n = (size_t)view->len;
    size_t pos = 0;
    PyObject* out = NULL;
    /* One turn for each file. The first is always attempted, so empty input goes to
       vornic_read_header and raises its error instead of returning b"". */
    for (int first = 1;; first = 0) {
        const char* at = data + pos;
        const size_t left = n - pos;
        /* Two bytes cannot be a whole header, so VORNIC_TRUNCATED here means they start like one;
           any other result marks trailing data. A single newline after a file leaves left at 1 and
           ends the loop. */
        if (!first && (left < 2 || vornic_read_header(at, 2, NULL, NULL) != VORNIC_TRUNCATED))
            break; /* the end, or trailing data */
        vornic_format format = 0;
        uint32_t length = 0;
        /* The full header is read before decoding, because its format picks the context and its
           length sets the limit for the output. */
        vornic_result r = vornic_read_header(at, left, &format, &length);
        if (r != VORNIC_OK) {
            vornic_py_raise(st, r);
            goto done;
        }
        vornic_decoder* dec = context;
        /* Without a context from the caller, one is made for each format met and reused: three
           files of one format need only one. */
        if (dec == NULL) {
            if (made[format] == NULL) {
                Py_BEGIN_ALLOW_THREADS;
                made[format] = vornic_decoder_create(format);
                Py_END_ALLOW_THREADS;
                if (made[format] == NULL) {
                    PyErr_NoMemory();
                    goto done;
                }
            }
            dec = made[format];
        }
        /* Guards the sum below, which could wrap where size_t has 32 bits. */
        if (sink.size > SIZE_MAX - length) {
            PyErr_NoMemory();
            goto done;
        }
        /* The limit moves up with each file, so a file can never grow the output beyond what its
           own header announces. */
        sink.limit = sink.size + length;
        /* first_room is at most length, so this request always fits the limit. With length 0 and
           no output yet, nothing is reserved and sink.bytes stays NULL, which the loop below
           allows for. */
        if (vornic_py_sink_reserve(&sink, first_room(length, left)) < 0) goto done;
        /* The whole input is here (input_ended): the library stops only at the file's end, at
         * a fault, or when the output is full, which grows it up to the announced length. */
        vornic_in_buffer in = {at, left, 0};
        /* Begins a new file on the decoder, which may have restored an earlier one in this same
           call. */
        r = vornic_decompress_begin(dec);
        while (r == VORNIC_OK) {
            /* Computed anew in every turn, because growing the sink may move the bytes object. */
            char* room = sink.bytes != NULL ? PyBytes_AS_STRING(sink.bytes) + sink.size : NULL;
            vornic_out_buffer to = {room, sink.capacity - sink.size, 0};
            Py_BEGIN_ALLOW_THREADS;
            r = vornic_decompress_next(dec, &to, &in, 1);
            Py_END_ALLOW_THREADS;
            /* to.pos counts only this turn's bytes, as to starts at the end of what is already
               there. */
            sink.size += to.pos;
            if (r != VORNIC_PENDING) break;
            /* Pending only for room, of which there is more while the length is not reached. */
            if (to.pos < to.size || sink.size == sink.limit) {
                PyErr_SetString(PyExc_SystemError, "vornic_decompress_next made no progress");
                goto done;
            }
            /* Asking for 1 byte is enough to double the capacity. 1000 compressed bytes announcing
               1000000 start with 69536, then grow to 139072, 278144, 556288 and, cut by the limit,
               1000000. */
            if (vornic_py_sink_reserve(&sink, 1) < 0) goto done;
            r = VORNIC_OK; /* go on */
        }
        if (r != VORNIC_OK) {
            vornic_py_raise(st, r);
            goto done;
        }
        /* in.pos counts from the file's header, so this lands on the first byte after the file,
           where the next one may start. */
        pos += in.pos;
    }
    out = vornic_py_sink_finish(&sink);
done:
    /* Does nothing after a successful finish, which leaves sink.bytes NULL; on the error paths it
       drops the partial output. */
    Py_XDECREF(sink.bytes);
    /* Frees only the contexts made here. One passed in belongs to the Decoder object, which goes
       on using it. */
    if (context == NULL) {
        Py_BEGIN_ALLOW_THREADS;
        for (size_t i = 0; i < sizeof made / sizeof made[0]; ++i)
            vornic_decoder_free(made[i]);
        Py_END_ALLOW_THREADS;
    }
    return out;
}

/* ---- module functions ------------------------------------------------------------------ */

static PyObject* compress(PyObject* module, PyObject* args, PyObject* kwargs) {
    /* The empty name makes data positional only, as in the signature below. */
    static char* keywords[] = {"", "format", "threads", NULL};
    Py_buffer view;
    int format = VORNIC_FORMAT_6V;
    int threads = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|ii:compress", keywords, &view, &format,
                                     &threads))
        return NULL;
    vornic_py_state* st = PyModule_GetState(module);
    PyObject* out = NULL;
    /* Both checks run before the encoder is created, so a wrong format or an input that is too
       large costs no model memory. */
    if (vornic_py_check_format(format, 0) == 0 && vornic_py_check_size(st, view.len) == 0) {
        vornic_encoder* enc;
        Py_BEGIN_ALLOW_THREADS;
        enc = vornic_encoder_create((vornic_format)format);
        Py_END_ALLOW_THREADS;
        if (enc == NULL) {
            PyErr_NoMemory();
        } else if (vornic_py_set_threads(enc, threads) == 0) {
            out = vornic_py_compress_with(st, enc, &view);
        }
        /* Reached after success and failure alike: the context serves this one call only. */
        if (enc != NULL) {
            Py_BEGIN_ALLOW_THREADS;
            vornic_encoder_free(enc);
            Py_END_ALLOW_THREADS;
        }
    }
    /* Every path after the parse ends here, so the export is released exactly once. */
    PyBuffer_Release(&view);
    return out;
}

static PyObject* decompress(PyObject* module, PyObject* arg) {
    Py_buffer view;
    if (PyObject_GetBuffer(arg, &view, PyBUF_SIMPLE) < 0) return NULL;
    /* NULL asks for contexts made as needed by format, so files of different formats may follow
       each other. */
    PyObject* out = vornic_py_decompress_all(PyModule_GetState(module), NULL, &view);
    PyBuffer_Release(&view);
    return out;
}

static PyObject* read_header(PyObject* module, PyObject* arg) {
    Py_buffer view;
    if (PyObject_GetBuffer(arg, &view, PyBUF_SIMPLE) < 0) return NULL;
    vornic_format format = 0;
    uint32_t length = 0;
    const vornic_result r = vornic_read_header(view.buf, (size_t)view.len, &format, &length);
    /* format and length are plain copies by now, so the input is no longer needed. */
    PyBuffer_Release(&view);
    if (r != VORNIC_OK) {
        vornic_py_raise(PyModule_GetState(module), r);
        return NULL;
    }
    /* "k" reads an unsigned long from the argument list, so the cast is required where that type
       is wider than uint32_t. */
    return Py_BuildValue("(ik)", (int)format, (unsigned long)length);
}

static PyObject* compress_bound(PyObject* module, PyObject* args) {
    int format;
    Py_ssize_t n;
    if (!PyArg_ParseTuple(args, "in:compress_bound", &format, &n)) return NULL;
    if (vornic_py_check_format(format, 1) < 0) return NULL;
    /* Has to come before vornic_py_check_size, which would report a negative n as INPUT_TOO_LARGE. */
    if (n < 0) {
        PyErr_SetString(PyExc_ValueError, "n must not be negative");
        return NULL;
    }
    if (vornic_py_check_size(PyModule_GetState(module), n) < 0) return NULL;
    return PyLong_FromSize_t(vornic_compress_bound((vornic_format)format, (size_t)n));
}

/* Turns a Python integer into a checked format. Returns 0, or -1 with an exception set, in which
   case *format is not written. */
static int format_arg(PyObject* arg, int allow_any, vornic_format* format) {
    const long f = PyLong_AsLong(arg);
    /* -1 is also what PyLong_AsLong returns on failure, so only a pending exception shows that the
       conversion went wrong. */
    if (f == -1 && PyErr_Occurred()) return -1;
    if (vornic_py_check_format(f, allow_any) < 0) return -1;
    *format = (vornic_format)f;
    return 0;
}

static PyObject* format_name(PyObject* module, PyObject* arg) {
    (void)module;
    vornic_format f;
    if (format_arg(arg, 0, &f) < 0) return NULL;
    /* format_arg accepted f only because this same call gave a name, so it is not NULL here. */
    return PyUnicode_FromString(vornic_format_name(f));
}

static PyObject* format_suffix(PyObject* module, PyObject* arg) {
    (void)module;
    vornic_format f;
    if (format_arg(arg, 0, &f) < 0) return NULL;
    return PyUnicode_FromString(vornic_format_suffix(f));
}

static PyObject* format_from_name(PyObject* module, PyObject* arg) {
    (void)module;
    const char* name = PyUnicode_AsUTF8(arg);
    /* The TypeError for anything but a str is already set. */
    if (name == NULL) return NULL;
    /* 0 means no match. For "6V\0x" strlen gives 2 but the string has 4 characters, so the length
       test below refuses it. */
    const vornic_format f = vornic_format_from_name(name);
    /* A name with a NUL inside is no name: the library would read it only up to the NUL. */
    if (f == 0 || strlen(name) != (size_t)PyUnicode_GET_LENGTH(arg)) {
        PyErr_Format(PyExc_ValueError, "no format is named %R", arg);
        return NULL;
    }
    return PyLong_FromLong((long)f);
}

static PyObject* encoder_memory(PyObject* module, PyObject* arg) {
    (void)module;
    vornic_format f;
    if (format_arg(arg, 0, &f) < 0) return NULL;
    return PyLong_FromSize_t(vornic_encoder_memory(f));
}

static PyObject* decoder_memory(PyObject* module, PyObject* arg) {
    (void)module;
    vornic_format f;
    /* Allows VORNIC_FORMAT_ANY, unlike encoder_memory, since only a decoder can be made for it. */
    if (format_arg(arg, 1, &f) < 0) return NULL;
    return PyLong_FromSize_t(vornic_decoder_memory(f));
}

static PyMethodDef module_functions[] = {
    {"compress", (PyCFunction)(void (*)(void))compress, METH_VARARGS | METH_KEYWORDS,
     "compress($module, data, /, format=FORMAT_6V, threads=1)\n--\n\n"
     "Compress data (any bytes-like object) into one file of the format; return it as bytes.\n"
     "\n"
     "Each call takes a new context (about 4 MB of model memory); an Encoder keeps one for\n"
     "many calls. threads=2 codes an input of more than 64 KiB on two threads, with the same\n"
     "bytes. Inputs of 2 GiB or more raise Error (INPUT_TOO_LARGE)."},
    {"decompress", decompress, METH_O,
     "decompress($module, data, /)\n--\n\n"
     "Restore the compressed files in data, whatever their formats, and return the bytes.\n"
     "\n"
     "Files back to back (as cat joins them) restore as one; bytes after the last file that\n"
     "do not start another are ignored. A damaged or cut file raises Error; output grows as\n"
     "it is restored, so a header that announces more than the data holds costs nothing."},
    {"read_header", read_header, METH_O,
     "read_header($module, data, /)\n--\n\n"
     "Return (format, length) from the header at the start of data.\n"
     "\n"
     "Raises Error: INVALID_FORMAT when the bytes are no header, TRUNCATED when fewer than\n"
     "HEADER_SIZE bytes of one are given."},
    {"compress_bound", compress_bound, METH_VARARGS,
     "compress_bound($module, format, n, /)\n--\n\n"
     "The largest compressed size, header included, of any input of n bytes in the format\n"
     "(the largest over all formats for FORMAT_ANY)."},
    {"format_name", format_name, METH_O,
     "format_name($module, format, /)\n--\n\nThe format's name: '6V' or '8V'."},
    {"format_suffix", format_suffix, METH_O,
     "format_suffix($module, format, /)\n--\n\nThe format's file suffix: '.6v' or '.8v'."},
    {"format_from_name", format_from_name, METH_O,
     "format_from_name($module, name, /)\n--\n\n"
     "The format a name gives: '6V', '6v' or '6' give FORMAT_6V, and so on.\n"
     "ValueError for any other text."},
    {"encoder_memory", encoder_memory, METH_O,
     "encoder_memory($module, format, /)\n--\n\n"
     "The bytes an Encoder of the format takes, all of them when it is made."},
    {"decoder_memory", decoder_memory, METH_O,
     "decoder_memory($module, format, /)\n--\n\n"
     "The bytes a Decoder of the format takes (FORMAT_ANY: every format's model)."},
    {NULL, NULL, 0, NULL},
};

/* ---- module ---------------------------------------------------------------------------- */

/* vornic.Result, an IntEnum of the library's results, made with enum's functional form. */
static PyObject* make_result_type(void) {
    PyObject* members = PyList_New(0);
    if (members == NULL) return NULL;
    /* Each index is both the library's value and the member's value, so RESULT_NAMES may have no
       gaps: a missing entry would be NULL here. */
    for (int i = 0; i < VORNIC_RESULT_COUNT; ++i) {
        PyObject* pair = Py_BuildValue("(si)", RESULT_NAMES[i], i);
        if (pair == NULL || PyList_Append(members, pair) < 0) {
            Py_XDECREF(pair);
            Py_DECREF(members);
            return NULL;
        }
        /* PyList_Append took its own reference, so this one must go or each pair would leak. */
        Py_DECREF(pair);
    }
    PyObject* type = NULL;
    PyObject* enum_module = PyImport_ImportModule("enum");
    if (enum_module != NULL) {
        PyObject* int_enum = PyObject_GetAttrString(enum_module, "IntEnum");
        /* Sets the type's __module__ to vornic, the public package where users and pickle look for
           it. */
        PyObject* kwargs = Py_BuildValue("{ss}", "module", "vornic");
        if (int_enum != NULL && kwargs != NULL) {
            PyObject* args = Py_BuildValue("(sO)", "Result", members);
            if (args != NULL) type = PyObject_Call(int_enum, args, kwargs);
            Py_XDECREF(args);
        }
        Py_XDECREF(kwargs);
        Py_XDECREF(int_enum);
        Py_DECREF(enum_module);
    }
    Py_DECREF(members);
    if (type != NULL) {
        PyObject* doc = PyUnicode_FromString(
            "The library's results: Error.result is one of these. OK and PENDING are never "
            "raised.");
        /* If the docstring cannot be set, the whole type is dropped, so the caller sees NULL with
           the exception still set. */
        if (doc == NULL || PyObject_SetAttrString(type, "__doc__", doc) < 0) Py_CLEAR(type);
        Py_XDECREF(doc);
    }
    return type;
}

static PyObject* make_error_type(void) {
    /* These become class attributes, so an Error raised from Python code without them still has
       result and name, both None. */
    PyObject* defaults = Py_BuildValue("{sOsO}", "result", Py_None, "name", Py_None);
    if (defaults == NULL) return NULL;
    PyObject* type = PyErr_NewExceptionWithDoc(
        "vornic.Error",
        "A failure the library reports.\n"
        "\n"
        "result is the library's code (a vornic.Result), name its readable text, which is\n"
        "also the message. Memory that cannot be had raises MemoryError instead.",
        NULL, defaults);
    Py_DECREF(defaults);
    return type;
}

static PyObject* formats_tuple(void) {
    const size_t count = vornic_format_count();
    PyObject* t = PyTuple_New((Py_ssize_t)count);
    if (t == NULL) return NULL;
    for (size_t i = 0; i < count; ++i) {
        PyObject* f = PyLong_FromLong((long)vornic_format_at(i));
        if (f == NULL) {
            /* The tuple already owns the earlier items and frees them; slots not yet filled are
               NULL, which its dealloc accepts. */
            Py_DECREF(t);
            return NULL;
        }
        /* Takes over the reference to f, so there is no decref after it. */
        PyTuple_SET_ITEM(t, (Py_ssize_t)i, f);
    }
    return t;
}

/* Creates a type tied to this module. The reference from the creation stays in *slot, to be
   dropped by module_clear; PyModule_AddType takes its own for the module's attribute. */
static int add_type(PyObject* module, PyType_Spec* spec, PyTypeObject** slot) {
    PyObject* type = PyType_FromModuleAndSpec(module, spec, NULL);
    if (type == NULL) return -1;
    *slot = (PyTypeObject*)type;
    return PyModule_AddType(module, *slot);
}

/* Fills a fresh module. On failure it just returns -1: whatever the state already holds is
   released by module_clear, and fields not yet set are NULL. */
static int module_exec(PyObject* module) {
    vornic_py_state* st = PyModule_GetState(module);
    st->error = make_error_type();
    st->result_type = make_result_type();
    if (st->error == NULL || st->result_type == NULL) return -1;
    /* PyModule_AddObjectRef takes a new reference, so the state keeps its own and vornic_py_raise
       still works if a user deletes vornic._vornic.Error. */
    if (PyModule_AddObjectRef(module, "Error", st->error) < 0 ||
        PyModule_AddObjectRef(module, "Result", st->result_type) < 0)
        return -1;
    if (add_type(module, &vornic_py_encoder_spec, &st->encoder_type) < 0 ||
        add_type(module, &vornic_py_decoder_spec, &st->decoder_type) < 0 ||
        add_type(module, &vornic_py_compressor_spec, &st->compressor_type) < 0 ||
        add_type(module, &vornic_py_decompressor_spec, &st->decompressor_type) < 0)
        return -1;
    PyObject* formats = formats_tuple();
    if (formats == NULL) return -1;
    const int added = PyModule_AddObjectRef(module, "FORMATS", formats);
    /* Only the module keeps the tuple, so the local reference goes whether or not adding it
       worked. */
    Py_DECREF(formats);
    if (added < 0) return -1;
    if (PyModule_AddIntConstant(module, "FORMAT_6V", VORNIC_FORMAT_6V) < 0 ||
        PyModule_AddIntConstant(module, "FORMAT_8V", VORNIC_FORMAT_8V) < 0 ||
        PyModule_AddIntConstant(module, "FORMAT_ANY", VORNIC_FORMAT_ANY) < 0 ||
        PyModule_AddIntConstant(module, "HEADER_SIZE", VORNIC_HEADER_SIZE) < 0 ||
        PyModule_AddIntConstant(module, "MAX_INPUT_SIZE", (long)VORNIC_MAX_INPUT_SIZE) < 0 ||
        PyModule_AddStringConstant(module, "VERSION", VORNIC_VERSION_STRING) < 0 ||
        PyModule_AddStringConstant(module, "LIBRARY_VERSION", vornic_version()) < 0 ||
        PyModule_AddIntConstant(module, "LIBRARY_VERSION_NUMBER", (long)vornic_version_number()) <
            0)
        return -1;
    return 0;
}

/* Shows the collector every reference in the state. The types refer to the module and the state
   refers to the types, a cycle that could not be freed otherwise. A new object field in the state
   needs a line here and in module_clear. */
static int module_traverse(PyObject* module, visitproc visit, void* arg) {
    vornic_py_state* st = PyModule_GetState(module);
    Py_VISIT(st->error);
    Py_VISIT(st->result_type);
    Py_VISIT(st->encoder_type);
    Py_VISIT(st->decoder_type);
    Py_VISIT(st->compressor_type);
    Py_VISIT(st->decompressor_type);
    return 0;
}

/* Py_CLEAR sets each field to NULL before dropping it, so running this twice, or on a half-filled
   state, does no harm. */
static int module_clear(PyObject* module) {
    vornic_py_state* st = PyModule_GetState(module);
    Py_CLEAR(st->error);
    Py_CLEAR(st->result_type);
    Py_CLEAR(st->encoder_type);
    Py_CLEAR(st->decoder_type);
    Py_CLEAR(st->compressor_type);
    Py_CLEAR(st->decompressor_type);
    return 0;
}

static void module_free(void* module) {
    /* Covers a module that is freed without the collector having cleared it first. */
    module_clear((PyObject*)module);
}

/* With an exec slot the module uses multi-phase initialisation: Python creates the module object,
   allocates its state and then calls module_exec. */
static PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, module_exec},
    {0, NULL},
};

/* A positive m_size gives each module object its own state, so subinterpreters do not share the
   types or the error class; there are no static Python objects here. */
PyModuleDef vornic_py_module = {
    PyModuleDef_HEAD_INIT,
    .m_name = "vornic._vornic",
    .m_doc = "The native core of vornic: one-shot calls and reusable contexts over libvornic.",
    .m_size = sizeof(vornic_py_state),
    .m_methods = module_functions,
    .m_slots = module_slots,
    .m_traverse = module_traverse,
    .m_clear = module_clear,
    .m_free = module_free,
};

PyMODINIT_FUNC PyInit__vornic(void) {
    /* Returns only the definition; no type or constant exists until module_exec has run. */
    return PyModuleDef_Init(&vornic_py_module);
}
