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
 * The module compiles when the script loads. Where an engine allows that only asynchronously
 * (on the main thread of some browsers) the functions throw until `vornic.ready` resolves;
 * `ready` also waits for a warm-up that has the engine optimise the coders, so a program that
 * codes a large file right after loading awaits it first. Loads as a CommonJS module (require,
 * or import from Node) or as a plain script, which sets the global `vornic`.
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
  const INPUT_TOO_LARGE = 6;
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

  let compiled = null; // the WebAssembly.Module
  let instance = null; // its exports, the contexts kept between calls, a scratch block
  let run = null;      // the running call: its input, its output and the callback

  function importsOf(mod) {
    const given = {
      env: {
        read(buf, n) {
          const k = Math.min(n >>> 0, run.input.length - run.pos);
          new Uint8Array(instance.exports.memory.buffer, buf >>> 0, k)
              .set(run.input.subarray(run.pos, run.pos + k));
          run.pos += k;
          if (run.progress && run.onProgress) run.onProgress(run.pos, run.input.length);
          return k;
        },
        write(buf, n) {
          n >>>= 0;
          if (n > run.limit - run.size) return 1;
          if (n > run.out.length - run.size) {
            try {
              const grown = new Uint8Array(Math.min(run.limit, Math.max(2 * run.out.length, run.size + n)));
              grown.set(run.out.subarray(0, run.size));
              run.out = grown;
            } catch (e) {
              run.outOfMemory = true;
              return 1;
            }
          }
          run.out.set(new Uint8Array(instance.exports.memory.buffer, buf >>> 0, n), run.size);
          run.size += n;
          if (!run.progress && run.onProgress) run.onProgress(run.size, run.limit);
          return 0;
        },
        // Views of the memory are made anew at every use.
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
    const scratch = exports.malloc(16) >>> 0;
    if (scratch === 0) throw new Error('vornic: no memory for the module');
    instance = {exports, scratch, encoders: {}, decoders: {}};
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

  // {format, length} from the first bytes of data, or the library's failure.
  function headerOf(data, operation) {
    const {exports: ex, scratch} = running();
    const k = Math.min(data.length, 6);
    new Uint8Array(ex.memory.buffer, scratch, k).set(data.subarray(0, k));
    const result = ex.vornic_read_header(scratch, k, scratch + 8, scratch + 12);
    if (result !== OK) fail(result, operation);
    const [format, length] = new Uint32Array(ex.memory.buffer, scratch + 8, 2);
    return {format, length};
  }

  // A context of each format, created at the first use and kept: it holds the model's memory.
  function context(kind, format, operation) {
    const inst = running();
    const cache = kind === 'encoder' ? inst.encoders : inst.decoders;
    if (!(format in cache)) {
      const ptr = inst.exports['vornic_' + kind + '_create'](format) >>> 0;
      if (ptr === 0) fail(OUT_OF_MEMORY, operation);
      cache[format] = ptr;
    }
    return cache[format];
  }

  // One run of the module over `input`, its output gathered in `reserve` bytes at first and at
  // most `limit`. A trap (memory that could not be had) leaves the instance unusable: it is
  // dropped, and the next call starts a fresh one.
  function code(operation, input, reserve, limit, options, body) {
    if (run !== null) fail(INVALID_ARGUMENT, operation); // called from a progress callback
    const onProgress = options && typeof options.onProgress === 'function' ? options.onProgress : null;
    let result;
    let outOfMemory = false;
    let output;
    try {
      run = {input, pos: 0, out: new Uint8Array(reserve), size: 0, limit, outOfMemory: false,
             onProgress, progress: operation === 'compress'};
      result = body();
      outOfMemory = run.outOfMemory;
      output = run.size === run.out.length ? run.out : run.out.slice(0, run.size);
    } catch (e) {
      // Whatever stopped the run midway (a trap, or the progress callback's own error) may have
      // left the module's state half-changed.
      instance = null;
      if (e instanceof WebAssembly.RuntimeError || e instanceof RangeError) outOfMemory = true;
      else throw e;
    } finally {
      run = null;
    }
    if (outOfMemory) fail(OUT_OF_MEMORY, operation);
    if (result !== OK) fail(result, operation);
    return output;
  }

  function compress(format, data, options) {
    const input = asBytes(data, 'compress');
    if (format !== 6 && format !== 8) fail(INVALID_ARGUMENT, 'compress');
    if (input.length > 0x7fffffff) fail(INPUT_TOO_LARGE, 'compress');
    const enc = context('encoder', format, 'compress');
    // Most data shrinks: a third of the input at first.
    return code('compress', input, Math.floor(input.length / 3) + 1024, Infinity, options,
                () => running().exports.vornic_web_compress(enc, input.length));
  }

  function decompress(data, options) {
    const input = asBytes(data, 'decompress');
    const {format, length} = headerOf(input, 'decompress');
    const dec = context('decoder', format, 'decompress');
    // The whole output at once, unless the header announces far more than the data can hold (a
    // run of one byte value shrinks about 220 times): then it grows as it comes.
    const reserve = Math.min(length, Math.max(1 << 20, 256 * input.length));
    return code('decompress', input, reserve, length, options,
                () => running().exports.vornic_web_decompress(dec));
  }

  function readHeader(data) {
    return headerOf(asBytes(data, 'readHeader'), 'readHeader');
  }

  // The library's version, "MAJOR.MINOR.PATCH".
  function version() {
    const ex = running().exports;
    return cString(ex, ex.vornic_version() >>> 0);
  }

  // A few small runs of each format, once the module is there, have the engine compile the
  // coders' loops with its optimising tier before the first real file: a run that starts on the
  // first tier stays there to its end.
  function warmUp() {
    const sample = new Uint8Array(16384);
    for (let i = 0; i < sample.length; ++i) sample[i] = 97 + ((i * i) >> 3) % 23;
    for (let round = 0; round < 2; ++round) {
      for (const format of [6, 8]) decompress(compress(format, sample));
    }
  }

  function settle(started) {
    return started.then(() => new Promise((resolve) => setTimeout(resolve, 0))).then(() => {
      try {
        warmUp();
      } catch (e) {
        // Only a speed-up: a failure here shows again at the first real call.
      }
    });
  }

  // Synchronous compilation where it is allowed; otherwise `ready` completes it.
  const wasm = decodeBase64(WASM_BASE64);
  let started;
  try {
    compiled = new WebAssembly.Module(wasm);
    start(compiled);
    started = Promise.resolve();
  } catch (e) {
    started = WebAssembly.compile(wasm).then((mod) => {
      compiled = mod;
      start(mod);
    });
  }
  const ready = settle(started);

  return {compress, decompress, readHeader, VornicError, ready, version};
});
