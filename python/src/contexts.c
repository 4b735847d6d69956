/* vornic.Encoder and vornic.Decoder: a library context each, made once and reused by every call,
 * so that many small files do not each pay for a context's memory. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "module.h"

typedef struct {
    PyObject ob_base;
    /* Owned by the object: created in encoder_new, freed in encoder_dealloc, and the same context
       for every compress() in between. */
    vornic_encoder* enc;
    /* The count encoder_new passed to the library, kept here for the getter. */
    int threads;
    /* Read and changed only with the GIL held. vornic_py_claim sets it, and the method that made
       the claim clears it. */
    int busy;
} EncoderObject;

/* Same shape as EncoderObject, without a thread count: tp_alloc zeroes it, so dec is NULL and busy
   is 0 until decoder_new goes on. */
typedef struct {
    PyObject ob_base;
    vornic_decoder* dec;
    int busy;
} DecoderObject;

/* The name as a user wrote it, for messages and repr: "6V", or "any" for VORNIC_FORMAT_ANY. */
static const char* format_text(vornic_format f) {
    const char* name = vornic_format_name(f);
    /* Keeps a NULL away from the %s in the two repr functions. */
    return name != NULL ? name : "any";
}

/* All set-up happens in tp_new and there is no tp_init slot, so calling __init__ again cannot swap
   the context under a running call. */
static PyObject* encoder_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {"format", "threads", NULL};
    int format = VORNIC_FORMAT_6V;
    int threads = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|ii:Encoder", keywords, &format, &threads))
        return NULL;
    /* The 0 refuses VORNIC_FORMAT_ANY: an encoder has to write one particular format. */
    if (vornic_py_check_format(format, 0) < 0) return NULL;
    EncoderObject* self = (EncoderObject*)type->tp_alloc(type, 0);
    if (self == NULL) return NULL;
    Py_BEGIN_ALLOW_THREADS;
    self->enc = vornic_encoder_create((vornic_format)format);
    Py_END_ALLOW_THREADS;
    /* The format was checked above, so NULL is reported as memory running out. The exception is
       set only after the GIL is back. */
    if (self->enc == NULL) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    /* The range of threads is checked inside this call, after the context exists. A refusal
       therefore has a context to give back, which the decref does through encoder_dealloc. */
    if (vornic_py_set_threads(self->enc, threads) < 0) {
        Py_DECREF(self);
        return NULL;
    }
    self->threads = threads;
    return (PyObject*)self;
}

/* Instances of a type made from a PyType_Spec hold a reference to that type. It is dropped last,
   because tp_free is still reached through the type. */
static void encoder_dealloc(EncoderObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    /* Copied to a local so that the code running without the GIL does not touch the Python object. */
    vornic_encoder* enc = self->enc;
    Py_BEGIN_ALLOW_THREADS;
    vornic_encoder_free(enc);
    Py_END_ALLOW_THREADS;
    type->tp_free((PyObject*)self);
    Py_DECREF(type);
}

/* The buffer stays exported until coding ends, so its memory remains valid while the GIL is
   released; a bytearray, for example, refuses to be resized meanwhile. */
static PyObject* encoder_compress(EncoderObject* self, PyObject* arg) {
    Py_buffer view;
    if (PyObject_GetBuffer(arg, &view, PyBUF_SIMPLE) < 0) return NULL;
    PyObject* out = NULL;
    /* When the claim fails, RuntimeError is already set and out stays NULL; busy is left alone, as
       it belongs to the other call. */
    if (vornic_py_claim(&self->busy, "Encoder") == 0) {
        out = vornic_py_compress_with(vornic_py_state_of((PyObject*)self), self->enc, &view);
        /* Cleared whether coding worked or not, otherwise one failed call would lock the Encoder
           for good. */
        self->busy = 0;
    }
    PyBuffer_Release(&view);
    return out;
}

static PyObject* encoder_format(EncoderObject* self, void* closure) {
    (void)closure;
    return PyLong_FromLong((long)vornic_encoder_format(self->enc));
}

static PyObject* encoder_threads(EncoderObject* self, void* closure) {
    (void)closure;
    return PyLong_FromLong(self->threads);
}

static PyObject* encoder_repr(EncoderObject* self) {
    return PyUnicode_FromFormat("<vornic.Encoder %s>",
                                format_text(vornic_encoder_format(self->enc)));
}

