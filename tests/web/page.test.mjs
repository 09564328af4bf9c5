// SPDX-License-Identifier: MIT
// The page web/parcelon.html in a real browser: the system's chromium, headless, driven by
// playwright-core, the page loaded from file://. Split and rebuild through the page's own controls,
// pieces compared byte for byte with the parcelon program's both ways, and the time of a 64 MiB
// rebuild reported.
// node --test page.test.mjs, with PARCELON_PAGE, PARCELON_PROGRAM and CHROMIUM set (ctest sets them);
// PARCELON_SCREENSHOT names a PNG to write of the page after a rebuild.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, readdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const { PARCELON_PAGE: pagePath, PARCELON_PROGRAM: parcelon, CHROMIUM: chromiumPath } = process.env;
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  console.log('playwright-core is not installed (npm ci in tests/web): skipped');
  process.exit(77);
}

let browser, page, scratch;

// The pieces parcelon writes for these bytes, with its counts: { name: text } and the counts.
function programPieces(name, bytes, options = []) {
  const folder = mkdtempSync(join(scratch, 'program-'));
  writeFileSync(join(folder, name), bytes);
  const said = execFileSync(parcelon, [...options, name], { cwd: folder, encoding: 'latin1' });
  const [, total, needed] = said.match(/into (\d+) pieces with (\d+) pieces needed/);
  const pieces = {};
  for (const file of readdirSync(folder).sort()) if (/\.\d{3}$/.test(file)) pieces[file] = readFileSync(join(folder, file));
  return { pieces, needed: Number(needed), total: Number(total), folder };
}

// Bytes that compress badly and differ at every position, as a real file's would.
function testBytes(length, seed) {
  const bytes = Buffer.alloc(length);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < length; ++i) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    bytes[i] = x & 0xff;
  }
  return bytes;
}

async function linkBytes(link) {
  const base64 = await link.evaluate(async (a) => {
    const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

async function freshPage() {
  await page.goto(pathToFileURL(pagePath).href);
}

// Gives the page's Pieces input these files, and waits for the rebuild to end.
async function rebuildFrom(files) {
  await page.locator('#rebuild-status').evaluate((node) => { node.textContent = ''; });
  await page.getByLabel('Pieces', { exact: true }).setInputFiles(files);
  await page.locator('#rebuild-status').filter({ hasText: /Found|No piece|Failed/ }).waitFor();
}

async function savedFile(name) {
  return linkBytes(page.locator(`#rebuild-result a[download="${name}"]`));
}

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'parcelon-page-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args });
  page = await browser.newPage();
  page.on('pageerror', (error) => console.log('page error:', error.message));
  // The page fetches nothing: any request but the page itself and its own blobs fails the test.
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith('file:') && !url.startsWith('blob:') && !url.startsWith('data:')) {
      throw new Error(`the page asked for ${url}`);
    }
  });
});

