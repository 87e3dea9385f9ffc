// vorn in the browser: libvorn in WebAssembly (vorn_engine.mjs, vorn.wasm)
// behind a small API. Every rule of the format is the library's; this file
// only moves bytes in and out of the module's memory and builds the objects.
//
//   const vorn = await createVorn();
//   const members = vorn.restore(bytes);          // [{name, rawName, stamp, data, checksum, ...}]
//   const same = await vorn.restoreBlob(file);    // data as Blobs, memory flat
//   const packed = vorn.squeeze(bytes, 'NOTES.TXT', new Date());
//
// Runs in a page, in a Worker and in node.
import createEngine from './vorn_engine.mjs';

// vorn.h's vorn_status, by value.
const STATUS_NAMES = [
  'OK', 'NOT_SQUEEZED', 'DAMAGED', 'OUTPUT_TOO_SMALL', 'BAD_ARGUMENT', 'NO_MEMORY', 'IO_ERROR', 'TRAILING_DATA',
  'INPUT_CHANGED', 'MEMBER_END', 'END',
];
const OK = 0, TRAILING_DATA = 7, MEMBER_END = 9, END = 10;

// restoreBlob reads its input in slices of this size; restored bytes come
// out in pieces of OUT_ROOM.
const SLICE_SIZE = 4 << 20;
const OUT_ROOM = 256 << 10;

export class VornError extends Error {
  // status: the library's status name ("DAMAGED"); reason: unvorn's words;
  // members: those restored in full before the failure.
  // member: the one that failed, as far as it was read (or null).
  constructor(status, reason, members = []) {
    super(reason ? `${reason} (${status})` : status);
    this.name = 'VornError';
    this.status = status;
    this.reason = reason;
    this.members = members;
    this.member = null;
  }
}

const statusName = (status) => STATUS_NAMES[status] ?? `STATUS_${status}`;

function inNode() {
  return typeof process === 'object' && process !== null && typeof process.versions?.node === 'string' &&
      typeof window === 'undefined' && typeof importScripts !== 'function';
}