static PyMethodDef encoder_methods[] = {
    {"compress", (PyCFunction)encoder_compress, METH_O,
     "compress($self, data, /)\n--\n\n"
     "Compress data (any bytes-like object) into one file of the context's format."},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef encoder_getset[] = {
    {"format", (getter)encoder_format, NULL, "The format the context writes.", NULL},
    {"threads", (getter)encoder_threads, NULL, "The threads its calls use: 1 or 2.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyType_Slot encoder_slots[] = {
    {Py_tp_new, encoder_new},
    {Py_tp_dealloc, encoder_dealloc},
    {Py_tp_repr, encoder_repr},
    {Py_tp_methods, encoder_methods},
    {Py_tp_getset, encoder_getset},
    {Py_tp_doc,
     "Encoder(format=FORMAT_6V, threads=1)\n"
     "--\n\n"
     "A reusable compression context: the model memory (encoder_memory(format) bytes) is\n"
     "taken once, here, and every compress() call reuses it. threads=2 codes an input of\n"
     "more than 64 KiB on two threads (the parse and the coding of its tokens), with the same\n"
     "bytes.\n"
     "\n"
     "Give each thread its own: a call made while another thread is inside one raises\n"
     "RuntimeError. Calls release the GIL, so contexts in several threads run in parallel."},
    {0, NULL},
};

/* No Py_TPFLAGS_HAVE_GC: the object refers to no Python object but its type. Subclasses are
   allowed, which is why encoder_new allocates through type->tp_alloc and not with a fixed size. */
PyType_Spec vornic_py_encoder_spec = {
    .name = "vornic.Encoder",
    .basicsize = sizeof(EncoderObject),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .slots = encoder_slots,
};

static PyObject* decoder_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {"format", NULL};
    int format = VORNIC_FORMAT_ANY;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|i:Decoder", keywords, &format)) return NULL;
    /* The 1 lets VORNIC_FORMAT_ANY through, which is also the default: a decoder can learn the
       format from each file's header. */
    if (vornic_py_check_format(format, 1) < 0) return NULL;
    DecoderObject* self = (DecoderObject*)type->tp_alloc(type, 0);
    if (self == NULL) return NULL;
    Py_BEGIN_ALLOW_THREADS;
    self->dec = vornic_decoder_create((vornic_format)format);
    Py_END_ALLOW_THREADS;
    /* As in encoder_new, the decref runs the dealloc function and so returns the half-made object. */
    if (self->dec == NULL) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    return (PyObject*)self;
}

/* Follows encoder_dealloc: context first, without the GIL, then the object, then its reference to
   the type. */
static void decoder_dealloc(DecoderObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    vornic_decoder* dec = self->dec;
    Py_BEGIN_ALLOW_THREADS;
    vornic_decoder_free(dec);
    Py_END_ALLOW_THREADS;
    type->tp_free((PyObject*)self);
    Py_DECREF(type);
}

static PyObject* decoder_decompress(DecoderObject* self, PyObject* arg) {
    Py_buffer view;
    if (PyObject_GetBuffer(arg, &view, PyBUF_SIMPLE) < 0) return NULL;
    PyObject* out = NULL;
    if (vornic_py_claim(&self->busy, "Decoder") == 0) {
        /* With a context passed in, vornic_py_decompress_all uses it for every file in the data
           and leaves freeing it to decoder_dealloc. */
        out = vornic_py_decompress_all(vornic_py_state_of((PyObject*)self), self->dec, &view);
        self->busy = 0;
    }
    PyBuffer_Release(&view);
    return out;
}

static PyObject* decoder_format(DecoderObject* self, void* closure) {
    (void)closure;
    return PyLong_FromLong((long)vornic_decoder_format(self->dec));
}

static PyObject* decoder_repr(DecoderObject* self) {
    return PyUnicode_FromFormat("<vornic.Decoder %s>",
                                format_text(vornic_decoder_format(self->dec)));
}

static PyMethodDef decoder_methods[] = {
    {"decompress", (PyCFunction)decoder_decompress, METH_O,
     "decompress($self, data, /)\n--\n\n"
     "Restore the compressed files in data, as vornic.decompress() does; each must be of the\n"
     "context's format (any format for FORMAT_ANY), else Error (INVALID_FORMAT)."},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef decoder_getset[] = {
    {"format", (getter)decoder_format, NULL,
     "The format the context restores: FORMAT_6V, FORMAT_8V or FORMAT_ANY.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyType_Slot decoder_slots[] = {
    {Py_tp_new, decoder_new},
    {Py_tp_dealloc, decoder_dealloc},
    {Py_tp_repr, decoder_repr},
    {Py_tp_methods, decoder_methods},
    {Py_tp_getset, decoder_getset},
    {Py_tp_doc,
     "Decoder(format=FORMAT_ANY)\n"
     "--\n\n"
     "A reusable decompression context for one format, or for every format (FORMAT_ANY,\n"
     "which holds each format's model: decoder_memory(FORMAT_ANY) bytes).\n"
     "\n"
     "Give each thread its own: a call made while another thread is inside one raises\n"
     "RuntimeError. Calls release the GIL, so contexts in several threads run in parallel."},
    {0, NULL},
};

PyType_Spec vornic_py_decoder_spec = {
    .name = "vornic.Decoder",
    .basicsize = sizeof(DecoderObject),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .slots = decoder_slots,
};
