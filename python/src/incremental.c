/* vornic.Compressor and vornic.Decompressor: one file coded in pieces through the library's
 * incremental calls, with the habits of lzma's LZMACompressor and LZMADecompressor. Output goes
 * straight into the bytes object returned, which grows between calls while the GIL is held. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string.h>

#include "module.h"

/* The first room for output when nothing better is known: a few times the input, as the
 * formats' ratios are about 3, and at least a block's worth. */
static size_t room_for(size_t input) {
    /* The test keeps input * 4 + 65536 from wrapping round. An input of 1000 bytes gives 69536, an
       empty one 65536. */
    return input > (SIZE_MAX >> 3) ? SIZE_MAX : input * 4 + 65536;
}

static size_t smaller(size_t a, size_t b) {
    return a < b ? a : b;
}

/* ---- Decompressor ---------------------------------------------------------------------- */

typedef struct {
    PyObject ob_base;
    /* Owned; its file is begun in decompressor_new, so decompress_piece only ever continues it. */
    vornic_decoder* dec;
    int busy;
    /* Once set it stays set, and each later decompress() raises EOFError. */
    char eof;
    /* Starts as 1; becomes 0 at the end of the file or when a call stopped because its output
       reached the cap. */
    char needs_input;
    vornic_result failed;  /* the result that ended the file, or VORNIC_OK */
    PyObject* unused_data; /* the bytes after the file, once eof */
    /* Input the library has not taken yet (the start of a token it cannot decode before more
     * comes): offered again in front of the next call's data. */
    char* held;
    /* The bytes of held in use, counted from its start; never above held_capacity. */
    size_t held_size;
    size_t held_capacity;
    uint64_t given; /* bytes of the file given out by earlier calls */
} DecompressorObject;

static PyObject* decompressor_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {"format", NULL};
    int format = VORNIC_FORMAT_ANY;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|i:Decompressor", keywords, &format))
        return NULL;
    if (vornic_py_check_format(format, 1) < 0) return NULL;
    DecompressorObject* self = (DecompressorObject*)type->tp_alloc(type, 0);
    if (self == NULL) return NULL;
    self->needs_input = 1;
    /* Set before the context is made, so that the getter always has an object to return, even
       before the end of the file. */
    self->unused_data = PyBytes_FromStringAndSize(NULL, 0);
    if (self->unused_data == NULL) {
        Py_DECREF(self);
        return NULL;
    }
    /* Starting from this value lets a NULL context and a failed begin share one error path below. */
    vornic_result r = VORNIC_OUT_OF_MEMORY;
    Py_BEGIN_ALLOW_THREADS;
    self->dec = vornic_decoder_create((vornic_format)format);
    if (self->dec != NULL) r = vornic_decompress_begin(self->dec);
    Py_END_ALLOW_THREADS;
    if (r != VORNIC_OK) {
        /* Raised before the decref, because the module state is looked up through self. */
        vornic_py_raise(vornic_py_state_of((PyObject*)self), r);
        Py_DECREF(self);
        return NULL;
    }
    return (PyObject*)self;
}

static void decompressor_dealloc(DecompressorObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    vornic_decoder* dec = self->dec;
    Py_BEGIN_ALLOW_THREADS;
    vornic_decoder_free(dec);
    Py_END_ALLOW_THREADS;
    /* PyMem_Free needs the GIL, so it stays outside the block above. held is NULL when no input
       was ever kept, which PyMem_Free accepts. */
    PyMem_Free(self->held);
    /* May be NULL when decompressor_new failed early. */
    Py_XDECREF(self->unused_data);
    type->tp_free((PyObject*)self);
    Py_DECREF(type);
}

/* Appends bytes to the held input. */
static int hold(DecompressorObject* self, const char* data, size_t n) {
    if (n == 0) return 0; /* held may be NULL, which memcpy may not see */
    /* Written as a subtraction, which cannot wrap as held_size never exceeds held_capacity. data
       must not point into held, since the realloc may move that block. */
    if (n > self->held_capacity - self->held_size) {
        size_t want = self->held_size + n;
        /* At least doubling keeps many small pieces from reallocating each time. With capacity
           100, 90 bytes held and 20 new ones, want goes from 110 to 200; with 500 new ones it
           stays 590. */
        if (want < self->held_capacity * 2) want = self->held_capacity * 2;
        /* Kept in a local first: on failure the old block is still valid and self->held must go on
           pointing to it. */
        char* grown = PyMem_Realloc(self->held, want);
        if (grown == NULL) {
            PyErr_NoMemory();
            return -1;
        }
        self->held = grown;
        self->held_capacity = want;
    }
    memcpy(self->held + self->held_size, data, n);
    self->held_size += n;
    return 0;
}

