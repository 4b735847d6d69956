// Restores a file with vornic.js in Node, as `vornic6 d` or `vornic8 d` does, so that the two
// can be timed side by side as whole commands:
//   node restore.mjs VORNIC_JS INFILE OUTFILE
import {readFileSync, writeFileSync} from 'node:fs';
import {createRequire} from 'node:module';

const [script, input, output] = process.argv.slice(2);
const vornic = createRequire(import.meta.url)(script);
await vornic.ready;
writeFileSync(output, vornic.decompress(readFileSync(input)));
