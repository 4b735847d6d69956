// The page's worker: codes one file per message, after vornic.js in the same script.
//   in:  {id, name, format, data: ArrayBuffer}
//   out: {id, type: 'progress', done, total}
//        {id, type: 'done', operation: 'compress' | 'restore', name, data: ArrayBuffer}
//        {id, type: 'failed', operation, result, error}
'use strict';

const SUFFIX = /\.([68])v$/i;

// Progress goes out at most every 50 ms, so that the messages never outnumber the frames.
function reporter(id) {
  let last = 0;
  return (done, total) => {
    const now = Date.now();
    if (now - last < 50 && done < total) return;
    last = now;
    postMessage({id, type: 'progress', done, total});
  };
}

// Compressed data is recognised by its header. A file that has the header by chance but no
// suffix and does not decode is compressed instead; with the suffix, the failure is reported.
function codeFile({id, name, format, data}) {
  const bytes = new Uint8Array(data);
  const onProgress = reporter(id);
  const suffixed = SUFFIX.test(name);
  let looksCompressed = false;
  try {
    vornic.readHeader(bytes);
    looksCompressed = true;
  } catch (e) {
    if (!(e instanceof vornic.VornicError)) throw e;
    if (suffixed) return {id, type: 'failed', operation: 'restore', result: e.result, error: e.name};
  }
  if (looksCompressed) {
    try {
      const restored = vornic.decompress(bytes, {onProgress});
      const out = suffixed ? name.replace(SUFFIX, '') : name + '.restored';
      return {id, type: 'done', operation: 'restore', name: out, data: restored.buffer};
    } catch (e) {
      if (!(e instanceof vornic.VornicError)) throw e;
      if (suffixed) return {id, type: 'failed', operation: 'restore', result: e.result, error: e.name};
    }
  }
  try {
    const packed = vornic.compress(format, bytes, {onProgress});
    return {id, type: 'done', operation: 'compress', name: name + '.' + format + 'v', data: packed.buffer};
  } catch (e) {
    if (!(e instanceof vornic.VornicError)) throw e;
    return {id, type: 'failed', operation: 'compress', result: e.result, error: e.name};
  }
}

onmessage = (event) => {
  let reply;
  try {
    reply = codeFile(event.data);
  } catch (e) {
    reply = {id: event.data.id, type: 'failed', operation: 'code', result: -1, error: String(e)};
  }
  postMessage(reply, reply.data ? [reply.data] : []);
};
