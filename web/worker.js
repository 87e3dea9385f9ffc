// The page's work, off its thread: restoring and squeezing through
// vorn.mjs, so that the page stays responsive on a large file.
//
//   {op: 'restore', id, file}   -> 'member' per member, 'progress', then 'done' or 'failed'
//   {op: 'squeeze', id, file}   -> 'squeezed' or 'failed'
//   {op: 'preview', id, blob}   -> 'preview' (the text as DOS showed it)
import createVorn, {VornError} from './vorn.mjs';

const ready = createVorn();

// A file of more than this size reports its progress.
const PROGRESS_FROM = 4 << 20;

function failure(id, error, extra = {}) {
  if (error instanceof VornError)
    return {op: 'failed', id, status: error.status, reason: error.reason, member: error.member, ...extra};
  return {op: 'failed', id, status: 'ERROR', reason: String(error && error.message ? error.message : error), ...extra};
}

async function restore(vorn, {id, file}) {
  const onMember = (member) => postMessage({op: 'member', id, member});
  const onProgress = file.size > PROGRESS_FROM ? (done, total) => postMessage({op: 'progress', id, done, total}) : null;
  try {
    const members = await vorn.restoreBlob(file, onMember, onProgress);
    postMessage({op: 'done', id, warning: members.warning || null});
  } catch (error) {
    postMessage(failure(id, error));
  }
}

async function squeeze(vorn, {id, file}) {
  const name = vorn.squeezedName(file.name);
  if (name === null) {
    // vorn leaves such a file alone: its name says it is squeezed already.
    postMessage({op: 'failed', id, status: 'BAD_ARGUMENT', reason: 'ignored ( already squeezed?)', name: file.name});
    return;
  }
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const packed = vorn.squeeze(bytes, file.name, new Date(file.lastModified));
    postMessage({op: 'squeezed', id, name, size: bytes.length,
                 blob: new Blob([packed], {type: 'application/x-vorn-squeezed'})});
  } catch (error) {
    postMessage(failure(id, error, {name: file.name}));
  }
}

async function preview(vorn, {id, blob}) {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  postMessage({op: 'preview', id, text: vorn.dosText(bytes)});
}

const jobs = {restore, squeeze, preview};

async function handle(message) {
  let vorn;
  try {
    vorn = await ready;
  } catch (error) {
    postMessage(failure(message.id, error));
    return;
  }
  if (message.op === 'hello') {
    postMessage({op: 'hello', version: vorn.version});
    return;
  }
  const job = jobs[message.op];
  if (job) await job(vorn, message);
}

// One job at a time, in the order asked: a second large file waits rather
// than doubling the memory in use.
let queue = Promise.resolve();
onmessage = (event) => {
  queue = queue.then(() => handle(event.data));
};
