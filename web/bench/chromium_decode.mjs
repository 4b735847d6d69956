// Times vornic.js restoring files in headless Chromium against the native programs, both
// measured here, and prints the median times and their ratio:
//   node chromium_decode.mjs VORNIC_JS NATIVE_PROGRAM_DIR FILE...
// Each FILE is a 6V or 8V file; NATIVE_PROGRAM_DIR holds vornic6 and vornic8. The page's time
// is the decompress call alone (the data is already in the page); the native time is the
// whole program, start-up included.
import {spawnSync} from 'node:child_process';
import {readFileSync} from 'node:fs';
import {join} from 'node:path';

import {launch} from '../test/chromium.mjs';

const [script, nativeDir, ...files] = process.argv.slice(2);
const RUNS = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

const browser = await launch();
try {
  const page = await browser.openPage('about:blank');
  await page.evaluate(readFileSync(script, 'utf8'));
  await page.evaluate('vornic.ready');
  for (const file of files) {
    const bytes = readFileSync(file);
    await page.evaluate(`window.input = Uint8Array.from(atob('${bytes.toString('base64')}'),
                                                         (c) => c.charCodeAt(0)); 0`);
    const inPage = await page.evaluate(`(() => {
      const times = [];
      for (let i = 0; i < ${RUNS + 1}; ++i) {
        const t = performance.now();
        vornic.decompress(window.input);
        times.push((performance.now() - t) / 1000);
      }
      return times.slice(1); // the first run warms the compiler up
    })()`);
    const program = join(nativeDir, 'vornic' + String.fromCharCode(bytes[0]));
    const native = [];
    for (let i = 0; i < RUNS; ++i) {
      const t = process.hrtime.bigint();
      const r = spawnSync(program, ['d', file, '/dev/null']);
      if (r.status !== 0) throw new Error(program + ' failed on ' + file);
      native.push(Number(process.hrtime.bigint() - t) / 1e9);
    }
    const [p, n] = [median(inPage), median(native)];
    console.log(`${file}: Chromium ${p.toFixed(3)} s, native ${n.toFixed(3)} s, ratio ${(p / n).toFixed(2)}`);
  }
} finally {
  await browser.close();
}