after(async () => {
  await browser?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

test('a split in the page gives the pieces parcelon writes, each and all in one text', async () => {
  const bytes = testBytes(300000, 7);
  const made = programPieces('report.tar.gz', bytes, ['-s', '2000']);
  assert.ok(made.needed >= 3, `needed ${made.needed}`);
  await freshPage();
  await page.getByLabel('File to split').setInputFiles({ name: 'report.tar.gz', mimeType: 'application/gzip', buffer: bytes });
  await page.getByLabel('Needed to rebuild').fill(String(made.needed));
  await page.getByLabel('Pieces made').fill(String(made.total));
  await page.getByRole('button', { name: 'Split', exact: true }).click();
  await page.locator('#split-status').filter({ hasText: /^Split .* into|^Failed/ }).waitFor();
  assert.match(await page.locator('#split-status').textContent(), /into \d+ pieces/);
  for (const [name, text] of Object.entries(made.pieces)) {
    assert.deepEqual(await linkBytes(page.locator(`#split-result a[download="${name}"]`)), text, name);
  }
  const all = await linkBytes(page.locator('#split-result a[download="report.pieces.txt"]'));
  assert.deepEqual(all, Buffer.concat(Object.values(made.pieces)));

  // The one text of all pieces rebuilds the file in the page.
  await rebuildFrom({ name: 'report.pieces.txt', mimeType: 'text/plain', buffer: all });
  assert.deepEqual(await savedFile('report.tar.gz'), bytes);
});

test('a file of several slices is split in the page with progress, into the pieces parcelon writes', async () => {
  const bytes = testBytes(9 * 1024 * 1024 + 12345, 5);
  const made = programPieces('disk.img', bytes, ['-s', '20000', '-r', '60']);
  await freshPage();
  // Every status the split shows on its way.
  await page.locator('#split-status').evaluate((node) => {
    window.splitStatuses = [];
    new MutationObserver(() => window.splitStatuses.push(node.textContent)).observe(node, { childList: true, characterData: true, subtree: true });
  });
  await page.getByLabel('File to split').setInputFiles({ name: 'disk.img', mimeType: 'application/octet-stream', buffer: bytes });
  await page.getByLabel('Needed to rebuild').fill(String(made.needed));
  await page.getByLabel('Pieces made').fill(String(made.total));
  await page.getByRole('button', { name: 'Split', exact: true }).click();
  await page.locator('#split-status').filter({ hasText: /^Split .* into|^Failed/ }).waitFor();
  assert.match(await page.locator('#split-status').textContent(), /into \d+ pieces/);
  const statuses = await page.evaluate(() => window.splitStatuses);
  assert.ok(statuses.some((text) => /^Splitting: .* of /.test(text)), statuses.join(' | '));
  for (const [name, text] of Object.entries(made.pieces)) {
    assert.deepEqual(await linkBytes(page.locator(`#split-result a[download="${name}"]`)), text, name);
  }
});

test('pieces parcelon wrote rebuild in the page from any subset of needed, and Restore gives the rest', async () => {
  const bytes = testBytes(200000, 11);
  const made = programPieces('notes.txt', bytes, ['-s', '1000', '-r', '100']);
  const names = Object.keys(made.pieces);
  const subset = names.filter((_, i) => i % 2 === 1).concat(names).slice(0, made.needed);
  await freshPage();
  await rebuildFrom(subset.map((name) => ({ name, mimeType: 'text/plain', buffer: made.pieces[name] })));
  assert.match(await page.locator('#rebuild-status').textContent(), /Found 1 file; rebuilt 1/);
  assert.deepEqual(await savedFile('notes.txt'), bytes);
  const rows = await page.locator('.file tbody tr').allTextContents();
  assert.equal(rows.length, made.total);
  assert.equal(rows.filter((row) => row.includes('intact')).length, made.needed);
  assert.equal(rows.filter((row) => row.includes('missing')).length, made.total - made.needed);

  await page.getByRole('button', { name: /Restore/ }).click();
  await page.locator('#rebuild-status').filter({ hasText: /Made \d+ pieces/ }).waitFor();
  for (const name of names.filter((name) => !subset.includes(name))) {
    assert.deepEqual(await savedFile(name), made.pieces[name], name);
  }
});

test('pieces pasted in a mail among other lines rebuild the file', async () => {
  const bytes = testBytes(50000, 3);
  const made = programPieces('photo.jpg', bytes, ['-s', '300']);
  const texts = Object.values(made.pieces).map((piece) => piece.toString('latin1'));
  const mail = ['From: a@example.org', 'To: b@example.org', 'Subject: the pieces', '', 'Hello,', 'here they are.', '',
                ...texts.slice(-made.needed), '', 'Bye.', ''].join('\r\n');
  await freshPage();
  await page.getByLabel('Or paste text that holds pieces').fill(mail);
  await page.getByRole('button', { name: 'Rebuild', exact: true }).click();
  await page.locator('#rebuild-status').filter({ hasText: /Found|No piece|Failed/ }).waitFor();
  assert.deepEqual(await savedFile('photo.jpg'), bytes);
});

test('a damaged piece is shown as damaged, and the file is rebuilt from the others', async () => {
  const bytes = testBytes(120000, 5);
  const made = programPieces('data.bin', bytes, ['-s', '1000']);
  const names = Object.keys(made.pieces);
  const damaged = Buffer.from(made.pieces[names[0]]);
  const at = damaged.indexOf('\r\n', damaged.length >> 1) + 10;
  damaged[at] = damaged[at] === 0x41 ? 0x42 : 0x41;
  const files = [{ name: names[0], mimeType: 'text/plain', buffer: damaged },
                 ...names.slice(1, made.needed + 1).map((name) => ({ name, mimeType: 'text/plain', buffer: made.pieces[name] }))];
  await freshPage();
  await rebuildFrom(files);
  assert.deepEqual(await savedFile('data.bin'), bytes);
  assert.match(await page.locator('.file tbody tr').first().textContent(), /damaged/);

  // With only the needed count, one of them damaged, nothing is offered to save.
  await rebuildFrom(files.slice(0, made.needed));
  assert.equal(await page.locator('#rebuild-result a[download]').count(), 0);
  assert.match(await page.locator('.file').textContent(), /Not rebuilt/);
});

test('damaged rows of several pieces are corrected when too few pieces are intact', async () => {
  const bytes = testBytes(150000, 19);
  const made = programPieces('rows.bin', bytes, ['-s', '1000']);
  const names = Object.keys(made.pieces).slice(0, made.needed + 2);
  // Three pieces damaged, each in another row: needed - 1 intact, and every row still holds one
  // wrong value at most among needed + 2.
  const files = names.map((name, i) => {
    const text = Buffer.from(made.pieces[name]);
    if (i < 3) {
      const at = text.indexOf('\r\n', Math.floor(text.length * (0.2 + 0.3 * i))) + 10;
      text[at] = text[at] === 0x41 ? 0x42 : 0x41;
    }
    return { name, mimeType: 'text/plain', buffer: text };
  });
  await freshPage();
  await rebuildFrom(files);
  assert.deepEqual(await savedFile('rows.bin'), bytes);
  const rows = await page.locator('.file tbody tr').allTextContents();
  assert.equal(rows.filter((row) => /damaged \(\d+ rows? corrected\)/.test(row)).length, 3, rows.join('\n'));
  if (process.env.PARCELON_SCREENSHOT) await page.screenshot({ path: process.env.PARCELON_SCREENSHOT, fullPage: true });
});

test('a split by piece size and redundancy gives the pieces parcelon makes with the same settings', async () => {
  const bytes = testBytes(700000, 23);
  for (const options of [[], ['-s', '3000', '-r', '120']]) {
    const made = programPieces('archive.zip', bytes, options);
    await freshPage();
    await page.getByLabel('File to split').setInputFiles({ name: 'archive.zip', mimeType: 'application/zip', buffer: bytes });
    await page.getByLabel('Piece size and redundancy, as parcelon counts').check();
    if (options.length) {
      await page.getByLabel('Largest piece, in lines').fill(options[1]);
      await page.getByLabel('Redundancy, percent').fill(options[3]);
    }
    await page.getByRole('button', { name: 'Split', exact: true }).click();
    await page.locator('#split-status').filter({ hasText: /^Split .* into|^Failed/ }).waitFor();
    assert.equal(await page.locator('#split-result li a[download]').count(), made.total, options.join(' '));
    for (const [name, text] of Object.entries(made.pieces)) {
      assert.deepEqual(await linkBytes(page.locator(`#split-result a[download="${name}"]`)), text, name);
    }
  }
});

// The worker of a page in which the browser has no WebAssembly SIMD: the worker's script is run
// with WebAssembly.validate refusing every module, as such a browser refuses the SIMD probe.
async function pageWithoutSimd() {
  const scalar = await browser.newPage();
  await scalar.addInitScript(() => {
    const RealWorker = window.Worker;
    window.Worker = function (url, options) {
      const request = new XMLHttpRequest();
      request.open('GET', url, false);
      request.send();
      const script = 'WebAssembly.validate = () => false;\n' + request.responseText;
      return new RealWorker(URL.createObjectURL(new Blob([script], { type: 'text/javascript' })), options);
    };
  });
  await scalar.goto(pathToFileURL(pagePath).href);
  return scalar;
}

test('without WebAssembly SIMD the page runs its scalar module, with the same pieces and files', async () => {
  await freshPage();
  await page.waitForFunction(() => document.documentElement.dataset.wasm);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.wasm), 'simd');

  const bytes = testBytes(250000, 29);
  const made = programPieces('plain.bin', bytes, ['-s', '1500']);
  const scalar = await pageWithoutSimd();
  try {
    await scalar.waitForFunction(() => document.documentElement.dataset.wasm);
    assert.equal(await scalar.evaluate(() => document.documentElement.dataset.wasm), 'scalar');
    await scalar.getByLabel('File to split').setInputFiles({ name: 'plain.bin', mimeType: 'application/octet-stream', buffer: bytes });
    await scalar.getByLabel('Needed to rebuild').fill(String(made.needed));
    await scalar.getByLabel('Pieces made').fill(String(made.total));
    await scalar.getByRole('button', { name: 'Split', exact: true }).click();
    await scalar.locator('#split-status').filter({ hasText: /^Split .* into|^Failed/ }).waitFor();
    for (const [name, text] of Object.entries(made.pieces)) {
      assert.deepEqual(await linkBytes(scalar.locator(`#split-result a[download="${name}"]`)), text, name);
    }
    const names = Object.keys(made.pieces).slice(-made.needed);
    await scalar.getByLabel('Pieces', { exact: true }).setInputFiles(
      names.map((name) => ({ name, mimeType: 'text/plain', buffer: made.pieces[name] })));
    await scalar.locator('#rebuild-status').filter({ hasText: /Found|No piece|Failed/ }).waitFor();
    assert.deepEqual(await linkBytes(scalar.locator('#rebuild-result a[download="plain.bin"]')), bytes);
  } finally {
    await scalar.close();
  }
});

