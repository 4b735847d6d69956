// Makes the two self-contained files of the web build:
//   node bundle.mjs module MODULE.wasm module.js vornic.js   the script, the module inlined
//   node bundle.mjs page vornic.js PAGE_DIR vornic.html      the page, script and worker inlined
import {readFileSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';

const [mode, ...args] = process.argv.slice(2);

function fill(template, name, text) {
  const mark = '@' + name + '@';
  if (!template.includes(mark)) throw new Error('no ' + mark + ' in the template');
  // A function, so that '$' in the text is taken as it is.
  return template.replace(mark, () => text);
}

// Text inlined in a <script> or <style> element ends it at the first '</script' or '</style';
// '<!--' changes how the rest is parsed.
function checkInlinable(text, what) {
  for (const bad of ['</script', '</style', '<!--']) {
    if (text.toLowerCase().includes(bad)) throw new Error(what + ' holds ' + bad + ' and cannot be inlined');
  }
  return text;
}

if (mode === 'module') {
  const [wasm, template, out] = args;
  const base64 = readFileSync(wasm).toString('base64');
  writeFileSync(out, fill(readFileSync(template, 'utf8'), 'WASM_BASE64', base64));
} else if (mode === 'page') {
  const [script, dir, out] = args;
  const read = (name) => checkInlinable(readFileSync(join(dir, name), 'utf8'), name);
  let page = readFileSync(join(dir, 'vornic.html'), 'utf8');
  page = fill(page, 'PAGE_CSS', read('page.css'));
  page = fill(page, 'WORKER_SOURCE', checkInlinable(readFileSync(script, 'utf8'), script) + '\n' + read('worker.js'));
  page = fill(page, 'PAGE_JS', read('page.js'));
  writeFileSync(out, page);
} else {
  console.error('usage: bundle.mjs module WASM TEMPLATE OUT | page SCRIPT PAGE_DIR OUT');
  process.exit(2);
}