/* The most output this call may still give: max_length, and no more than the file's length
 * once the header has been read. */
static size_t output_cap(const DecompressorObject* self, size_t limit, size_t given_now) {
    /* given_now is what this call has put in the sink so far, and must not exceed limit, or the
       subtraction below would wrap. The result counts from the start of this call, as limit does. */
    uint32_t length = 0;
    /* Until the header is complete the file's length is unknown and only max_length bounds the
       output. */
    if (vornic_decoder_header(self->dec, NULL, &length) != VORNIC_OK) return limit;
    const uint64_t done = self->given + given_now;
    const uint64_t left = length > done ? length - done : 0;
    /* With length 1000, 600 bytes given earlier and 100 now, 300 are left: a limit of 1000 gives a
       cap of 400, while a limit of 250 stays 250, since only 150 more may come anyway. */
    return left < limit - given_now ? given_now + (size_t)left : limit;
}

static PyObject* decompress_piece(DecompressorObject* self, vornic_py_state* st,
                                  const Py_buffer* view, Py_ssize_t max_length) {
    if (self->eof) {
        PyErr_SetString(PyExc_EOFError, "already at the end of the compressed file");
        return NULL;
    }
    /* A file that failed stays failed: every later call raises the same result and does not go on
       with the decoder. */
    if (self->failed != VORNIC_OK) {
        vornic_py_raise(st, self->failed);
        return NULL;
    }
    const char* src = (const char*)view->buf;
    size_t n = (size_t)view->len;
    /* Held bytes and new data must reach the library as one run, so the new data is appended to
       them. With nothing held, the library reads the caller's buffer directly, without a copy. */
    if (self->held_size > 0) {
        if (hold(self, src, n) < 0) return NULL;
        /* Taken after hold(), which may have moved the block. */
        src = self->held;
        n = self->held_size;
    }
    /* Any negative max_length means no limit. */
    const size_t limit = max_length < 0 ? SIZE_MAX : (size_t)max_length;
    vornic_py_sink sink = {0};
    vornic_in_buffer in = {src, n, 0};
    vornic_result r;
    size_t cap;
    /* Each turn makes room if the sink is full, lets the library run, and stops when the library
       ends the file, fails, wants input, or has filled all that the cap allows. */
    for (;;) {
        cap = output_cap(self, limit, sink.size);
        /* With the cap already reached, as for max_length=0, nothing is reserved and the library
           is called with an output of size 0, so it can still take input. */
        if (sink.size == sink.capacity && sink.size < cap) {
            /* Must come before the reserve, which cuts its growth to this limit. */
            sink.limit = cap;
            /* The first room is guessed from the input; after that asking for 1 byte is enough, as
               the reserve doubles the capacity. 100 bytes of input give 65936 bytes of room, then
               131872, unless the cap is lower. */
            const size_t room = sink.bytes == NULL ? room_for(n - in.pos) : 1;
            /* The request is cut to what the cap leaves, because vornic_py_sink_reserve reports a
               request beyond the limit as a memory failure. */
            if (vornic_py_sink_reserve(&sink, smaller(room, cap - sink.size)) < 0) goto fail;
        }
        vornic_out_buffer out = {
            sink.bytes != NULL ? PyBytes_AS_STRING(sink.bytes) + sink.size : NULL,
            sink.capacity - sink.size, 0};
        Py_BEGIN_ALLOW_THREADS;
        /* The final 0 says that more input may follow, so a file cut off here is pending and not
           an error. vornic_py_decompress_all passes 1 instead. */
        r = vornic_decompress_next(self->dec, &out, &in, 0);
        Py_END_ALLOW_THREADS;
        sink.size += out.pos;
        /* Pending with room left: the library wants more input than this call holds. */
        if (r != VORNIC_PENDING || out.pos < out.size) break;
        /* Computed again because this turn may have completed the header, which lowers the cap
           from max_length to the file's real length. */
        cap = output_cap(self, limit, sink.size);
        if (sink.size >= cap) break;
    }
    if (r != VORNIC_OK && r != VORNIC_PENDING) {
        /* Remembered for the check at the top of the next call. The held input goes too, as
           nothing will read it again. */
        self->failed = r;
        self->held_size = 0;
        vornic_py_raise(st, r);
        goto fail;
    }
    /* The sink gives up its reference here and its bytes become NULL, on failure too, so the
       XDECREF under fail has nothing to drop twice. */
    PyObject* result = vornic_py_sink_finish(&sink);
    if (result == NULL) goto fail;
    /* Counted for output_cap in the next call, whose sink starts again from 0. */
    self->given += PyBytes_GET_SIZE(result);
    const size_t left = n - in.pos;
    if (r == VORNIC_OK) {
        /* Copied, because src points either into held or into the caller's buffer, and neither
           lasts. This has to happen before held_size is reset. */
        PyObject* unused = PyBytes_FromStringAndSize(src + in.pos, (Py_ssize_t)left);
        if (unused == NULL) {
            Py_DECREF(result);
            return NULL;
        }
        /* Py_SETREF stores the new object before it drops the old one, so the field never shows a
           freed object. */
        Py_SETREF(self->unused_data, unused);
        self->eof = 1;
        self->needs_input = 0;
        self->held_size = 0;
        return result;
    }
    /* Output stopped at max_length: the library may hold more before it needs input. */
    self->needs_input = sink.size < cap;
    /* The library read from held, so the rest only moves to the front; source and target may
       overlap, hence memmove. Of 100 bytes with 90 taken, the last 10 move and held_size becomes
       10. */
    if (src == self->held) {
        memmove(self->held, self->held + in.pos, left);
        self->held_size = left;
    } else if (hold(self, src + in.pos, left) < 0) {
        Py_DECREF(result);
        return NULL;
    }
    return result;
fail:
    Py_XDECREF(sink.bytes);
    return NULL;
}