test('the rebuild of 64 MiB from 10 of 15 pieces (timed, not asserted)', { timeout: 600000 }, async () => {
  const bytes = testBytes(64 << 20, 9);
  // needed = ceil((L + 10) / (48 * size - 240)) = 10 for L = 64 MiB at 139816 lines.
  const made = programPieces('large.bin', bytes, ['-s', '139816']);
  assert.equal(made.needed, 10);
  assert.equal(made.total, 15);
  const names = Object.keys(made.pieces).slice(5);
  await freshPage();
  // Timed in the page, from the input's change to the report: the test's own polling adds nothing.
  await page.evaluate(() => {
    const status = document.querySelector('#rebuild-status');
    document.querySelector('#pieces').addEventListener('change', () => { window.rebuildStart = performance.now(); }, { capture: true });
    new MutationObserver(() => {
      if (/^Found/.test(status.textContent) && !window.rebuildEnd) window.rebuildEnd = performance.now();
    }).observe(status, { childList: true, characterData: true, subtree: true });
    // The worker's progress as the bar shows it.
    window.progressShown = [];
    const bar = document.querySelector('#rebuild-progress');
    new MutationObserver(() => {
      if (bar.hasAttribute('value')) window.progressShown.push(bar.value / bar.max);
    }).observe(bar, { attributes: true, attributeFilter: ['value'] });
  });
  await rebuildFrom(names.map((name) => join(made.folder, name)));
  const seconds = await page.evaluate(() => (window.rebuildEnd - window.rebuildStart) / 1000);
  // The bar moved on with the rebuild, a MiB or so at a time, to its end.
  const shown = await page.evaluate(() => window.progressShown);
  assert.ok(shown.length >= 32, `the bar moved ${shown.length} times`);
  assert.ok(shown.some((fraction) => fraction > 0.25 && fraction < 0.75), shown.join(' '));
  assert.ok(shown.at(-1) > 0.99, shown.join(' '));
  const digest = await page.locator('#rebuild-result a[download="large.bin"]').evaluate(async (a) => {
    const hash = await crypto.subtle.digest('SHA-256', await (await fetch(a.href)).arrayBuffer());
    return [...new Uint8Array(hash)].map((b) => b.toString(16).padStart(2, '0')).join('');
  });
  assert.equal(digest, createHash('sha256').update(bytes).digest('hex'));
  console.log(`rebuild of 64 MiB from 10 of 15 pieces in the page: ${seconds.toFixed(2)} s, ` +
              `${(bytes.length / 1e6 / seconds).toFixed(1)} MB/s (${(bytes.length / 1048576 / seconds).toFixed(1)} MiB/s)`);
});

