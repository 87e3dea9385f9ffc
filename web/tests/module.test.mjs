// The module's API in node: restore, restoreBlob and squeeze against the
// built vorn and unvorn. VORN_WEB_OUT names the page's folder (web/build.sh's
// OUTDIR, default build/web), VORN_BUILD the native build.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {join, resolve} from 'node:path';
import {pathToFileURL} from 'node:url';
import {after, before, describe, test} from 'node:test';

import {build, Fixtures, noise, prose, root, sha256} from './fixtures.mjs';

const out = resolve(process.env.VORN_WEB_OUT || join(root, 'build/web'));
const {default: createVorn, VornError} = await import(pathToFileURL(join(out, 'vorn.mjs')).href);

let vorn, fx;
before(async () => {
  vorn = await createVorn();
  fx = new Fixtures();
});
after(() => fx.remove());

const bytes = (buffer) => new Uint8Array(buffer);
const stamp = new Date(2024, 2, 4, 5, 6, 8);

// What unvorn says on standard error of a file, and its status.
function unvorn(args, input) {
  const r = spawnSync(join(build, 'unvorn'), args, {input, maxBuffer: 1 << 30});
  return {status: r.status, stdout: r.stdout, stderr: r.stderr.toString()};
}

function thrown(run) {
  try {
    run();
  } catch (error) {
    assert.ok(error instanceof VornError, `a VornError, not ${error}`);
    return error;
  }
  assert.fail('no error thrown');
}

describe('restore', () => {
  test('the version is the library\'s', () => assert.match(vorn.version, /^\d+\.\d\d$/));

  // Each input restored gives unvorn -c's bytes, the stored name as unvorn
  // shows it, the stored bytes, and the stamp.
  const cases = [
    {what: 'empty file', name: 'EMPTY.TXT', data: Buffer.alloc(0)},
    {what: 'one byte', name: 'ONE.TXT', data: Buffer.from('x')},
    {what: 'text', name: 'notes.txt', data: prose(100000)},
    {what: 'binary', name: 'noise.bin', data: noise(70000)},
    {what: 'runs and 0x90', name: 'runs.dat', data: Buffer.concat([Buffer.alloc(3000, 0x90), Buffer.alloc(500, 7)])},
    {what: 'UTF-8 name', name: 'café.txt', data: Buffer.from('un café\n'), shown: 'café.txt'},
    {what: 'code page 437 name', name: Buffer.from('caf\x82.txt', 'latin1'), data: Buffer.from('DOS\r\n'),
     shown: 'café.txt'},
    {what: 'a control byte in the name', name: Buffer.from('a\x01b.txt', 'latin1'), data: Buffer.from('x'),
     shown: 'a?b.txt', fileName: null},
  ];
  for (const c of cases) {
    test(c.what, () => {
      const packed = fx.squeeze(c.name, c.data, stamp);
      const members = vorn.restore(bytes(packed));
      assert.equal(members.length, 1);
      const [m] = members;
      assert.equal(sha256(m.data), sha256(unvorn(['-c'], packed).stdout));
      assert.equal(sha256(m.data), sha256(c.data));
      assert.equal(m.name, c.shown ?? c.name);
      assert.equal(m.fileName, c.fileName !== undefined ? c.fileName : c.shown ?? c.name);
      assert.deepEqual(Buffer.from(m.rawName), Buffer.isBuffer(c.name) ? c.name : Buffer.from(c.name));
      assert.equal(m.stamp.getTime(), stamp.getTime());
      assert.equal(m.restoredSize, c.data.length);
      assert.equal(m.squeezedSize, packed.length);
      assert.equal(members.warning, undefined);
    });
  }

  test('a stream of two members, then padding', () => {
    const one = fx.squeeze('A.TXT', prose(5000));
    const two = fx.squeeze('B.BIN', noise(3000, 7));
    const members = vorn.restore(bytes(Buffer.concat([one, two, Buffer.from([0, 0x1a, 0])])));
    assert.deepEqual(members.map((m) => m.name), ['A.TXT', 'B.BIN']);
    assert.equal(sha256(members[1].data), sha256(noise(3000, 7)));
    assert.equal(members.warning, undefined);
  });

  test('trailing data after the last member: the members and a warning', () => {
    const packed = Buffer.concat([fx.squeeze('A.TXT', Buffer.from('abc')), Buffer.from('junk')]);
    const members = vorn.restore(bytes(packed));
    assert.equal(members.length, 1);
    assert.equal(Buffer.from(members[0].data).toString(), 'abc');
    assert.ok(members.warning, 'a warning');
  });

  test('a file without stamp words has no stamp', () => {
    const [m] = vorn.restore(vorn.squeeze(bytes(Buffer.from('plain')), 'P.TXT'));
    assert.equal(m.stamp, null);
  });

  // Each failure as the status name, with a reason; a member of a stream
  // after sound ones keeps those.
  const text = fx => fx.squeeze('T.TXT', prose(20000));
  const failures = [
    {what: 'empty input', input: () => Buffer.alloc(0), status: 'NOT_SQUEEZED'},
    {what: 'one byte', input: () => Buffer.from([0x76]), status: 'NOT_SQUEEZED'},
    {what: 'plain text', input: () => Buffer.from('hello\n'), status: 'NOT_SQUEEZED'},
    {what: 'checksum', input: (f) => {
       const b = Buffer.from(text(f));
       b[2] ^= 1;
       return b;
     }, status: 'DAMAGED'},
    {what: 'cut in the code stream', input: (f) => text(f).subarray(0, 400), status: 'DAMAGED'},
    {what: 'cut in the header', input: (f) => text(f).subarray(0, 6), status: 'DAMAGED'},
    {what: 'second member damaged', input: (f) => {
       const b = Buffer.concat([fx.squeeze('A.TXT', Buffer.from('first')), text(f)]);
       b[b.length - 100] ^= 0xff;
       return b;
     }, status: 'DAMAGED', before: 1},
  ];
  for (const c of failures) {
    test(`fails: ${c.what}`, () => {
      const input = c.input(fx);
      const error = thrown(() => vorn.restore(bytes(input)));
      assert.equal(error.status, c.status);
      assert.ok(error.reason.length > 0);
      assert.equal(error.members.length, c.before ?? 0);
      const said = unvorn(['-t'], input);
      assert.equal(said.status, 1, 'unvorn fails too');
      assert.ok(said.stderr.includes(error.reason), `unvorn says "${error.reason}": ${said.stderr}`);
    });
  }

  test('a bad argument is a TypeError', () => {
    assert.throws(() => vorn.restore('text'), TypeError);
    assert.throws(() => vorn.squeeze(bytes([]), 5), TypeError);
  });
});