static PyObject* decompressor_decompress(DecompressorObject* self, PyObject* args,
                                         PyObject* kwargs) {
    static char* keywords[] = {"data", "max_length", NULL};
    Py_buffer view;
    Py_ssize_t max_length = -1;
    /* y* exports the buffer of data. If a later argument fails to parse, Python releases the view
       itself, so the early return has nothing to undo. */
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|n:decompress", keywords, &view, &max_length))
        return NULL;
    PyObject* out = NULL;
    /* The claim covers held, the counters and the decoder together, as decompress_piece releases
       the GIL in the middle of changing them. */
    if (vornic_py_claim(&self->busy, "Decompressor") == 0) {
        out = decompress_piece(self, vornic_py_state_of((PyObject*)self), &view, max_length);
        self->busy = 0;
    }
    PyBuffer_Release(&view);
    return out;
}

static PyObject* decompressor_eof(DecompressorObject* self, void* closure) {
    (void)closure;
    return PyBool_FromLong(self->eof);
}

static PyObject* decompressor_needs_input(DecompressorObject* self, void* closure) {
    (void)closure;
    return PyBool_FromLong(self->needs_input);
}

static PyObject* decompressor_unused_data(DecompressorObject* self, void* closure) {
    (void)closure;
    /* The getter must return a reference of its own; the object keeps the one in the field. */
    return Py_NewRef(self->unused_data);
}