export default async function createVorn() {
  const wasmUrl = new URL('./vorn.wasm', import.meta.url);
  const options = {locateFile: (path) => (path.endsWith('.wasm') ? wasmUrl.href : new URL(path, import.meta.url).href)};
  if (inNode()) {
    const {readFile} = await import('node:fs/promises');
    options.wasmBinary = await readFile(wasmUrl);
  }
  const m = await createEngine(options);
  const heap = () => m.HEAPU8;

  // Scratch words for the calls' out-parameters.
  const words = m._malloc(16);
  const word = (i) => new Uint32Array(heap().buffer, words + 4 * i, 1)[0];

  function copyIn(bytes) {
    const ptr = m._malloc(Math.max(bytes.length, 1));
    if (!ptr) throw new VornError('NO_MEMORY', 'out of memory');
    heap().set(bytes, ptr);
    return ptr;
  }

  function statusText(status) { return m.UTF8ToString(m._vorn_status_text(status)); }

  // What the module tells of a member (web_take_member) as the object the
  // API gives; `data` is filled in by the caller.
  function memberOf(shown, target, raw, checksum, hasStamp, seconds, squeezedSize, restoredSize) {
    const h = heap();
    let end = raw;
    while (h[end] !== 0) ++end;
    return {
      name: shown,
      fileName: target || null,
      rawName: h.slice(raw, end),
      stamp: hasStamp ? new Date(seconds * 1000) : null,
      data: null,
      checksum,
      squeezedSize,
      restoredSize,
    };
  }

  // A restore in progress over the library's push restorer: fed the input
  // in slices, it collects each member's pieces and hands the member over
  // at its end. `finish` turns a member's pieces into its `data`.
  class PushRun {
    constructor(finish, onMember) {
      this.r = m._vorn_restorer_new();
      this.out = m._malloc(OUT_ROOM);
      this.in = 0;
      this.inSize = 0;
      if (!this.r || !this.out) {
        this.free();
        throw new VornError('NO_MEMORY', 'out of memory');
      }
      this.finish = finish;
      this.onMember = onMember;
      this.pieces = [];
      this.members = [];
      this.warning = null;
      this.done = false;
    }

    // Feeds one slice (all of the input when `last`); true once the
    // stream has ended. Throws VornError on damage.
    feed(bytes, last) {
      if (bytes.length > this.inSize) {
        if (this.in) m._free(this.in);
        this.in = m._malloc(bytes.length);
        this.inSize = this.in ? bytes.length : 0;
        if (!this.in) throw new VornError('NO_MEMORY', 'out of memory');
      }
      heap().set(bytes, this.in);
      let at = 0;
      for (;;) {
        const status = m._vorn_restorer_step(this.r, this.in + at, bytes.length - at, words, this.out, OUT_ROOM,
                                             words + 4, last ? 1 : 0);
        const used = word(0), made = word(1);
        at += used;
        if (made > 0) this.pieces.push(heap().slice(this.out, this.out + made));
        if (status === OK) {
          if (at === bytes.length && made < OUT_ROOM && !last) return false;
          if (last && used === 0 && made === 0) throw new VornError('IO_ERROR', 'the restorer made no progress');
          continue;
        }
        if (status === MEMBER_END) {
          this.endMember();
          continue;
        }
        if (status === END || status === TRAILING_DATA) {
          if (status === TRAILING_DATA) this.warning = this.reason(status);
          this.done = true;
          return true;
        }
        throw this.failure(status);
      }
    }

    // The error, with the member that failed as far as its header was read.
    failure(status) {
      const error = new VornError(statusName(status), this.reason(status), this.members);
      m.vornMember = (...fields) => {
        error.member = memberOf(...fields);
        return 0;
      };
      m._web_describe(m._vorn_restorer_member(this.r));
      if (!error.member || error.member.rawName.length === 0) error.member = null;
      return error;
    }

    endMember() {
      let member = null;
      m.vornMember = (...fields) => {
        member = memberOf(...fields);
        return 0;
      };
      m._web_describe(m._vorn_restorer_member(this.r));
      member.data = this.finish(this.pieces, member.restoredSize);
      this.pieces = [];
      this.members.push(member);
      if (this.onMember) this.onMember(member);
    }

    reason(status) {
      const said = m.UTF8ToString(m._vorn_restorer_reason(this.r));
      return said || statusText(status);
    }

    free() {
      if (this.r) m._vorn_restorer_free(this.r);
      if (this.out) m._free(this.out);
      if (this.in) m._free(this.in);
      this.r = this.out = this.in = 0;
    }
  }

  const joinBytes = (pieces, size) => {
    if (pieces.length === 1) return pieces[0];
    const data = new Uint8Array(size);
    let at = 0;
    for (const piece of pieces) {
      data.set(piece, at);
      at += piece.length;
    }
    return data;
  };
  const joinBlob = (pieces) => new Blob(pieces, {type: 'application/octet-stream'});

  // The members with the warning, if any, as a property of the array.
  const withWarning = (members, warning) => {
    if (warning) members.warning = warning;
    return members;
  };

  function restore(bytes) {
    if (!(bytes instanceof Uint8Array)) throw new TypeError('restore takes a Uint8Array');
    const run = new PushRun(joinBytes);
    try {
      run.feed(bytes, true);
      return withWarning(run.members, run.warning);
    } finally {
      run.free();
    }
  }

  async function restoreBlob(blob, onMember, onProgress) {
    if (!(blob instanceof Blob)) throw new TypeError('restoreBlob takes a Blob or a File');
    const slices = async function*() {
      for (let at = 0; at < blob.size || at === 0; at += SLICE_SIZE) {
        const end = Math.min(blob.size, at + SLICE_SIZE);
        yield {bytes: new Uint8Array(await blob.slice(at, end).arrayBuffer()), last: end === blob.size, end};
        if (end === blob.size) return;
      }
    };
    const progress = (end) => {
      if (onProgress) onProgress(end, blob.size);
    };
    const run = new PushRun(joinBlob, onMember);
    try {
      for await (const {bytes, last, end} of slices()) {
        const done = run.feed(bytes, last);
        progress(end);
        if (done) break;
      }
      return withWarning(run.members, run.warning);
    } finally {
      run.free();
    }
  }

  function squeeze(bytes, name, stamp) {
    if (!(bytes instanceof Uint8Array)) throw new TypeError('squeeze takes a Uint8Array');
    if (typeof name !== 'string') throw new TypeError('squeeze takes the name as a string');
    let stampPtr = 0;
    if (stamp !== undefined && stamp !== null) {
      if (!(stamp instanceof Date) || Number.isNaN(stamp.getTime())) throw new TypeError('the stamp is a Date');
      stampPtr = words + 8;
      if (!m._web_stamp_words(Math.floor(stamp.getTime() / 1000), stampPtr))
        throw new VornError('BAD_ARGUMENT', 'a stamp is a date from 1980 to 2107');
    }
    const nameBytes = new TextEncoder().encode(name);
    const namePtr = m._malloc(nameBytes.length + 1);
    const input = copyIn(bytes);
    try {
      heap().set(nameBytes, namePtr);
      heap()[namePtr + nameBytes.length] = 0;
      const status = m._web_squeeze(input, bytes.length, namePtr, stampPtr, words, words + 4);
      if (status !== OK)
        throw new VornError(statusName(status), statusText(status));
      const output = word(0), size = word(1);
      const packed = heap().slice(output, output + size);
      m._free(output);
      return packed;
    } finally {
      m._free(input);
      m._free(namePtr);
    }
  }

  // The name vorn gives the squeezed file of `name`; null where vorn
  // refuses it as squeezed already.
  function squeezedName(name) {
    const bytes = new TextEncoder().encode(name);
    const input = m._malloc(bytes.length + 1);
    try {
      heap().set(bytes, input);
      heap()[input + bytes.length] = 0;
      const size = m._vorn_squeezed_name(input, 0, 0);
      if (size === 0) return null;
      const out = m._malloc(size + 1);
      m._vorn_squeezed_name(input, out, size + 1);
      const shown = m.UTF8ToString(out);
      m._free(out);
      return shown;
    } finally {
      m._free(input);
    }
  }

  // Bytes as DOS showed them: code page 437, as a string.
  function dosText(bytes) {
    const input = copyIn(bytes);
    try {
      const text = m._web_code_page_437(input, bytes.length, words);
      if (!text) throw new VornError('NO_MEMORY', 'out of memory');
      const decoded = new TextDecoder().decode(heap().subarray(text, text + word(0)));
      m._free(text);
      return decoded;
    } finally {
      m._free(input);
    }
  }

  return {
    version: m.UTF8ToString(m._vorn_version()),
    // The module's memory in bytes, as it has grown (for the benchmarks).
    get memoryBytes() { return heap().length; },
    restore,
    restoreBlob,
    squeeze,
    squeezedName,
    dosText,
    VornError,
  };
}
