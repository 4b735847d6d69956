// vornic.js in Node against the native build: the same bytes as its programs both ways on the
// sample files, and on damaged and foreign files the same result names as its library.
//   node --test api_test.mjs   with VORNIC_JS (the built vornic.js), VORNIC6, VORNIC8 and VORNIC
//   (the native programs), VORNIC_LIBRARY (the native shared library), VORNIC_SAMPLES_DIR and
//   VORNIC_CORPUS_DIR (may be absent)
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import {existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync} from 'node:fs';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {after, test} from 'node:test';
import {pathToFileURL} from 'node:url';

const require = createRequire(import.meta.url);
const env = (name) => {
  if (!process.env[name]) throw new Error(name + ' is not set');
  return process.env[name];
};
const vornic = require(env('VORNIC_JS'));
const program = (name) => env(name.toUpperCase());

const work = mkdtempSync(join(tmpdir(), 'vornic-web-'));
after(() => rmSync(work, {recursive: true, force: true}));

function sampleFiles() {
  const files = [];
  for (const dir of [env('VORNIC_SAMPLES_DIR'), process.env.VORNIC_CORPUS_DIR]) {
    if (!dir || !existsSync(dir)) continue;
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      if (name !== 'SHA256SUMS' && statSync(path).isFile()) files.push(path);
    }
  }
  return files;
}

// What the native program makes of a file: its bytes, compressed.
function nativeCompress(format, path) {
  const out = join(work, 'native.' + format + 'v');
  execFileSync(program('vornic' + format), ['e', path, out]);
  return readFileSync(out);
}

const same = (a, b) => Buffer.compare(Buffer.from(a.buffer, a.byteOffset, a.byteLength), b) === 0;

for (const path of sampleFiles()) {
  test('the same bytes as the native programs: ' + path, () => {
    const data = readFileSync(path);
    for (const format of [6, 8]) {
      const expected = nativeCompress(format, path);
      assert.ok(same(vornic.compress(format, data), expected), format + 'V compression differs');
      assert.ok(same(vornic.decompress(expected), data), format + 'V restoration differs');
      assert.deepEqual(vornic.readHeader(expected), {format, length: data.length});
    }
  });
}

