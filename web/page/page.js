// The page: takes dropped or picked files, has the worker code them one after another, and
// lists each with its progress, sizes, ratio and a download link. Each entry's data-state is
// "waiting", "working", "done" or "failed".
'use strict';

(() => {
  const results = document.getElementById('results');
  const input = document.getElementById('files');
  const drop = document.getElementById('drop');

  // What a failure means to the person, by the library's result number.
  const MEANINGS = {
    1: 'Not a 6V or 8V file: it does not start with a 6V or 8V header.',
    2: 'Damaged: its compressed data is corrupt.',
    3: 'Damaged: its compressed data is corrupt.',
    4: 'Damaged: it ends before all of its data (it may have been cut short).',
    6: 'Too large: the formats hold less than 2 GiB.',
    10: 'Not enough memory: this browser tab cannot have as much as the file needs.',
  };

  function sizeText(n) {
    if (n < 1024) return n + (n === 1 ? ' byte' : ' bytes');
    const units = ['KiB', 'MiB', 'GiB'];
    let v = n / 1024;
    let u = 0;
    while (v >= 1024 && u < units.length - 1) {
      v /= 1024;
      ++u;
    }
    return v.toFixed(v < 10 ? 2 : 1) + ' ' + units[u];
  }

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  let worker = null;
  let workerError = null;
  try {
    const source = document.getElementById('worker-source').textContent;
    worker = new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
  } catch (e) {
    workerError = String(e);
  }

  const entries = new Map(); // id -> {item, bar, status, size}
  let nextId = 1;

  function setState(entry, state, text) {
    entry.item.dataset.state = state;
    entry.status.textContent = text;
  }

  function finish(entry, reply) {
    entry.bar.remove();
    if (reply.type === 'failed') {
      const meaning = MEANINGS[reply.result] || 'Could not be coded.';
      setState(entry, 'failed', meaning + ' (' + reply.error + ')');
      return;
    }
    const size = reply.data.byteLength;
    const [packed, plain] = reply.operation === 'compress' ? [size, entry.size] : [entry.size, size];
    const ratio = plain > 0 ? ((100 * packed) / plain).toFixed(1) + ' %' : '–';
    const verb = reply.operation === 'compress' ? 'Compressed' : 'Restored';
    setState(entry, 'done', verb + ': ' + sizeText(entry.size) + ' → ' + sizeText(size) +
             ' (compressed size ' + ratio + ' of the original)');
    const link = element('a', 'download', 'Download ' + reply.name);
    link.href = URL.createObjectURL(new Blob([reply.data], {type: 'application/octet-stream'}));
    link.download = reply.name;
    entry.item.append(link);
  }

  if (worker !== null) {
    worker.onmessage = (event) => {
      const reply = event.data;
      const entry = entries.get(reply.id);
      if (reply.type === 'progress') {
        setState(entry, 'working', 'Coding… ' + Math.floor((100 * reply.done) / reply.total) + ' %');
        entry.bar.max = reply.total;
        entry.bar.value = reply.done;
        return;
      }
      finish(entry, reply);
      entries.delete(reply.id);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      for (const entry of entries.values()) {
        entry.bar.remove();
        setState(entry, 'failed', 'Could not be coded: ' + event.message);
      }
      entries.clear();
    };
  }

  function format() {
    return Number(document.querySelector('input[name="format"]:checked').value);
  }

  function addFile(file) {
    const item = element('li', 'result');
    const name = element('span', 'name', file.name);
    const status = element('span', 'status');
    const bar = element('progress', 'bar');
    item.append(name, status, bar);
    results.prepend(item);
    const entry = {item, bar, status, name: file.name, size: file.size};
    if (worker === null) {
      bar.remove();
      setState(entry, 'failed', 'This browser cannot run the page\'s worker: ' + workerError);
      return;
    }
    const id = nextId++;
    entries.set(id, entry);
    setState(entry, 'waiting', sizeText(file.size) + ', waiting…');
    const chosen = format();
    file.arrayBuffer().then(
        (data) => worker.postMessage({id, name: file.name, format: chosen, data}, [data]),
        (e) => {
          entries.delete(id);
          bar.remove();
          setState(entry, 'failed', 'Could not be read: ' + e.message);
        });
  }

  input.addEventListener('change', () => {
    for (const file of input.files) addFile(file);
    input.value = '';
  });
  for (const type of ['dragenter', 'dragover']) {
    drop.addEventListener(type, (event) => {
      event.preventDefault();
      drop.classList.add('over');
    });
  }
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    for (const file of event.dataTransfer.files) addFile(file);
  });
  // A file dropped beside the zone is not opened by the browser in place of the page.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => event.preventDefault());
})();
