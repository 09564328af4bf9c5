// SPDX-License-Identifier: MIT
// The page's worker: runs split and rebuild in the WebAssembly module away from the page, and
// answers with progress, reports and the files as Blobs. Above this script stand the module's
// script, PARCELON_MODULE_SCRIPT, and its two wasms, PARCELON_WASM.simd for browsers with
// WebAssembly SIMD and PARCELON_WASM.scalar for the others, each gzipped and in base 85.
'use strict';

let parcelon = null;
let session = 0;  // the rebuild whose files and pieces the page may still ask for
// Bytes from base 85: every five characters of the alphabet PARCELON_BASE85 are a number below
// 2^32, the next four bytes high first.
function fromBase85({ length, text }) {
  const value = new Uint8Array(128);
  for (let i = 0; i < PARCELON_BASE85.length; ++i) value[PARCELON_BASE85.charCodeAt(i)] = i;
  const bytes = new Uint8Array(text.length / 5 * 4);
  const view = new DataView(bytes.buffer);
  for (let at = 0, to = 0; at < text.length; at += 5, to += 4) {
    let number = 0;
    for (let k = 0; k < 5; ++k) number = number * 85 + value[text.charCodeAt(at + k)];
    view.setUint32(to, number);
  }
  return bytes.subarray(0, length);
}
async function unpacked(packed) {
  const stream = new Blob([fromBase85(packed)]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}
// A function returning i8x16.popcnt(i8x16.splat(0)): valid only where the browser has SIMD.
const SIMD_PROBE = Uint8Array.of(0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
                                 65, 0, 253, 15, 253, 98, 11);
// The wasms are gzipped: a browser without DecompressionStream cannot unpack them, and the page
// says so instead of failing at the first file.
const ready = (async () => {
  if (typeof DecompressionStream !== 'function') {
    throw new Error('this browser lacks DecompressionStream: open the page in a current browser, or use unparcelon');
  }
  const kind = WebAssembly.validate(SIMD_PROBE) ? 'simd' : 'scalar';
  const script = new Blob([await unpacked(PARCELON_MODULE_SCRIPT)], { type: 'text/javascript' });
  const url = URL.createObjectURL(script);
  try { importScripts(url); } finally { URL.revokeObjectURL(url); }
  parcelon = await ParcelonModule({ wasmBinary: await unpacked(PARCELON_WASM[kind]) });
  postMessage({ type: 'ready', kind });
})();
ready.catch((error) => postMessage({ type: 'unusable', error: String(error && error.message || error) }));

// Copies bytes into the module's heap; the caller frees the pointer.
function toHeap(bytes) {
  const pointer = parcelon._malloc(Math.max(1, bytes.length));
  if (!pointer) throw new Error('The page ran out of memory: close other tabs or use unparcelon for a file this large.');
  parcelon.HEAPU8.set(bytes, pointer);
  return pointer;
}

function withString(text, use) {
  const length = parcelon.lengthBytesUTF8(text) + 1;
  const pointer = parcelon._malloc(length);
  parcelon.stringToUTF8(text, pointer, length);
  try { return use(pointer); } finally { parcelon._free(pointer); }
}

function blobOf(pointer, length, type) {
  return new Blob([parcelon.HEAPU8.subarray(pointer, pointer + length)], { type });
}

// The pieces of a PieceSet as { name, blob }, and the set freed.
function takePieces(set) {
  try {
    const error = parcelon.UTF8ToString(parcelon._pw_pieces_error(set));
    if (error) throw new Error(error);
    const pieces = [];
    const count = parcelon._pw_pieces_count(set);
    for (let i = 0; i < count; ++i) {
      pieces.push({
        name: parcelon.UTF8ToString(parcelon._pw_pieces_name(set, i)),
        blob: blobOf(parcelon._pw_pieces_text(set, i), parcelon._pw_pieces_length(set, i), 'text/plain'),
      });
    }
    return pieces;
  } finally {
    parcelon._pw_pieces_free(set);
  }
}

async function split({ file, counts }) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const data = toHeap(bytes);
  const set = withString(file.name, (name) => counts.lines !== undefined
    ? parcelon._pw_split_sized(data, bytes.length, name, counts.lines, counts.percent)
    : parcelon._pw_split(data, bytes.length, name, counts.needed, counts.total));
  parcelon._free(data);
  return { type: 'split', pieces: takePieces(set) };
}

function bytesOf(input) {
  if (typeof input.text === 'string') return new TextEncoder().encode(input.text).buffer;
  return input.file.arrayBuffer();
}

// The inputs are handed to the module as files that it reads a block at a time: each is read once
// into a buffer of its own, outside the module's heap, and never copied whole again.
async function rebuild({ inputs }) {
  if (session) parcelon._pw_rebuild_free(session);
  session = parcelon._pw_rebuild_begin();
  postMessage({ type: 'progress', stage: 'read', done: 0, total: inputs.length });
  const folder = parcelon.mountInputs(await Promise.all(inputs.map(bytesOf)));
  try {
    for (let i = 0; i < inputs.length; ++i) withString(`${folder}/${i}`, (path) => parcelon._pw_rebuild_input(session, path));
    return finishRebuild(inputs);
  } finally {
    parcelon.unmountInputs(folder);
  }
}

function finishRebuild(inputs) {
  postMessage({ type: 'progress', stage: 'rebuild', done: 0, total: 0 });
  const report = JSON.parse(parcelon.UTF8ToString(parcelon._pw_rebuild_finish(session)));
  if (report.error) throw new Error(report.error);
  report.inputs = inputs.map((input) => input.name);
  report.files.forEach((file, index) => {
    if (file.verdict === 'rebuilt') {
      file.blob = blobOf(parcelon._pw_file_data(session, index), parcelon._pw_file_length(session, index),
                         'application/octet-stream');
    }
  });
  return { type: 'rebuild', report };
}

function restore({ file }) {
  return { type: 'restore', file, pieces: takePieces(parcelon._pw_restore(session, file)) };
}

const operations = { split, rebuild, restore };

onmessage = async (event) => {
  try {
    await ready;
    postMessage(await operations[event.data.op](event.data));
  } catch (error) {
    postMessage({ type: event.data.op, error: String(error && error.message || error) });
  }
};