static PyMethodDef decompressor_methods[] = {
    {"decompress", (PyCFunction)(void (*)(void))decompressor_decompress,
     METH_VARARGS | METH_KEYWORDS,
     "decompress($self, /, data, max_length=-1)\n--\n\n"
     "Restore what data (any bytes-like object) and the input held from earlier calls allow,\n"
     "and return it as bytes: at most max_length bytes when it is not negative; input that\n"
     "cannot be used yet is kept for the next call. Bytes after the end of the file go to\n"
     "unused_data; EOFError after the end."},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef decompressor_getset[] = {
    {"eof", (getter)decompressor_eof, NULL, "True once the whole file has been restored.", NULL},
    {"needs_input", (getter)decompressor_needs_input, NULL,
     "False when decompress() can give more output before it needs more input: the last call\n"
     "stopped at max_length.",
     NULL},
    {"unused_data", (getter)decompressor_unused_data, NULL,
     "The bytes found after the end of the file (b'' before the end).", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyType_Slot decompressor_slots[] = {
    {Py_tp_new, decompressor_new},
    {Py_tp_dealloc, decompressor_dealloc},
    {Py_tp_methods, decompressor_methods},
    {Py_tp_getset, decompressor_getset},
    {Py_tp_doc,
     "Decompressor(format=FORMAT_ANY)\n"
     "--\n\n"
     "Restores one compressed file from pieces of any size, as lzma.LZMADecompressor does:\n"
     "decompress() returns what it can, eof turns True at the file's end, unused_data holds\n"
     "what follows it, needs_input tells whether more input is needed. A file of another\n"
     "format than the one given raises Error (INVALID_FORMAT).\n"
     "\n"
     "A file cut short never reaches eof: the caller that knows the input has ended reports\n"
     "it (the file objects raise EOFError). One thread at a time (RuntimeError otherwise)."},
    {0, NULL},
};

/* No garbage collector support is needed: the one Python object held besides the type is a bytes
   object, which cannot lead back to the Decompressor. */
PyType_Spec vornic_py_decompressor_spec = {
    .name = "vornic.Decompressor",
    .basicsize = sizeof(DecompressorObject),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .slots = decompressor_slots,
};

/* ---- Compressor ------------------------------------------------------------------------ */

typedef struct {
    PyObject ob_base;
    vornic_encoder* enc;
    int busy;
    /* Set at the start of flush(), before its work, so it also stays set when that work fails. */
    char flushed;
    char streaming;       /* a length was given: data goes through the incremental calls */
    char complete;        /* streaming: the library gave the last byte of the file */
    vornic_result failed; /* the result that ended the file, or VORNIC_OK */
    PyObject* kept;       /* without a length: a list of the input's pieces, until flush */
    /* The sum of the lengths of the pieces in kept, checked against the input limit as each piece
       comes. */
    Py_ssize_t kept_size;
} CompressorObject;

static PyObject* compressor_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {"format", "length", NULL};
    int format = VORNIC_FORMAT_6V;
    PyObject* length_arg = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|iO:Compressor", keywords, &format,
                                     &length_arg))
        return NULL;
    if (vornic_py_check_format(format, 0) < 0) return NULL;
    /* From here on -1 stands for no length given. */
    Py_ssize_t length = -1;
    if (length_arg != Py_None) {
        /* Takes any object with __index__; naming the exception makes a value too big for
           Py_ssize_t raise OverflowError instead of being clipped. */
        length = PyNumber_AsSsize_t(length_arg, PyExc_OverflowError);
        /* -1 is also a possible value, so only a pending exception tells a failure apart. */
        if (length == -1 && PyErr_Occurred()) return NULL;
        /* A -1 from the caller has to be refused here, or it would pass for no length given. */
        if (length < 0) {
            PyErr_SetString(PyExc_ValueError, "length must not be negative");
            return NULL;
        }
    }
    CompressorObject* self = (CompressorObject*)type->tp_alloc(type, 0);
    if (self == NULL) return NULL;
    vornic_py_state* st = vornic_py_state_of((PyObject*)self);
    /* Checked before the encoder is created, so that a length over the limit costs no model
       memory. */
    if (length >= 0 && vornic_py_check_size(st, length) < 0) {
        Py_DECREF(self);
        return NULL;
    }
    self->streaming = length >= 0;
    /* The list exists only without a length; kept stays NULL when streaming. */
    if (!self->streaming && (self->kept = PyList_New(0)) == NULL) {
        Py_DECREF(self);
        return NULL;
    }
    vornic_result r = VORNIC_OUT_OF_MEMORY;
    Py_BEGIN_ALLOW_THREADS;
    self->enc = vornic_encoder_create((vornic_format)format);
    /* Only streaming begins a file here. Without a length, flush_file codes everything through the
       one-shot call. */
    if (self->enc != NULL)
        r = self->streaming ? vornic_compress_begin(self->enc, (uint64_t)length) : VORNIC_OK;
    Py_END_ALLOW_THREADS;
    if (r != VORNIC_OK) {
        /* st was looked up through self, so the error is raised while self is still alive. */
        vornic_py_raise(st, r);
        Py_DECREF(self);
        return NULL;
    }
    return (PyObject*)self;
}

