// The page as its users meet it, in Chromium: files squeezed by the built
// vorn chosen in the page, the rows, the preview, the saved bytes against
// the originals, a damaged file's reason as unvorn gives it, a squeeze
// against vorn -, and a screenshot.
import {expect, test} from '@playwright/test';
import {spawnSync} from 'node:child_process';
import {createReadStream, readFileSync, statSync} from 'node:fs';
import {createHash} from 'node:crypto';
import {join} from 'node:path';

import {build, Fixtures, noise, prose, sha256} from './fixtures.mjs';

const stamp = new Date(2023, 10, 12, 13, 14, 16);
let fx;
const files = {};

// A text with DOS's own bytes: é (0x82), ░ (0xB0), CR LF line ends.
const text = Buffer.concat([Buffer.from('Caf\x82 \xb0\xb0 menu\r\n', 'latin1'), prose(150000)]);
const binary = noise(120000, 5);

function fileSha256(path) {
  return new Promise((resolve, reject) => {
    const hash = createHash('sha256');
    createReadStream(path).on('data', (d) => hash.update(d)).on('end', () => resolve(hash.digest('hex')))
        .on('error', reject);
  });
}

test.beforeAll(() => {
  fx = new Fixtures();
  files.text = fx.write('MENU.TQT', fx.squeeze('MENU.TXT', text, stamp));
  files.binary = fx.write('noise.bQn', fx.squeeze('noise.bin', binary, stamp));
  files.stream = fx.write('both.sq', Buffer.concat([fx.squeeze('A.TXT', prose(3000)), fx.squeeze('B.BIN', noise(999))]));
  const damaged = Buffer.from(fx.squeeze('BAD.TXT', prose(40000), stamp));
  damaged[2] ^= 1;
  files.damaged = fx.write('BAD.TQT', damaged);
  const said = spawnSync(join(build, 'unvorn'), ['-t', files.damaged]).stderr.toString();
  files.damagedReason = said.match(/checksum mismatch.*/)[0];
});
test.afterAll(() => fx.remove());

async function openPage(page) {
  await page.goto('/');
  await expect(page.locator('#version')).toHaveText(/^\d+\.\d\d$/);
}

async function chooseSqueezed(page, paths) {
  await page.getByLabel('Choose squeezed files').setInputFiles(paths);
}

const fileSection = (page, name) => page.locator(`section.file[data-file="${name}"]`);

async function saved(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
  const path = join(fx.dir, `download-${Date.now()}-${Math.random()}`);
  await download.saveAs(path);
  return {name: download.suggestedFilename(), path};
}

test('rows, checks and saved bytes of text, binary, a stream and a damaged file', async ({page}) => {
  await openPage(page);
  await chooseSqueezed(page, [files.text, files.binary, files.stream, files.damaged]);
  for (const name of ['MENU.TQT', 'noise.bQn', 'both.sq'])
    await expect(fileSection(page, name)).toHaveAttribute('data-state', 'done');
  await expect(fileSection(page, 'BAD.TQT')).toHaveAttribute('data-state', 'failed');

  const row = fileSection(page, 'MENU.TQT').locator('tr.member');
  await expect(row).toHaveCount(1);
  await expect(row.locator('td.name')).toHaveText('MENU.TXT');
  await expect(row.locator('td.stamp')).toHaveText('2023-11-12 13:14:16');
  await expect(row.locator('td.restored')).toHaveText(text.length.toLocaleString('en-US'));
  await expect(row.locator('td.squeezed')).toHaveText(statSync(files.text).size.toLocaleString('en-US'));
  await expect(row.locator('td.check')).toHaveText('sound');

  const stream = fileSection(page, 'both.sq').locator('tr.member td.name');
  await expect(stream).toHaveText(['A.TXT', 'B.BIN']);

  // Each member's Save gives its exact bytes.
  for (const [file, name, bytes] of [['MENU.TQT', 'MENU.TXT', text], ['noise.bQn', 'noise.bin', binary]]) {
    const got = await saved(page, fileSection(page, file).getByRole('button', {name: `Save ${name}`}));
    expect(got.name).toBe(name);
    expect(sha256(readFileSync(got.path))).toBe(sha256(bytes));
  }
  // Save all gives every member of the stream.
  const downloads = [];
  page.on('download', (d) => downloads.push(d));
  await fileSection(page, 'both.sq').getByRole('button', {name: 'Save all members of both.sq'}).click();
  await expect.poll(() => downloads.length).toBe(2);
  const names = downloads.map((d) => d.suggestedFilename());
  expect(names).toEqual(['A.TXT', 'B.BIN']);
  const second = join(fx.dir, 'B.BIN.saved');
  await downloads[1].saveAs(second);
  expect(sha256(readFileSync(second))).toBe(sha256(noise(999)));

  // The damaged file: its member's row and the reason in unvorn's words.
  const bad = fileSection(page, 'BAD.TQT');
  await expect(bad.locator('.file-error')).toContainText(files.damagedReason);
  await expect(bad.locator('tr.member td.name')).toHaveText('BAD.TXT');
  await expect(bad.locator('tr.member td.check')).toContainText('damaged');

  // A text member as DOS showed it: code page 437, CR LF as line ends.
  await fileSection(page, 'MENU.TQT').getByRole('button', {name: 'Preview MENU.TXT'}).click();
  const shown = text.subarray(0, 64 << 10).toString('latin1').replace('\x82', 'é').replaceAll('\xb0', '░')
                    .replace(/\r\n/g, '\n');
  await expect(page.locator('#preview')).toHaveText(shown, {useInnerText: false});
  await expect(page.locator('#preview')).toBeFocused();
  await page.screenshot({path: join(test.info().project.outputDir, 'page.png'), fullPage: true});
});