test('the keyboard alone reaches every control, and Restore works from it', async () => {
  const bytes = testBytes(30000, 13);
  const made = programPieces('keys.txt', bytes, ['-s', '200']);
  const names = Object.keys(made.pieces).slice(0, made.needed);
  await freshPage();
  const reached = [];
  for (let i = 0; i < 12; ++i) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => document.activeElement?.id));
  }
  for (const id of ['pieces', 'paste', 'rebuild', 'split-file', 'needed', 'made', 'split']) assert.ok(reached.includes(id), `${id} in ${reached}`);

  await rebuildFrom(names.map((name) => ({ name, mimeType: 'text/plain', buffer: made.pieces[name] })));
  await page.locator('#rebuild-result a[download="keys.txt"]').focus();
  await page.keyboard.press('Tab');
  assert.match(await page.evaluate(() => document.activeElement.textContent), /^Restore/);
  await page.keyboard.press('Enter');
  await page.locator('#rebuild-status').filter({ hasText: /Made \d+ pieces/ }).waitFor();
  const focused = await page.evaluate(() => document.activeElement.getAttribute('download'));
  assert.equal(focused, Object.keys(made.pieces)[made.needed]);
});

test('at 200% zoom the page needs no sideways scrolling', async () => {
  const bytes = testBytes(30000, 17);
  const made = programPieces('a-file-with-a-rather-long-name-for-its-column.tar.xz', bytes, ['-s', '200']);
  const names = Object.keys(made.pieces);
  const damaged = Buffer.from(made.pieces[names[0]]);
  damaged[damaged.indexOf('\r\n', damaged.length >> 1) + 10] ^= 1;
  // 200% of a 1280 pixel wide window: 640 CSS pixels, each two device pixels.
  const zoomed = await browser.newPage({ viewport: { width: 640, height: 900 }, deviceScaleFactor: 2 });
  try {
    await zoomed.goto(pathToFileURL(pagePath).href);
    await zoomed.getByLabel('Pieces', { exact: true }).setInputFiles(
      [{ name: names[0], mimeType: 'text/plain', buffer: damaged },
       ...names.slice(1).map((name) => ({ name, mimeType: 'text/plain', buffer: made.pieces[name] }))]);
    await zoomed.locator('#rebuild-status').filter({ hasText: /Found|No piece|Failed/ }).waitFor();
    const [scrollWidth, width] = await zoomed.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    assert.ok(scrollWidth <= width, `the page is ${scrollWidth} CSS pixels wide in a window of ${width}`);
  } finally {
    await zoomed.close();
  }
});