describe('restoreBlob', () => {
  test('a stream over several slices gives restore\'s members, data as Blobs', async () => {
    const big = prose(9 << 20);
    const packed = Buffer.concat([fx.squeeze('BIG.TXT', big), fx.squeeze('SMALL.BIN', noise(10))]);
    const seen = [];
    const progress = [];
    const members = await vorn.restoreBlob(new Blob([packed]), (m) => seen.push(m.name), (done) => progress.push(done));
    assert.deepEqual(seen, ['BIG.TXT', 'SMALL.BIN']);
    assert.ok(members[0].data instanceof Blob);
    assert.equal(sha256(Buffer.from(await members[0].data.arrayBuffer())), sha256(big));
    assert.equal(members[0].stamp.getTime(), stamp.getTime());
    assert.equal(progress.at(-1), packed.length);
  });

  test('damage is the same error as restore\'s', async () => {
    const packed = Buffer.from(fx.squeeze('T.TXT', prose(1 << 20)));
    packed[3] ^= 0x10;
    await assert.rejects(vorn.restoreBlob(new Blob([packed])), (e) => e instanceof VornError && e.status === 'DAMAGED');
    await assert.rejects(vorn.restoreBlob(new Blob([])), (e) => e.status === 'NOT_SQUEEZED');
  });
});

describe('squeeze', () => {
  // The bytes of vorn - for the same name and stamp.
  const inputs = [
    ['EMPTY.TXT', Buffer.alloc(0)],
    ['ONE.TXT', Buffer.from('x')],
    ['notes.txt', prose(300000)],
    ['noise.bin', noise(50000, 3)],
    ['café.txt', Buffer.from('déjà\n')],
  ];
  for (const [name, data] of inputs) {
    test(`vorn's bytes: ${name}`, () => {
      const packed = vorn.squeeze(bytes(data), name, stamp);
      assert.equal(sha256(packed), sha256(fx.squeeze(name, data, stamp)));
    });
  }

  test('refused: a stamp outside DOS\'s years, a name vorn cannot store', () => {
    assert.equal(thrown(() => vorn.squeeze(bytes([1]), 'A.TXT', new Date(1970, 0, 1))).status, 'BAD_ARGUMENT');
    assert.equal(thrown(() => vorn.squeeze(bytes([1]), 'x'.repeat(200))).status, 'BAD_ARGUMENT');
    assert.equal(thrown(() => vorn.squeeze(bytes([1]), '')).status, 'BAD_ARGUMENT');
  });

  test('the squeezed file\'s name is vorn\'s, none for a name that looks squeezed', () => {
    const names = ['REPORT.TXT', 'prog.c', 'README', 'dump.sql', 'X.TQT'].map((n) => vorn.squeezedName(n));
    assert.deepEqual(names, ['REPORT.TQT', 'prog.cQ', 'README.QQQ', null, null]);
  });

  test('the preview text is code page 437', () => {
    assert.equal(vorn.dosText(bytes(Buffer.from([0x41, 0x82, 0xb0, 0xdb, 0x0d, 0x0a]))), 'Aé░█\r\n');
  });
});
