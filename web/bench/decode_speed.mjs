// Times vornic.js restoring files, in this Node and in headless Chromium, against the native
// programs, and prints the median time ratios:
//   node decode_speed.mjs VORNIC_JS NATIVE_PROGRAM_DIR FILE...
// Each FILE is a 6V or 8V file; NATIVE_PROGRAM_DIR holds vornic6 and vornic8. The native time is
// the whole program, start-up included; vornic.js's is the decompress call, its data already
// in memory, after `vornic.ready`. The three run in turn, round after round, and each round
// gives its own ratios, so that a machine whose speed drifts still compares like with like.
// The first call of each is shown apart.
import {spawnSync} from 'node:child_process';
import {readFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {join} from 'node:path';

import {launch} from '../test/chromium.mjs';

const [script, nativeDir, ...files] = process.argv.slice(2);
const ROUNDS = 9;
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const seconds = (t0) => Number(process.hrtime.bigint() - t0) / 1e9;

const vornic = createRequire(import.meta.url)(script);
await vornic.ready;
const browser = await launch();
try {
  const page = await browser.openPage('about:blank');
  await page.evaluate(readFileSync(script, 'utf8'));
  await page.evaluate('vornic.ready');
  for (const file of files) {
    const bytes = readFileSync(file);
    const program = join(nativeDir, 'vornic' + String.fromCharCode(bytes[0]));
    await page.evaluate(`window.input = Uint8Array.from(atob('${bytes.toString('base64')}'),
                                                         (c) => c.charCodeAt(0)); 0`);
    const rows = [];
    for (let round = 0; round <= ROUNDS; ++round) {
      let t = process.hrtime.bigint();
      if (spawnSync(program, ['d', file, '/dev/null']).status !== 0) throw new Error(program + ' failed');
      const native = seconds(t);
      t = process.hrtime.bigint();
      vornic.decompress(bytes);
      const node = seconds(t);
      const chromium = await page.evaluate(`(() => {
        const t = performance.now();
        vornic.decompress(window.input);
        return (performance.now() - t) / 1000;
      })()`);
      rows.push({native, node, chromium});
    }
    const [first, ...rest] = rows;
    const ratio = (key) => median(rest.map((r) => r[key] / r.native)).toFixed(2);
    console.log(`${file}: native ${median(rest.map((r) => r.native)).toFixed(3)} s; ` +
                `Node ${median(rest.map((r) => r.node)).toFixed(3)} s, ratio ${ratio('node')} ` +
                `(first call ${(first.node / first.native).toFixed(2)}); ` +
                `Chromium ${median(rest.map((r) => r.chromium)).toFixed(3)} s, ratio ${ratio('chromium')} ` +
                `(first call ${(first.chromium / first.native).toFixed(2)})`);
  }
} finally {
  await browser.close();
}
