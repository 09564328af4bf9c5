// SPDX-License-Identifier: MIT
// The page's worker: runs split and rebuild in the WebAssembly module away from the page, and
// answers with progress, reports and the files as Blobs. Above this script stand the module's
// script and its two wasms, one for browsers with WebAssembly SIMD and one for the others, packed
// together (PARCELON_PACKED, LZMA in base 85) and found in the unpacked bytes by PARCELON_PARTS.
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

// The first `length` bytes of a raw LZMA stream made with lc = 3, lp = 0, pb = 2: a range decoder
// over adaptive bit probabilities, the literals coded in the context of the byte before and, after
// a match, of the byte at the last distance; matches by length and distance, or a repeat of one of
// the last four distances.
function unpackLzma(input, length) {
  const out = new Uint8Array(length);
  let at = 0, range = 0xFFFFFFFF, code = 0;
  const next = () => (at < input.length ? input[at++] : 0);
  if (next() !== 0) throw new Error('the page is damaged: its packed modules do not start as they must');
  for (let i = 0; i < 4; ++i) code = ((code << 8) | next()) >>> 0;
  const bit = (probs, i) => {
    const bound = (range >>> 11) * probs[i];
    let result;
    if (code < bound) { range = bound; probs[i] += (2048 - probs[i]) >> 5; result = 0; }
    else { range -= bound; code -= bound; probs[i] -= probs[i] >> 5; result = 1; }
    if (range < 0x1000000) { range = (range * 256) >>> 0; code = ((code << 8) | next()) >>> 0; }
    return result;
  };
  const direct = (count) => {
    let value = 0;
    for (let i = 0; i < count; ++i) {
      range >>>= 1;
      let b = 0;
      if (code >= range) { code -= range; b = 1; }
      if (range < 0x1000000) { range = (range * 256) >>> 0; code = ((code << 8) | next()) >>> 0; }
      value = ((value << 1) | b) >>> 0;
    }
    return value;
  };
  const tree = (probs, base, bits) => {
    let m = 1;
    for (let i = 0; i < bits; ++i) m = (m << 1) | bit(probs, base + m);
    return m - (1 << bits);
  };
  const reverseTree = (probs, base, bits) => {
    let m = 1, symbol = 0;
    for (let i = 0; i < bits; ++i) { const b = bit(probs, base + m); m = (m << 1) | b; symbol |= b << i; }
    return symbol;
  };
  const probabilities = (count) => new Uint16Array(count).fill(1024);
  const LC = 3, PB_MASK = 3;
  const literal = probabilities(0x300 << LC);
  const isMatch = probabilities(192), isRep = probabilities(12), isRepG0 = probabilities(12);
  const isRepG1 = probabilities(12), isRepG2 = probabilities(12), isRep0Long = probabilities(192);
  const posSlot = probabilities(256), posSpecial = probabilities(115), align = probabilities(16);
  const lengthCoder = () => ({ choice: probabilities(2), low: probabilities(128), mid: probabilities(128), high: probabilities(256) });
  const matchLength = lengthCoder(), repLength = lengthCoder();
  const decodeLength = (coder, posState) => {
    if (bit(coder.choice, 0) === 0) return tree(coder.low, posState << 3, 3);
    if (bit(coder.choice, 1) === 0) return 8 + tree(coder.mid, posState << 3, 3);
    return 16 + tree(coder.high, 0, 8);
  };
  const decodeDistance = (len) => {
    const slot = tree(posSlot, (len < 3 ? len : 3) << 6, 6);
    if (slot < 4) return slot;
    const bits = (slot >> 1) - 1;
    let distance = ((2 | (slot & 1)) << bits) >>> 0;
    if (slot < 14) return distance + reverseTree(posSpecial, distance - slot, bits);
    distance += direct(bits - 4) * 16;
    return distance + reverseTree(align, 0, 4);
  };
  let state = 0, rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0, pos = 0;
  while (pos < length) {
    const posState = pos & PB_MASK;
    if (bit(isMatch, (state << 4) + posState) === 0) {
      const previous = pos > 0 ? out[pos - 1] : 0;
      const base = 0x300 * (previous >> (8 - LC));
      let symbol = 1;
      if (state >= 7) {
        let matchByte = out[pos - rep0 - 1];
        do {
          const matchBit = (matchByte >> 7) & 1;
          matchByte <<= 1;
          const b = bit(literal, base + ((1 + matchBit) << 8) + symbol);
          symbol = (symbol << 1) | b;
          if (matchBit !== b) break;
        } while (symbol < 0x100);
      }
      while (symbol < 0x100) symbol = (symbol << 1) | bit(literal, base + symbol);
      out[pos++] = symbol - 0x100;
      state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
      continue;
    }
    let len;
    if (bit(isRep, state) !== 0) {
      if (pos === 0) throw new Error('the page is damaged: its packed modules do not read');
      if (bit(isRepG0, state) === 0) {
        if (bit(isRep0Long, (state << 4) + posState) === 0) {
          state = state < 7 ? 9 : 11;
          out[pos] = out[pos - rep0 - 1];
          ++pos;
          continue;
        }
      } else {
        let distance;
        if (bit(isRepG1, state) === 0) distance = rep1;
        else {
          if (bit(isRepG2, state) === 0) distance = rep2;
          else { distance = rep3; rep3 = rep2; }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      len = decodeLength(repLength, posState);
      state = state < 7 ? 8 : 11;
    } else {
      rep3 = rep2; rep2 = rep1; rep1 = rep0;
      len = decodeLength(matchLength, posState);
      state = state < 7 ? 7 : 10;
      rep0 = decodeDistance(len);
      if (rep0 === 0xFFFFFFFF) break;  // the end marker
      if (rep0 >= pos) throw new Error('the page is damaged: its packed modules do not read');
    }
    for (let n = len + 2; n > 0 && pos < length; --n, ++pos) out[pos] = out[pos - rep0 - 1];
  }
  if (pos !== length) throw new Error('the page is damaged: its packed modules end early');
  return out;
}

// A function returning i8x16.popcnt(i8x16.splat(0)): valid only where the browser has SIMD.
const SIMD_PROBE = Uint8Array.of(0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
                                 65, 0, 253, 15, 253, 98, 11);
const ready = (async () => {
  const kind = WebAssembly.validate(SIMD_PROBE) ? 'simd' : 'scalar';
  const unpacked = unpackLzma(fromBase85(PARCELON_PACKED), PARCELON_PARTS.length);
  const part = (name) => unpacked.slice(...PARCELON_PARTS[name]);
  const url = URL.createObjectURL(new Blob([part('script')], { type: 'text/javascript' }));
  try { importScripts(url); } finally { URL.revokeObjectURL(url); }
  parcelon = await ParcelonModule({ wasmBinary: part(kind) });
  postMessage({ type: 'ready', kind });
})();
ready.catch((error) => postMessage({ type: 'unusable', error: String(error && error.message || error) }));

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

// The file is read a slice at a time from its Blob into one buffer in the module's heap, and each
// piece's text leaves the heap as Blob parts as soon as it is made: the heap holds a slice and the
// text made of it, never the file or a whole piece. A piece's header, which holds the checksums of
// the whole file, comes last and is put before its parts.
const SPLIT_SLICE = 4 << 20;
let pieceParts = null;  // the Blob parts of every piece of the split going on

function takePieceText(pieceNumber, text) {
  pieceParts[pieceNumber - 1].push(new Blob([text]));
}

async function split({ file, counts }) {
  const session = withString(file.name, (name) => counts.lines !== undefined
    ? parcelon._pw_split_begin_sized(name, counts.lines, counts.percent, file.size)
    : parcelon._pw_split_begin(name, counts.needed, counts.total, file.size));
  const failed = () => new Error(parcelon.UTF8ToString(parcelon._pw_split_error(session)));
  try {
    if (parcelon.UTF8ToString(parcelon._pw_split_error(session))) throw failed();
    const count = parcelon._pw_split_count(session);
    pieceParts = Array.from({ length: count }, () => []);
    const slice = parcelon._malloc(Math.max(1, Math.min(SPLIT_SLICE, file.size)));
    if (!slice) throw new Error('The page ran out of memory: close other tabs or use parcelon for a file this large.');
    try {
      for (let at = 0; at < file.size; at += SPLIT_SLICE) {
        postMessage({ type: 'progress', stage: 'split', done: at, total: file.size });
        const bytes = new Uint8Array(await file.slice(at, at + SPLIT_SLICE).arrayBuffer());
        parcelon.HEAPU8.set(bytes, slice);
        if (!parcelon._pw_split_feed(session, slice, bytes.length)) throw failed();
      }
    } finally {
      parcelon._free(slice);
    }
    if (!parcelon._pw_split_finish(session)) throw failed();
    postMessage({ type: 'progress', stage: 'split', done: file.size, total: file.size });
    const pieces = pieceParts.map((parts, i) => {
      const header = parcelon._pw_split_header(session, i);
      const headerBytes = parcelon.HEAPU8.slice(header, header + parcelon._pw_split_header_length(session));
      return { name: parcelon.UTF8ToString(parcelon._pw_split_name(session, i)),
               blob: new Blob([headerBytes, ...parts], { type: 'text/plain' }) };
    });
    return { type: 'split', pieces };
  } finally {
    pieceParts = null;
    parcelon._pw_split_free(session);
  }
}

function bytesOf(input) {
  if (typeof input.text === 'string') return new TextEncoder().encode(input.text).buffer;
  return input.file.arrayBuffer();
}

// The inputs are handed to the module as files that it reads a block at a time: each is read once
// into a buffer of its own, outside the module's heap, never copied whole again, and let go before
// the rebuilt files are copied into their Blobs.
async function rebuild({ inputs }) {
  if (session) parcelon._pw_rebuild_free(session);
  session = parcelon._pw_rebuild_begin();
  let read = 0;
  const readOne = async (input) => {
    const bytes = await bytesOf(input);
    postMessage({ type: 'progress', stage: 'read', done: ++read, total: inputs.length });
    return bytes;
  };
  postMessage({ type: 'progress', stage: 'read', done: 0, total: inputs.length });
  const folder = parcelon.mountInputs(await Promise.all(inputs.map(readOne)));
  let report;
  try {
    for (let i = 0; i < inputs.length; ++i) withString(`${folder}/${i}`, (path) => parcelon._pw_rebuild_input(session, path));
    postMessage({ type: 'progress', stage: 'rebuild', done: 0, total: 0 });
    report = JSON.parse(parcelon.UTF8ToString(parcelon._pw_rebuild_finish(session)));
  } finally {
    parcelon.unmountInputs(folder);
  }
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