static void compressor_dealloc(CompressorObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    vornic_encoder* enc = self->enc;
    Py_BEGIN_ALLOW_THREADS;
    vornic_encoder_free(enc);
    Py_END_ALLOW_THREADS;
    /* NULL when streaming, and also after flush_file has cleared it. */
    Py_XDECREF(self->kept);
    type->tp_free((PyObject*)self);
    Py_DECREF(type);
}

/* Streaming: gives data to the library and returns the output it gives back. */
static PyObject* feed(CompressorObject* self, vornic_py_state* st, const char* data, size_t n) {
    /* An empty piece after the last byte is harmless, but any further data breaks the announced
       length. The failure is stored, so later calls repeat it. */
    if (self->complete && n > 0) self->failed = VORNIC_LENGTH_MISMATCH; /* more than announced */
    if (self->failed != VORNIC_OK) {
        vornic_py_raise(st, self->failed);
        return NULL;
    }
    /* The library has ended the file; an empty compress() or the flush() that follows has nothing
       left to give. */
    if (self->complete) return PyBytes_FromStringAndSize(NULL, 0);
    vornic_py_sink sink = {.limit = SIZE_MAX};
    vornic_in_buffer in = {data, n, 0};
    vornic_result r;
    for (;;) {
        if (sink.size == sink.capacity) {
            /* The bound for an empty input counts the header, so the first room is above 0 and
               sink.bytes is set before PyBytes_AS_STRING reads it. Half the input is added as a
               guess; if that is short, asking for 1 byte doubles the capacity. */
            const size_t room =
                sink.bytes == NULL
                    ? vornic_compress_bound(vornic_encoder_format(self->enc), 0) + n / 2
                    : 1;
            if (vornic_py_sink_reserve(&sink, room) < 0) goto fail;
        }
        vornic_out_buffer out = {PyBytes_AS_STRING(sink.bytes) + sink.size,
                                 sink.capacity - sink.size, 0};
        /* Remembered so that a turn in which nothing moves can be recognised below. */
        const size_t taken = in.pos;
        Py_BEGIN_ALLOW_THREADS;
        r = vornic_compress_next(self->enc, &out, &in);
        Py_END_ALLOW_THREADS;
        sink.size += out.pos;
        if (r != VORNIC_PENDING) break;
        /* Pending with a full output goes round again for more room. With room left, the library
           either has all the input and waits, or still has input and must have moved something,
           else this loop would never end. */
        if (out.pos < out.size) {
            if (in.pos == in.size) break; /* all taken: the library waits for more */
            if (in.pos == taken && out.pos == 0) {
                PyErr_SetString(PyExc_SystemError, "vornic_compress_next made no progress");
                goto fail;
            }
        }
    }
    /* VORNIC_OK means the whole announced length is coded; flush_file checks this flag to detect
       missing bytes. */
    if (r == VORNIC_OK) {
        self->complete = 1;
    } else if (r != VORNIC_PENDING) {
        self->failed = r;
        vornic_py_raise(st, r);
        goto fail;
    }
    return vornic_py_sink_finish(&sink);
fail:
    Py_XDECREF(sink.bytes);
    return NULL;
}

static PyObject* compress_piece(CompressorObject* self, vornic_py_state* st,
                                const Py_buffer* view) {
    if (self->flushed) {
        PyErr_SetString(PyExc_ValueError, "the Compressor has been flushed");
        return NULL;
    }
    if (self->streaming) return feed(self, st, view->buf, (size_t)view->len);
    /* Testing the sum reports an input that is too large at the piece that crosses the limit,
       before it is copied, and not only at flush(). */
    if (vornic_py_check_size(st, self->kept_size + view->len) < 0) return NULL;
    /* A copy is needed: the caller may reuse or change its buffer as soon as compress() returns,
       and the piece must last until flush(). */
    PyObject* piece = PyBytes_FromStringAndSize(view->buf, view->len);
    if (piece == NULL) return NULL;
    const int added = PyList_Append(self->kept, piece);
    /* The list holds its own reference, so this one goes whether or not the append worked. */
    Py_DECREF(piece);
    if (added < 0) return NULL;
    self->kept_size += view->len;
    return PyBytes_FromStringAndSize(NULL, 0);
}

