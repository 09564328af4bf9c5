// SPDX-License-Identifier: MIT
// Linked into the worker's module (--post-js), inside its scope: the rebuild's inputs as in-memory
// files of a folder of their own. Each file takes over its buffer as it is, outside the module's
// heap, which the rebuild then reads a block at a time.
Module.mountInputs = function (buffers) {
  const folder = '/inputs';
  if (!FS.analyzePath(folder).exists) FS.mkdir(folder);
  FS.mount(MEMFS, {}, folder);
  buffers.forEach((buffer, i) => FS.writeFile(`${folder}/${i}`, new Uint8Array(buffer), { canOwn: true }));
  return folder;
};
Module.unmountInputs = function (folder) { FS.unmount(folder); };
