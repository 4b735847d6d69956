/* vornic.js: compression in the 6V and 8V formats, in the browser and in Node; all of the coding
 * runs on this machine, in WebAssembly.
 *
 *   compress(format, bytes)  format 6 or 8, bytes a Uint8Array: the compressed file
 *   decompress(bytes)        the restored data; the format is taken from the magic
 *   readHeader(bytes)        {format, length} of a compressed file
 *
 * Each returns a new Uint8Array (readHeader an object) and throws a VornicError on failure, with
 * .result the library's result number and .name its name ("unexpected end of file", ...).
 * compress and decompress take an optional third argument {onProgress(done, total)}, called
 * while the data is coded, once per block.
 *
 * The module compiles when the script loads. Browsers allow that only asynchronously on their
 * main thread: there, await `vornic.ready` before the first call; in Node and in workers the
 * functions work at once. Loads as a CommonJS module (require, or import from Node) or as a
 * plain script, which sets the global `vornic`.
 */
(function (root, factory) {
  'use strict';
  const api = factory();
  if (typeof module === 'object' && module && module.exports) {
    module.exports.compress = api.compress;
    module.exports.decompress = api.decompress;
    module.exports.readHeader = api.readHeader;
    module.exports.VornicError = api.VornicError;
    module.exports.version = api.version;
    module.exports.ready = api.ready;
  } else {
    root.vornic = api;
  }
})(typeof globalThis !== 'undefined' ? globalThis : this, function () {
  'use strict';

  // Filled in by web/tools/bundle.mjs: the WebAssembly module, base64.
  const WASM_BASE64 = '@WASM_BASE64@';

  // The library's results that the glue itself returns (include/vornic.h).
  const OK = 0;
  const OUT_OF_MEMORY = 10;
  const INVALID_ARGUMENT = 11;

  class VornicError extends Error {
    constructor(result, name, operation) {
      super(operation + ': ' + name);
      Object.defineProperty(this, 'name', {value: name, enumerable: false, configurable: true,
                                           writable: true});
      this.result = result;
    }
  }

  function decodeBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  let compiled = null;   // the WebAssembly.Module
  let instance = null;   // its exports, with the contexts kept between calls
  let onProgress = null; // the running call's callback

  function importsOf(mod) {
    const given = {
      env: {
        progress(done, total) {
          if (onProgress !== null) onProgress(done, total);
        },
        // The views of the memory are made anew after every call.
        emscripten_notify_memory_growth() {},
      },
    };
    // Whatever else the module imports (the C runtime's exit, say) must never run.
    for (const imp of WebAssembly.Module.imports(mod)) {
      given[imp.module] = given[imp.module] || {};
      if (!(imp.name in given[imp.module])) {
        given[imp.module][imp.name] = () => {
          throw new Error('vornic: the module called ' + imp.module + '.' + imp.name);
        };
      }
    }
    return given;
  }

  function start(mod) {
    const exports = new WebAssembly.Instance(mod, importsOf(mod)).exports;
    if (exports._initialize) exports._initialize();
    instance = {exports, encoders: {}, decoders: {}};
  }

  // Synchronous compilation where it is allowed; otherwise `ready` completes it.
  const bytes = decodeBase64(WASM_BASE64);
  let ready;
  try {
    compiled = new WebAssembly.Module(bytes);
    start(compiled);
    ready = Promise.resolve();
  } catch (e) {
    ready = WebAssembly.compile(bytes).then((mod) => {
      compiled = mod;
      start(mod);
    });
  }

  function running() {
    if (instance === null) {
      if (compiled === null) {
        throw new Error('vornic: the module is still compiling; await vornic.ready first');
      }
      start(compiled);
    }
    return instance;
  }

  function cString(ex, ptr) {
    const heap = new Uint8Array(ex.memory.buffer);
    let end = ptr;
    while (heap[end] !== 0) ++end;
    return new TextDecoder().decode(heap.subarray(ptr, end));
  }

  function fail(result, operation) {
    const ex = running().exports;
    throw new VornicError(result, cString(ex, ex.vornic_result_name(result) >>> 0), operation);
  }

  function asBytes(data, operation) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    return fail(INVALID_ARGUMENT, operation);
  }

  // Runs body(ex, src, n) with the input copied into the module's memory. A trap (memory that
  // could not be had on the way) leaves the instance unusable: it is dropped, and the next call
  // starts a fresh one.
  function withInput(data, operation, body) {
    const inst = running();
    const ex = inst.exports;
    try {
      const src = ex.malloc(Math.max(data.length, 1)) >>> 0;
      if (src === 0) fail(OUT_OF_MEMORY, operation);
      try {
        new Uint8Array(ex.memory.buffer).set(data, src);
        return body(ex, src, data.length);
      } finally {
        if (instance === inst) ex.free(src);
      }
    } catch (e) {
      if (e instanceof WebAssembly.RuntimeError) {
        instance = null;
        fail(OUT_OF_MEMORY, operation);
      }
      throw e;
    }
  }

  // A context of each format, created at the first use and kept: it holds the model's memory.
  function context(ex, kind, format, operation) {
    const cache = kind === 'encoder' ? instance.encoders : instance.decoders;
    if (!(format in cache)) {
      const ptr = ex['vornic_' + kind + '_create'](format) >>> 0;
      if (ptr === 0) fail(OUT_OF_MEMORY, operation);
      cache[format] = ptr;
    }
    return cache[format];
  }

  // One coding run of the glue, which leaves its output's address and size at `out`.
  function code(ex, run, operation, options) {
    const out = ex.malloc(8) >>> 0;
    if (out === 0) fail(OUT_OF_MEMORY, operation);
    onProgress = options && typeof options.onProgress === 'function' ? options.onProgress : null;
    let result;
    try {
      result = run(out);
    } finally {
      onProgress = null;
    }
    const [data, size] = new Uint32Array(ex.memory.buffer, out, 2);
    ex.free(out);
    if (result !== OK) {
      ex.free(data);
      fail(result, operation);
    }
    const bytes = new Uint8Array(ex.memory.buffer, data, size).slice();
    ex.free(data);
    return bytes;
  }

  function compress(format, data, options) {
    const input = asBytes(data, 'compress');
    if (format !== 6 && format !== 8) fail(INVALID_ARGUMENT, 'compress');
    return withInput(input, 'compress', (ex, src, n) => {
      const enc = context(ex, 'encoder', format, 'compress');
      return code(ex, (out) => ex.vornic_web_compress(enc, src, n, out), 'compress', options);
    });
  }

  function headerOf(ex, src, n, operation) {
    const fields = ex.malloc(8) >>> 0;
    if (fields === 0) fail(OUT_OF_MEMORY, operation);
    const result = ex.vornic_read_header(src, n, fields, fields + 4);
    const [format, length] = new Uint32Array(ex.memory.buffer, fields, 2);
    ex.free(fields);
    if (result !== OK) fail(result, operation);
    return {format, length};
  }

  function decompress(data, options) {
    const input = asBytes(data, 'decompress');
    return withInput(input, 'decompress', (ex, src, n) => {
      const dec = context(ex, 'decoder', headerOf(ex, src, n, 'decompress').format, 'decompress');
      return code(ex, (out) => ex.vornic_web_decompress(dec, src, n, out), 'decompress', options);
    });
  }

  function readHeader(data) {
    const input = asBytes(data, 'readHeader');
    return withInput(input, 'readHeader', (ex, src, n) => headerOf(ex, src, n, 'readHeader'));
  }

  // The library's version, "MAJOR.MINOR.PATCH".
  function version() {
    const ex = running().exports;
    return cString(ex, ex.vornic_version() >>> 0);
  }

  return {compress, decompress, readHeader, VornicError, ready, version};
});