static PyObject* flush_file(CompressorObject* self, vornic_py_state* st) {
    if (self->flushed) {
        PyErr_SetString(PyExc_ValueError, "repeated call to flush()");
        return NULL;
    }
    /* Set before any work, so a flush() that fails cannot be repeated: the second call raises
       ValueError. */
    self->flushed = 1;
    if (self->streaming) {
        /* Feeding no input collects what the library still has to give. With length 10 and only 7
           bytes fed, it stays pending and complete stays 0, which the next test turns into
           LENGTH_MISMATCH. */
        PyObject* rest = feed(self, st, NULL, 0);
        if (rest != NULL && !self->complete) {
            /* Fewer bytes than the length given: the file would not restore. */
            Py_DECREF(rest);
            self->failed = VORNIC_LENGTH_MISMATCH;
            vornic_py_raise(st, self->failed);
            return NULL;
        }
        return rest;
    }
    PyObject* empty = PyBytes_FromStringAndSize(NULL, 0);
    if (empty == NULL) return NULL;
    /* b"".join(kept) gives one contiguous input. The list goes through "O" as a single argument; a
       tuple would have been unpacked into several. */
    PyObject* whole = PyObject_CallMethod(empty, "join", "O", self->kept);
    Py_DECREF(empty);
    /* Lets go of the pieces before coding starts, so that they need not stay in memory beside the
       joined copy. */
    Py_CLEAR(self->kept);
    if (whole == NULL) return NULL;
    Py_buffer view;
    PyObject* out = NULL;
    if (PyObject_GetBuffer(whole, &view, PyBUF_SIMPLE) == 0) {
        out = vornic_py_compress_with(st, self->enc, &view);
        PyBuffer_Release(&view);
    }
    Py_DECREF(whole);
    return out;
}

static PyObject* compressor_compress(CompressorObject* self, PyObject* arg) {
    Py_buffer view;
    if (PyObject_GetBuffer(arg, &view, PyBUF_SIMPLE) < 0) return NULL;
    PyObject* out = NULL;
    if (vornic_py_claim(&self->busy, "Compressor") == 0) {
        out = compress_piece(self, vornic_py_state_of((PyObject*)self), &view);
        self->busy = 0;
    }
    PyBuffer_Release(&view);
    return out;
}

/* Claims the object just as compress() does, because flush_file also uses the encoder with the GIL
   released. */
static PyObject* compressor_flush(CompressorObject* self, PyObject* unused) {
    (void)unused;
    PyObject* out = NULL;
    if (vornic_py_claim(&self->busy, "Compressor") == 0) {
        out = flush_file(self, vornic_py_state_of((PyObject*)self));
        self->busy = 0;
    }
    return out;
}

static PyMethodDef compressor_methods[] = {
    {"compress", (PyCFunction)compressor_compress, METH_O,
     "compress($self, data, /)\n--\n\n"
     "Take data (any bytes-like object) and return the compressed bytes ready so far (b''\n"
     "until flush() when no length was given). More bytes than the length given raise\n"
     "Error (LENGTH_MISMATCH)."},
    {"flush", (PyCFunction)compressor_flush, METH_NOARGS,
     "flush($self, /)\n--\n\n"
     "Finish the file and return the rest of it. Fewer bytes than the length given raise\n"
     "Error (LENGTH_MISMATCH). The Compressor takes nothing after this."},
    {NULL, NULL, 0, NULL},
};

static PyType_Slot compressor_slots[] = {
    {Py_tp_new, compressor_new},
    {Py_tp_dealloc, compressor_dealloc},
    {Py_tp_methods, compressor_methods},
    {Py_tp_doc,
     "Compressor(format=FORMAT_6V, length=None)\n"
     "--\n\n"
     "Compresses one file from pieces, as lzma.LZMACompressor does: compress() for each piece,\n"
     "flush() once at the end; join what they return.\n"
     "\n"
     "The header in front of the file holds its length. With the length given, the pieces\n"
     "stream through the coder and output comes as it is ready; the pieces must add up to\n"
     "exactly that length. Without it, the Compressor keeps every piece in memory until\n"
     "flush(), which codes them all at once: give the length for large data. One thread at a\n"
     "time (RuntimeError otherwise)."},
    {0, NULL},
};

/* Like the Decompressor, this needs no garbage collector support: kept holds only bytes objects
   made in compress_piece, so it cannot form a cycle. */
PyType_Spec vornic_py_compressor_spec = {
    .name = "vornic.Compressor",
    .basicsize = sizeof(CompressorObject),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .slots = compressor_slots,
};
