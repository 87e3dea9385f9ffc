// bench/web.sh's measurements: the module in Chromium (playwright's
// timing, performance.now() inside the page) beside the native programs.
// Arguments: BUILD_DIR SCRATCH_DIR PAGE_URL [TEXT_FILE].
import {spawnSync} from 'node:child_process';
import {readFileSync, utimesSync, writeFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {join} from 'node:path';

const require = createRequire(join(process.env.NODE_PATH, 'x.js'));
const {chromium} = require('@playwright/test');

const [build, scratch, url, textFile] = process.argv.slice(2);
const RUNS = Number(process.env.RUNS || 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// About 20 MB of text: the given file repeated, or lines of made-up prose.
function text(size) {
  let seed = textFile ? readFileSync(textFile) : null;
  if (!seed) {
    const words = ['the', 'file', 'squeezed', 'DOS', 'of', 'a', 'and', 'bytes', 'restored', 'name', 'code', 'page'];
    const lines = [];
    for (let i = 0; i < 20000; ++i) lines.push(`${i} ${words[i % 12]} ${words[(i * 7) % 12]} ${words[(i * 5) % 12]}\r\n`);
    seed = Buffer.from(lines.join(''));
  }
  const out = Buffer.alloc(size);
  for (let at = 0; at < size; at += seed.length) seed.copy(out, at, 0, Math.min(seed.length, size - at));
  return out;
}

// A program's median time, its output to /dev/null.
function nativeMs(program, args, env) {
  const times = [];
  for (let i = 0; i <= RUNS; ++i) {
    const start = performance.now();
    const r = spawnSync('bash', ['-c', '"$0" "$@" > /dev/null', program, ...args],
                        {cwd: scratch, env: {...process.env, ...env}});
    if (r.status !== 0) throw new Error(`${program} failed: ${r.stderr}`);
    if (i > 0) times.push(performance.now() - start);
  }
  return median(times);
}

const plainPath = join(scratch, 'TEXT.TXT');
const plain = text(20 << 20);
writeFileSync(plainPath, plain);
utimesSync(plainPath, new Date(2024, 0, 1), new Date(2024, 0, 1));
const squeezedPath = join(scratch, 'TEXT.TQT');
writeFileSync(squeezedPath, spawnSync(join(build, 'vorn'), ['-', 'TEXT.TXT'], {cwd: scratch, maxBuffer: 1 << 30}).stdout);
const bigPath = join(scratch, 'BIG.TQT');
const bigPlain = join(scratch, 'BIG.TXT');
writeFileSync(bigPlain, text(200 << 20));
writeFileSync(bigPath, spawnSync(join(build, 'vorn'), ['-', 'BIG.TXT'], {cwd: scratch, maxBuffer: 1 << 30}).stdout);

const native = {
  restore: nativeMs(join(build, 'unvorn'), ['-c', '-T', '1', squeezedPath], {}),
  squeeze: nativeMs(join(build, 'vorn'), ['-', 'TEXT.TXT'], {VORN_THREADS: '1'}),
};

const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync'];
const browser = await chromium.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args});
const page = await browser.newPage();
await page.goto(url);
const handle = await page.evaluateHandle(async () => {
  const {default: createVorn} = await import('./vorn.mjs');
  return createVorn();
});
const chooser = await page.evaluateHandle(() => {
  const input = document.createElement('input');
  input.type = 'file';
  input.multiple = true;
  input.id = 'bench-input';
  document.body.append(input);
  return input;
});
await chooser.setInputFiles([squeezedPath, plainPath, bigPath]);

// restoreBlob's memory is that of a module of its own: a module's memory
// grows for the largest buffer it held and never shrinks.
const fresh = await page.evaluateHandle(async () => {
  const {default: createVorn} = await import('./vorn.mjs');
  return createVorn();
});

const browserTimes = await page.evaluate(async ({vorn, fresh, runs}) => {
  const input = document.getElementById('bench-input');
  const [squeezed, plain, big] = input.files;
  const squeezedBytes = new Uint8Array(await squeezed.arrayBuffer());
  const plainBytes = new Uint8Array(await plain.arrayBuffer());
  const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = (run) => {
    const times = [];
    for (let i = 0; i <= runs; ++i) {
      const start = performance.now();
      run();
      if (i > 0) times.push(performance.now() - start);
    }
    return med(times);
  };
  const restore = time(() => vorn.restore(squeezedBytes));
  const squeeze = time(() => vorn.squeeze(plainBytes, 'TEXT.TXT', new Date(plain.lastModified)));
  let peak = fresh.memoryBytes;
  const start = performance.now();
  const members = await fresh.restoreBlob(big, null, () => {
    peak = Math.max(peak, fresh.memoryBytes);
  });
  const blobMs = performance.now() - start;
  peak = Math.max(peak, fresh.memoryBytes);
  return {restore, squeeze, blobMs, peak, restored: members[0].data.size, bigSize: big.size};
}, {vorn: handle, fresh, runs: RUNS});
await browser.close();

const mb = (plain.length / 1e6).toFixed(1);
const rows = [
  ['restore', `${mb} MB text`, native.restore, browserTimes.restore, 2],
  ['squeeze', `${mb} MB text`, native.squeeze, browserTimes.squeeze, 2.5],
];
console.log(`web bench: median of ${RUNS} runs; native = unvorn -c -T 1 / VORN_THREADS=1 vorn -, browser = Chromium`);
console.log('what      input          native ms   browser ms   ratio   goal');
for (const [what, input, n, b, goal] of rows)
  console.log(`${what.padEnd(9)} ${input.padEnd(14)} ${n.toFixed(1).padStart(9)}   ${b.toFixed(1).padStart(10)}   ` +
              `${(b / n).toFixed(2).padStart(5)}x  ${goal}x ${b / n <= goal ? 'met' : 'MISSED'}`);
const mib = browserTimes.peak / (1 << 20);
console.log(`restoreBlob ${(browserTimes.bigSize / 1e6).toFixed(1)} MB squeezed -> ${
    (browserTimes.restored / 1e6).toFixed(1)} MB: ${browserTimes.blobMs.toFixed(0)} ms, module memory ${
    mib.toFixed(1)} MiB (goal: under 32 MiB) ${mib < 32 ? 'met' : 'MISSED'}`);
