// vornic.html in headless Chromium, opened from disk: files go in through the page's own file
// input, and the offered downloads must be the right files under the right names.
//   node page_test.mjs VORNIC_HTML SAMPLES_DIR GOLDEN_DIR SCREENSHOT.png
// The golden files are the native programs' output for the sample (tests/fixtures/golden).
import assert from 'node:assert/strict';
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {pathToFileURL} from 'node:url';

import {launch} from './chromium.mjs';

const [html, samples, golden, screenshot] = process.argv.slice(2);
if (!screenshot) {
  console.error('usage: page_test.mjs VORNIC_HTML SAMPLES_DIR GOLDEN_DIR SCREENSHOT.png');
  process.exit(2);
}
const work = mkdtempSync(join(tmpdir(), 'vornic-page-'));
const text = readFileSync(join(samples, 'harbour-notes.txt'));
const packed8 = readFileSync(join(golden, 'harbour-notes.8v'));
const packed6 = readFileSync(join(golden, 'harbour-notes.6v'));

// The inputs, each under the name the page sees.
function file(name, bytes) {
  const dir = mkdtempSync(join(work, 'in-'));
  writeFileSync(join(dir, name), bytes);
  return join(dir, name);
}
// Words in a pseudo-random order: large enough that coding takes a while.
function largeText(n) {
  const words = text.toString('latin1').split(/\s+/);
  let x = 12345;
  const parts = [];
  let size = 0;
  while (size < n) {
    x = (x * 1103515245 + 12345) >>> 0;
    const w = words[x % words.length] + ' ';
    parts.push(w);
    size += w.length;
  }
  return Buffer.from(parts.join('').slice(0, n), 'latin1');
}

const browser = await launch();
let failed = false;
try {
  const page = await browser.openPage(pathToFileURL(html).href, ['Network.enable']);
  await page.send('Emulation.setDeviceMetricsOverride',
                  {width: 900, height: 1100, deviceScaleFactor: 1, mobile: false});

  assert.match(await page.evaluate('document.getElementById("local").textContent'),
               /on this computer[^]*never uploaded/);
  // The page's own thread never codes: the module is only in the worker.
  assert.equal(await page.evaluate('typeof vornic'), 'undefined');

  const {root} = await page.send('DOM.getDocument');
  const {nodeId} = await page.send('DOM.querySelector', {nodeId: root.nodeId, selector: '#files'});
  let entries = 0;
  // Gives the files to the page's input as a person picking them would, and waits until all are
  // coded; returns the new entries, newest first as the page lists them.
  async function pick(format, ...paths) {
    await page.evaluate(`document.querySelector('input[name="format"][value="${format}"]').click()`);
    await page.send('DOM.setFileInputFiles', {nodeId, files: paths});
    entries += paths.length;
    await page.until(`document.querySelectorAll('#results li[data-state="done"], ` +
                     `#results li[data-state="failed"]').length === ${entries}`);
    return page.evaluate(`Promise.all([...document.querySelectorAll('#results li')]
      .slice(0, ${paths.length}).map(async (li) => {
        const a = li.querySelector('a');
        const bytes = a ? new Uint8Array(await (await fetch(a.href)).arrayBuffer()) : null;
        let b64 = '';
        if (bytes) for (let i = 0; i < bytes.length; i += 0x8000)
          b64 += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return {name: li.querySelector('.name').textContent, state: li.dataset.state,
                status: li.querySelector('.status').textContent,
                download: a ? a.download : null, bytes: a ? btoa(b64) : null};
      }))`);
  }
  const bytesOf = (entry) => Buffer.from(entry.bytes, 'base64');

  // A large file: the progress bar moves before the result comes.
  const large = largeText(12 << 20);
  await page.evaluate(`window.progressSeen = [];
    new MutationObserver(() => {
      for (const p of document.querySelectorAll('#results progress'))
        if (p.value > 0 && p.value < p.max) window.progressSeen.push(p.value / p.max);
    }).observe(document.getElementById('results'), {subtree: true, attributes: true, childList: true,
                                                    characterData: true});`);
  const [big] = await pick(6, file('large.txt', large));
  assert.equal(big.state, 'done', big.status);
  assert.equal(big.download, 'large.txt.6v');
  assert.ok((await page.evaluate('window.progressSeen.length')) > 0, 'no progress was shown');
  const restoredBig = await pick(6, file('large.txt.6v', bytesOf(big)));
  assert.ok(bytesOf(restoredBig[0]).equals(large), 'the large file does not come back');

  // Compressed in the chosen format, byte for byte as the native programs do.
  const [c8] = await pick(8, file('harbour-notes.txt', text));
  assert.equal(c8.download, 'harbour-notes.txt.8v');
  assert.ok(bytesOf(c8).equals(packed8), '8V output differs from the native program\'s');
  assert.match(c8.status, /4\.85 KiB → 3\.34 KiB \(compressed size 68\.9 %/);

  // Restored, whatever format is chosen; several files at once.
  const restored = await pick(8, file('harbour-notes.txt.6v', packed6), file('NOTES.8V', packed8));
  for (const r of restored) {
    assert.equal(r.state, 'done', r.status);
    assert.ok(bytesOf(r).equals(text), r.name + ' does not restore the sample');
  }
  assert.deepEqual(restored.map((r) => r.download).sort(), ['NOTES', 'harbour-notes.txt']);

  // Damaged and foreign files: a message and no download.
  const bad = await pick(6, file('cut.txt.8v', packed8.subarray(0, packed8.length >> 1)),
                         file('letter.6v', text));
  const byName = Object.fromEntries(bad.map((r) => [r.name, r]));
  for (const r of bad) assert.equal(r.state, 'failed');
  assert.equal(byName['cut.txt.8v'].download, null);
  assert.match(byName['cut.txt.8v'].status, /^Damaged: it ends before all of its data/);
  assert.match(byName['letter.6v'].status, /^Not a 6V or 8V file/);

  // Nothing came from or went anywhere but the page's own file and the blobs it made.
  const urls = page.events.filter((m) => m.method === 'Network.requestWillBeSent')
      .map((m) => m.params.request.url);
  assert.ok(urls.length > 0, 'no requests were seen');
  for (const url of urls) assert.match(url, /^(file|blob|data):/);

  const shot = await page.send('Page.captureScreenshot', {format: 'png', captureBeyondViewport: true});
  writeFileSync(screenshot, Buffer.from(shot.data, 'base64'));
  console.log('page test passed; screenshot in ' + screenshot);
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  rmSync(work, {recursive: true, force: true});
  await browser.close();
}
process.exit(failed ? 1 : 0);
