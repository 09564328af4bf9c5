// SPDX-License-Identifier: MIT
// The page's worker: runs split and rebuild in the WebAssembly module (its script, ParcelonModule,
// and its gzipped wasm, PARCELON_WASM_GZIP, stand above this script) away from the page, and
// answers with progress, reports and the files as Blobs.
'use strict';

let parcelon = null;
let session = 0;  // the rebuild whose files and pieces the page may still ask for
async function unpackedWasm() {
  const packed = Uint8Array.from(atob(PARCELON_WASM_GZIP), (c) => c.charCodeAt(0));
  const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}
const ready = unpackedWasm().then((wasmBinary) => ParcelonModule({ wasmBinary })).then((module) => { parcelon = module; });

function parcelonProgress(stage, done, total) {
  postMessage({ type: 'progress', stage, done, total });
}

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

async function bytesOf(input) {
  if (typeof input.text === 'string') return new TextEncoder().encode(input.text);
  return new Uint8Array(await input.file.arrayBuffer());
}

async function split({ file, needed, total }) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  postMessage({ type: 'progress', stage: 'split', done: 0, total: bytes.length });
  const data = toHeap(bytes);
  const result = withString(file.name, (name) => parcelon._pw_split(data, bytes.length, name, needed, total));
  parcelon._free(data);
  try {
    const error = parcelon.UTF8ToString(parcelon._pw_split_error(result));
    if (error) return { type: 'split', error };
    const pieces = [];
    const count = parcelon._pw_split_count(result);
    for (let i = 0; i < count; ++i) {
      pieces.push({
        name: parcelon.UTF8ToString(parcelon._pw_split_name(result, i)),
        blob: blobOf(parcelon._pw_split_piece(result, i), parcelon._pw_split_piece_length(result, i), 'text/plain'),
      });
    }
    return { type: 'split', pieces };
  } finally {
    parcelon._pw_split_free(result);
  }
}

async function rebuild({ inputs }) {
  if (session) parcelon._pw_rebuild_free(session);
  session = parcelon._pw_rebuild_begin();
  const sources = [];
  for (let i = 0; i < inputs.length; ++i) {
    postMessage({ type: 'progress', stage: 'read', done: i, total: inputs.length });
    const bytes = await bytesOf(inputs[i]);
    const text = toHeap(bytes);
    const found = withString(inputs[i].name, (name) => parcelon._pw_rebuild_add(session, text, bytes.length, name));
    parcelon._free(text);
    sources.push({ name: inputs[i].name, found });
  }
  const report = JSON.parse(parcelon.UTF8ToString(parcelon._pw_rebuild_finish(session)));
  report.sources = sources;
  report.files.forEach((file, index) => {
    if (file.verdict === 'rebuilt') {
      file.blob = blobOf(parcelon._pw_file_data(session, index), parcelon._pw_file_length(session, index),
                         'application/octet-stream');
    }
  });
  return { type: 'rebuild', report };
}

function restore({ file }) {
  const count = parcelon._pw_restore(session, file);
  const pieces = [];
  for (let i = 0; i < count; ++i) {
    pieces.push({
      name: parcelon.UTF8ToString(parcelon._pw_restored_name(session, i)),
      blob: blobOf(parcelon._pw_restored_piece(session, i), parcelon._pw_restored_length(session, i), 'text/plain'),
    });
  }
  return { type: 'restore', file, pieces };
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
