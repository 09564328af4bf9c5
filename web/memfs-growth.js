// SPDX-License-Identifier: MIT
// Linked into the worker's module (--post-js), inside its scope: the in-memory files grow by doubling.
// emscripten grows a file above 1 MiB by an eighth at a time, copying it every time, which made
// the reader's scratch file of a 64 MiB rebuild cost more than the join itself.
MEMFS.expandFileStorage = function (node, wanted) {
  const capacity = node.contents ? node.contents.length : 0;
  if (capacity >= wanted) return;
  const grown = new Uint8Array(Math.max(wanted, capacity * 2, 256));
  if (node.usedBytes > 0) grown.set(node.contents.subarray(0, node.usedBytes), 0);
  node.contents = grown;
};
