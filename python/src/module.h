/* What the parts of vornic._vornic share: the module's state, its errors, and the one-shot
 * coding that the module functions and the contexts both call. Every function here is called
 * with the GIL held and sets a Python error when it fails. */
#ifndef VORNIC_PY_MODULE_H
#define VORNIC_PY_MODULE_H

#include <Python.h>
#include <vornic.h>

typedef struct {
    PyObject* error;       /* vornic.Error */
    PyObject* result_type; /* vornic.Result */
    PyTypeObject* encoder_type;
    PyTypeObject* decoder_type;
    PyTypeObject* compressor_type;
    PyTypeObject* decompressor_type;
} vornic_py_state;

extern PyModuleDef vornic_py_module;
extern PyType_Spec vornic_py_encoder_spec;
extern PyType_Spec vornic_py_decoder_spec;
extern PyType_Spec vornic_py_compressor_spec;
extern PyType_Spec vornic_py_decompressor_spec;

/* The state of the module that defined an object's type, or of its subclass's base. */
static inline vornic_py_state* vornic_py_state_of(PyObject* self) {
    return (vornic_py_state*)PyModule_GetState(
        PyType_GetModuleByDef(Py_TYPE(self), &vornic_py_module));
}

/* vornic.Error for r, with .result and .name; MemoryError for VORNIC_OUT_OF_MEMORY. */
void vornic_py_raise(vornic_py_state* st, vornic_result r);
/* ValueError unless format is one the library codes (or VORNIC_FORMAT_ANY when allowed). */
int vornic_py_check_format(long format, int allow_any);
/* 0 after setting enc's threads to 1 or 2; -1 with ValueError for any other count (MemoryError
 * when the second stage's queue cannot be had). */
int vornic_py_set_threads(vornic_encoder* enc, int threads);
/* Error (INPUT_TOO_LARGE) for more than VORNIC_MAX_INPUT_SIZE bytes. */
int vornic_py_check_size(vornic_py_state* st, Py_ssize_t n);
/* Marks a context in use; RuntimeError when it already is (another thread is in a call). */
int vornic_py_claim(int* busy, const char* type_name);

/* A bytes object that grows as output is produced, never past limit; the library writes into
 * it between growths, which are made with the GIL held. */
typedef struct {
    PyObject* bytes; /* NULL until the first reserve, and after a failed one */
    size_t size;     /* bytes produced */
    size_t capacity;
    size_t limit;
} vornic_py_sink;

/* Room for `room` more bytes: at least double the capacity, at most the limit. */
int vornic_py_sink_reserve(vornic_py_sink* s, size_t room);
/* The bytes produced, as a bytes object of their size; the sink gives it up. */
PyObject* vornic_py_sink_finish(vornic_py_sink* s);

/* One file of view's bytes compressed with enc. */
PyObject* vornic_py_compress_with(vornic_py_state* st, vornic_encoder* enc, const Py_buffer* view);
/* Every file in view restored, with `context` or (NULL) a context per format made for the call. */
PyObject* vornic_py_decompress_all(vornic_py_state* st, vornic_decoder* context,
                                   const Py_buffer* view);

#endif /* VORNIC_PY_MODULE_H */
