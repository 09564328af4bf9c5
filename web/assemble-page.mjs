// SPDX-License-Identifier: MIT
// Makes the one self-contained page: the module's wasm, gzipped and in base64, the module's script
// and the worker's own script go into the template's worker block. Prints the page's size and fails
// above the limit.
// node assemble-page.mjs TEMPLATE MODULE_JS MODULE_WASM WORKER_JS OUTPUT LIMIT_BYTES
import { readFileSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

const [template, moduleScript, wasm, workerScript, output, limit] = process.argv.slice(2);
const packed = gzipSync(readFileSync(wasm), { level: 9 }).toString('base64');
const script = `const PARCELON_WASM_GZIP = '${packed}';\n${readFileSync(moduleScript, 'utf8')}\n${readFileSync(workerScript, 'utf8')}`;
// The worker's text lies in a <script type="text/plain"> block, which the first "</script" ends.
const closing = script.toLowerCase().indexOf('</script');
if (closing >= 0) throw new Error(`the worker's script holds "</script" at ${closing}: it would end the page's block early`);
const page = readFileSync(template, 'utf8');
if (!page.includes('@PARCELON_WORKER@')) throw new Error(`${template} has no @PARCELON_WORKER@ for the worker's script`);
writeFileSync(output, page.replace('@PARCELON_WORKER@', () => script));
const size = Buffer.byteLength(page.replace('@PARCELON_WORKER@', () => script));
console.log(`Page ${output}: ${size} bytes (${Math.ceil(size / 1024)} KiB; the wasm ${readFileSync(wasm).length} bytes, gzipped into ${packed.length} of base64)`);
if (size > Number(limit)) {
  console.error(`The page is ${size} bytes, more than its limit of ${limit}.`);
  process.exit(1);
}