test('a squeeze in the page gives the bytes of vorn -', async ({page}) => {
  await openPage(page);
  const data = prose(80000);
  const expected = fx.squeeze('REPORT.TXT', data, stamp);
  const input = join(fx.dir, 'REPORT.TXT');
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByLabel('Choose plain files to squeeze').setInputFiles(input),
  ]);
  const path = join(fx.dir, 'squeezed-download');
  await download.saveAs(path);
  expect(sha256(readFileSync(path))).toBe(sha256(expected));
  await expect(page.locator('#squeezed li[data-state="done"] a')).toHaveText('REPORT.TQT');
  // A name that looks squeezed already is left alone, as vorn leaves it.
  await page.getByLabel('Choose plain files to squeeze').setInputFiles(fx.write('dump.sql', 'select 1;\n'));
  await expect(page.locator('#squeezed li[data-state="failed"]')).toHaveText('dump.sql: ignored ( already squeezed?)');
});

test('every control has a label and the keyboard reaches it', async ({page}) => {
  await openPage(page);
  await chooseSqueezed(page, [files.binary]);
  await expect(fileSection(page, 'noise.bQn')).toHaveAttribute('data-state', 'done');
  const unnamed = await page.evaluate(() => [...document.querySelectorAll('button, input, [tabindex]')]
                                                .filter((e) => !e.labels?.length && !e.getAttribute('aria-label') &&
                                                                   !e.getAttribute('aria-labelledby') &&
                                                                   !e.textContent.trim())
                                                .map((e) => e.outerHTML));
  expect(unnamed).toEqual([]);
  // Tab order reaches the member's Save button.
  const target = fileSection(page, 'noise.bQn').getByRole('button', {name: 'Save noise.bin'});
  let reached = false;
  for (let i = 0; i < 20 && !reached; ++i) {
    await page.keyboard.press('Tab');
    reached = await target.evaluate((e) => e === document.activeElement);
  }
  expect(reached).toBe(true);
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
  expect(download.suggestedFilename()).toBe('noise.bin');
  await expect(page.getByText('Nothing is uploaded')).toBeVisible();
});

test('the module runs on the page\'s own thread too', async ({page}) => {
  await openPage(page);
  const packed = [...readFileSync(files.stream)];
  const names = await page.evaluate(async (data) => {
    const {default: createVorn} = await import('./vorn.mjs');
    const vorn = await createVorn();
    return vorn.restore(new Uint8Array(data)).map((m) => `${m.name} ${m.data.length}`);
  }, packed);
  expect(names).toEqual(['A.TXT 3000', 'B.BIN 999']);
});

test('a file dropped on the page is opened', async ({page}) => {
  await openPage(page);
  const bytes = [...readFileSync(files.stream)];
  await page.evaluate((data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], 'dropped.sq'));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true}));
  }, bytes);
  await expect(fileSection(page, 'dropped.sq')).toHaveAttribute('data-state', 'done');
  await expect(fileSection(page, 'dropped.sq').locator('tr.member td.name')).toHaveText(['A.TXT', 'B.BIN']);
});

test('a 200 MB file restores in the Worker with progress, bytes exact', async ({page}) => {
  test.setTimeout(240000);
  const big = prose(200 << 20);
  const bigPath = fx.write('HUGE.TQT', fx.squeeze('HUGE.TXT', big, stamp));
  const want = sha256(big);
  await openPage(page);
  await chooseSqueezed(page, [bigPath]);
  const section = fileSection(page, 'HUGE.TQT');
  await expect(section.locator('progress')).toBeVisible();
  // The page answers while the Worker works.
  expect(await page.evaluate(() => 6 * 7)).toBe(42);
  await expect(section).toHaveAttribute('data-state', 'done', {timeout: 120000});
  await expect(section.locator('tr.member td.restored')).toHaveText(big.length.toLocaleString('en-US'));
  const got = await saved(page, section.getByRole('button', {name: 'Save HUGE.TXT'}));
  expect(await fileSha256(got.path)).toBe(want);
});