// What the native library makes of each file: null when it restores, else its result name.
// Read through its C API from Python's ctypes, in one process for all files.
const LIBRARY_VERDICTS = `
import ctypes, json, sys
lib = ctypes.CDLL(sys.argv[1])
lib.vornic_result_name.restype = ctypes.c_char_p
verdicts = []
for text in json.load(sys.stdin):
    data = bytes.fromhex(text)
    n = ctypes.c_size_t(len(data))
    length = ctypes.c_uint32(0)
    r = lib.vornic_read_header(data, n, None, ctypes.byref(length))
    if r == 0:
        out = ctypes.create_string_buffer(max(length.value, 1))
        written = ctypes.c_size_t(0)
        r = lib.vornic_decompress(data, n, out, ctypes.c_size_t(length.value), ctypes.byref(written))
    verdicts.append(None if r == 0 else lib.vornic_result_name(r).decode())
json.dump(verdicts, sys.stdout)
`;
function libraryVerdicts(files) {
  const r = spawnSync('/usr/bin/python3', ['-c', LIBRARY_VERDICTS, env('VORNIC_LIBRARY')],
                      {input: JSON.stringify(files.map((b) => Buffer.from(b).toString('hex'))),
                       encoding: 'utf8', maxBuffer: 1 << 26});
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

// Whether `vornic -t` restores a file (a warning, such as trailing data, is no failure).
function commandRestores(bytes) {
  const r = spawnSync(program('vornic'), ['-t', '-'], {input: bytes});
  assert.ok([0, 1, 2].includes(r.status), 'vornic -t: ' + r.stderr);
  return r.status !== 1;
}

function jsVerdict(bytes) {
  try {
    vornic.decompress(bytes);
    return null;
  } catch (e) {
    assert.ok(e instanceof vornic.VornicError, String(e));
    assert.equal(typeof e.result, 'number');
    return e.name;
  }
}

test('damaged and foreign files give the native result names', () => {
  const text = readFileSync(join(env('VORNIC_SAMPLES_DIR'), 'harbour-notes.txt'));
  const cases = [
    ['empty', new Uint8Array(0)],
    ['one byte', Uint8Array.of(0x36)],
    ['foreign magic', new TextEncoder().encode('PK\x03\x04 not ours')],
    ['plain text', text],
    ['negative length', Uint8Array.of(0x38, 0x56, 0xff, 0xff, 0xff, 0xff, 0, 0)],
  ];
  for (const format of [6, 8]) {
    const packed = nativeCompress(format, join(env('VORNIC_SAMPLES_DIR'), 'harbour-notes.txt'));
    for (const n of [2, 5, 6, 7, packed.length >> 1, packed.length - 1]) {
      cases.push([format + 'V cut to ' + n + ' bytes', packed.subarray(0, n)]);
    }
    for (const at of [6, 7, 40, packed.length >> 1, packed.length - 2]) {
      for (const mask of [0x01, 0x80, 0xff]) {
        const flipped = Uint8Array.from(packed);
        flipped[at] ^= mask;
        cases.push([format + 'V byte ' + at + ' ^ ' + mask, flipped]);
      }
    }
    const longer = Uint8Array.from(packed);
    longer[2] += 1; // one byte more announced than the stream holds
    cases.push([format + 'V length one too long', longer]);
    const shorter = Uint8Array.from(packed);
    shorter[2] -= 1;
    cases.push([format + 'V length one too short', shorter]);
    cases.push([format + 'V with trailing data', Buffer.concat([packed, Buffer.from('tail')])]);
    const other = Uint8Array.from(packed);
    other[0] = format === 6 ? 0x38 : 0x36; // the other format's magic on this stream
    cases.push([format + 'V under the other magic', other]);
  }
  const expected = libraryVerdicts(cases.map(([, bytes]) => bytes));
  cases.forEach(([name, bytes], i) => {
    assert.equal(jsVerdict(bytes), expected[i], name);
    assert.equal(commandRestores(bytes), expected[i] === null, name + ': vornic -t disagrees');
  });
  // The cases reach success and three kinds of failure: truncated, foreign, corrupt.
  const seen = new Set(expected);
  assert.ok(seen.size >= 4, 'the cases gave only ' + [...seen].join(', '));
});

test('readHeader and bad arguments', () => {
  assert.deepEqual(vornic.readHeader(Uint8Array.of(0x36, 0x56, 1, 2, 0, 0)), {format: 6, length: 0x201});
  assert.deepEqual(vornic.readHeader(Uint8Array.of(0x38, 0x56, 0xff, 0xff, 0xff, 0x7f).buffer),
                   {format: 8, length: 0x7fffffff});
  // By the library's frozen result numbers: 1 not the format, 4 truncated, 11 invalid argument.
  const fails = (f, result) =>
    assert.throws(f, (e) => e instanceof vornic.VornicError && e.result === result && e.name.length > 0);
  fails(() => vornic.readHeader(Uint8Array.of(0x36, 0x56, 0)), 4);
  fails(() => vornic.readHeader(Uint8Array.of(0x38, 0x56, 0, 0, 0, 0x80)), 1);
  fails(() => vornic.compress(7, new Uint8Array(4)), 11);
  fails(() => vornic.compress('6', new Uint8Array(4)), 11);
  fails(() => vornic.decompress('8V'), 11);
  // Other views of bytes are taken as they are.
  const data = new TextEncoder().encode('abcabcabc');
  const packed = vornic.compress(8, data);
  assert.ok(same(vornic.compress(8, new DataView(data.buffer)), Buffer.from(packed)));
  assert.deepEqual(vornic.decompress(packed.buffer), data);
});

test('progress is reported up to the whole input', () => {
  const data = new Uint8Array(1 << 20).map((_, i) => (i * 7919) >> 5);
  for (const format of [6, 8]) {
    const calls = [];
    const packed = vornic.compress(format, data, {onProgress: (done, total) => calls.push([done, total])});
    assert.ok(calls.length > 1);
    assert.deepEqual(calls.at(-1), [data.length, data.length]);
    calls.length = 0;
    vornic.decompress(packed, {onProgress: (done, total) => calls.push([done, total])});
    assert.ok(calls.length > 1);
    assert.deepEqual(calls.at(-1), [data.length, data.length]);
  }
});

test('a header that announces 2 GiB takes no memory for it', () => {
  // The output grows as it is restored, so a lying header costs nothing.
  const lie = Uint8Array.of(0x38, 0x56, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0);
  assert.throws(() => vornic.decompress(lie),
                (e) => e instanceof vornic.VornicError && e.result !== 10); // 10: out of memory
  assert.equal(vornic.decompress(vornic.compress(6, Uint8Array.of(1, 2, 3))).length, 3);
});

test('an ES module import gives the same functions by name', async () => {
  const {compress, decompress, readHeader, VornicError} = await import(pathToFileURL(env('VORNIC_JS')));
  assert.equal(compress, vornic.compress);
  assert.equal(decompress, vornic.decompress);
  assert.equal(readHeader, vornic.readHeader);
  assert.equal(VornicError, vornic.VornicError);
});

test('vornic.js stays within its budget of 150 KB', () => {
  const size = statSync(env('VORNIC_JS')).size;
  assert.ok(size < 150 * 1024, 'vornic.js is ' + size + ' bytes');
});
