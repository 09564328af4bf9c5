// SPDX-License-Identifier: MIT
// Makes the one self-contained page: the worker's two modules (for WebAssembly SIMD and without
// it), their one script and their two wasms packed together by LZMA (xz, whose window spans all
// three, so that the second wasm costs little more than what it does not share with the first) and
// written in base 85, and the worker's own script go into the template's worker block. Prints the
// page's size and fails above the limit.
// node assemble-page.mjs XZ TEMPLATE SIMD_JS SIMD_WASM SCALAR_JS SCALAR_WASM WORKER_JS OUTPUT LIMIT_BYTES
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';

const [xz, template, simdScript, simdWasm, scalarScript, scalarWasm, workerScript, output, limit] = process.argv.slice(2);
// The packed bytes are written in base 85, four bytes in five characters (base64 needs 5 1/3):
// printable ASCII without the quote and backslash of the string that holds them, nor '<', so
// that no "</script" can arise, nor the other characters that HTML or JavaScript give a meaning.
const ALPHABET = [...Array(94)].map((_, i) => String.fromCharCode(33 + i)).filter((c) => !`'\\<>"\`&`.includes(c)).slice(0, 85).join('');
function base85(bytes) {
  const padded = Buffer.alloc(Math.ceil(bytes.length / 4) * 4);
  bytes.copy(padded);
  const text = [];
  for (let at = 0; at < padded.length; at += 4) {
    let value = padded.readUInt32BE(at);
    const group = new Array(5);
    for (let k = 4; k >= 0; --k, value = Math.floor(value / 85)) group[k] = ALPHABET[value % 85];
    text.push(group.join(''));
  }
  return `{ length: ${bytes.length}, text: '${text.join('')}' }`;
}

// Both modules are built from the same sources with their names kept, so that the SIMD module's
// script loads either wasm: it must give every import the scalar wasm asks for, and export the same.
function linkNames(script) {
  const text = readFileSync(script, 'utf8');
  const imports = text.match(/asmLibraryArg=\{([^}]*)\}/);
  if (!imports) throw new Error(`${script}: no table of the wasm's imports found`);
  return { imports: [...imports[1].matchAll(/"([^"]+)":/g)].map((m) => m[1]),
           exports: [...new Set([...text.matchAll(/Module\["asm"\]\["(\w+)"\]/g)].map((m) => m[1]))].sort() };
}
// EM_ASM code is found by its address in one wasm: a script that holds any serves that wasm alone.
for (const script of [simdScript, scalarScript]) {
  if (/var ASM_CONSTS=\{[^}]/.test(readFileSync(script, 'utf8'))) throw new Error(`${script} holds EM_ASM code: call the worker by a named import instead`);
}
const simdNames = linkNames(simdScript), scalarNames = linkNames(scalarScript);
const unmet = scalarNames.imports.filter((name) => !simdNames.imports.includes(name));
if (unmet.length || simdNames.exports.join() !== scalarNames.exports.join())
  throw new Error(`${simdScript} cannot load ${scalarWasm}: imports it lacks ${unmet.join(', ') || 'none'}, ` +
                  `exports ${simdNames.exports.join()} against ${scalarNames.exports.join()}`);
// The worker unpacks the raw LZMA stream with lc = 3, lp = 0, pb = 2, and takes each part by its range.
const parts = { script: readFileSync(simdScript), simd: readFileSync(simdWasm), scalar: readFileSync(scalarWasm) };
const whole = Buffer.concat(Object.values(parts));
const packed = execFileSync(xz, ['--format=raw', '--lzma1=preset=9e,lc=3,lp=0,pb=2', '--stdout'], { input: whole, maxBuffer: 1 << 26 });
let from = 0;
const ranges = Object.entries(parts).map(([name, bytes]) => `${name}: [${from}, ${(from += bytes.length)}]`).join(', ');
const constants = `const PARCELON_BASE85 = '${ALPHABET}';\n` +
                  `const PARCELON_PACKED = ${base85(packed)};\n` +
                  `const PARCELON_PARTS = { length: ${whole.length}, ${ranges} };\n`;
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
