// SPDX-License-Identifier: MIT
// Makes the one self-contained page: the worker's two modules (for WebAssembly SIMD and without
// it), their one script and their two wasms, each gzipped and in base64, and the worker's own
// script go into the template's worker block. Prints the page's size and fails above the limit.
// node assemble-page.mjs TEMPLATE SIMD_JS SIMD_WASM SCALAR_JS SCALAR_WASM WORKER_JS OUTPUT LIMIT_BYTES
import { readFileSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

const [template, simdScript, simdWasm, scalarScript, scalarWasm, workerScript, output, limit] = process.argv.slice(2);
const packed = (file) => gzipSync(readFileSync(file), { level: 9 }).toString('base64');

// Both modules are built from the same sources with their names kept, so that the SIMD module's
// script loads either wasm: it must give every import the scalar wasm asks for, and export the same.
function linkNames(script) {
  const text = readFileSync(script, 'utf8');
  const imports = text.match(/asmLibraryArg=\{([^}]*)\}/);
  if (!imports) throw new Error(`${script}: no table of the wasm's imports found`);
  return { imports: [...imports[1].matchAll(/"([^"]+)":/g)].map((m) => m[1]),
           exports: [...new Set([...text.matchAll(/Module\["asm"\]\["(\w+)"\]/g)].map((m) => m[1]))].sort() };
}
const simdNames = linkNames(simdScript), scalarNames = linkNames(scalarScript);
const unmet = scalarNames.imports.filter((name) => !simdNames.imports.includes(name));
if (unmet.length || simdNames.exports.join() !== scalarNames.exports.join())
  throw new Error(`${simdScript} cannot load ${scalarWasm}: imports it lacks ${unmet.join(', ') || 'none'}, ` +
                  `exports ${simdNames.exports.join()} against ${scalarNames.exports.join()}`);
const constants = `const PARCELON_MODULE_SCRIPT = '${packed(simdScript)}';\n` +
                  `const PARCELON_WASM = { simd: '${packed(simdWasm)}', scalar: '${packed(scalarWasm)}' };\n`;
const script = `${constants}${readFileSync(workerScript, 'utf8')}`;
// The worker's text lies in a <script type="text/plain"> block, which the first "</script" ends.
const closing = script.toLowerCase().indexOf('</script');
if (closing >= 0) throw new Error(`the worker's script holds "</script" at ${closing}: it would end the page's block early`);
const page = readFileSync(template, 'utf8');
if (!page.includes('@PARCELON_WORKER@')) throw new Error(`${template} has no @PARCELON_WORKER@ for the worker's script`);
const made = page.replace('@PARCELON_WORKER@', () => script);
writeFileSync(output, made);
const size = Buffer.byteLength(made);
const sizes = `the SIMD wasm ${readFileSync(simdWasm).length} bytes, the scalar wasm ${readFileSync(scalarWasm).length} bytes`;
console.log(`Page ${output}: ${size} bytes (${Math.ceil(size / 1024)} KiB; ${sizes})`);
if (size > Number(limit)) {
  console.error(`The page is ${size} bytes, more than its limit of ${limit}.`);
  process.exit(1);
}
