// SPDX-License-Identifier: MIT
// The worker's functions that the binding imports by name (--js-library): by name, not as EM_ASM,
// whose code the module's script finds by its address in one wasm, so that one script serves both.
mergeInto(LibraryManager.library, {
  // The rebuild's progress to the page: bytes rebuilt so far, and the most they can come to.
  pw_tell_progress: function (done, most) {
    postMessage({ type: 'progress', stage: 'rebuild', done: done, total: most });
  },
  // The next text of a piece that a split has made, to the worker's takePieceText; it is copied
  // out of the heap there.
  pw_take_piece_text: function (pieceNumber, text, length) {
    takePieceText(pieceNumber, HEAPU8.subarray(text, text + length));
  },
});
