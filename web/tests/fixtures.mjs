// Squeezed files made by the built vorn, for the module's and the page's
// tests: VORN_BUILD names the native build folder (default build/).
import {execFileSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import {mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';

export const root = resolve(new URL('../..', import.meta.url).pathname);
export const build = resolve(process.env.VORN_BUILD || join(root, 'build'));
export const vornProgram = join(build, 'vorn');

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// Bytes that look random but are the same on every run.
export function noise(size, seed = 1) {
  const out = Buffer.alloc(size);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    out[i] = x & 0xff;
  }
  return out;
}

// Text with the skew of prose, CR LF line ends.
export function prose(size) {
  const words = ['the', 'file', 'squeezed', 'DOS', 'of', 'a', 'and', 'bytes', 'restored', 'name', 'code', 'page'];
  const parts = [];
  let length = 0;
  for (let i = 0; length < size; ++i) {
    const line = `${i}: ${words[i % 12]} ${words[(i * 7) % 12]} ${words[(i * 5 + 3) % 12]} ${words[(i * 11) % 12]}\r\n`;
    parts.push(line);
    length += line.length;
  }
  return Buffer.from(parts.join('')).subarray(0, size);
}

export class Fixtures {
  constructor() {
    this.dir = mkdtempSync(join(tmpdir(), 'vorn-web-'));
  }

  // Writes `bytes` under `name` (a string or a Buffer of the name's bytes)
  // with the given modification time, and gives `vorn -`'s output for it.
  squeeze(name, bytes, time = new Date(2024, 2, 4, 5, 6, 8)) {
    const path = Buffer.isBuffer(name) ? Buffer.concat([Buffer.from(this.dir + '/'), name]) : join(this.dir, name);
    writeFileSync(path, bytes);
    utimesSync(path, time, time);
    const options = {cwd: this.dir, stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 1 << 30};
    if (!Buffer.isBuffer(name)) return execFileSync(vornProgram, ['-', name], options);
    // An argument's bytes as they are, which node's own strings cannot carry.
    const escaped = [...name].map((b) => `\\${b.toString(8).padStart(3, '0')}`).join('');
    return execFileSync('bash', ['-c', `exec "$0" - "$(printf '${escaped}')"`, vornProgram], options);
  }

  // Writes a file into the fixture folder and gives its path.
  write(name, bytes) {
    const path = join(this.dir, name);
    writeFileSync(path, bytes);
    return path;
  }

  read(name) { return readFileSync(join(this.dir, name)); }

  remove() { rmSync(this.dir, {recursive: true, force: true}); }
}
