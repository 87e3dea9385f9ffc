// The page: files chosen or dropped go to the Worker (worker.js), which
// restores or squeezes them through vorn.mjs; this script only shows what
// comes back and offers the bytes as downloads.

// The preview shows this much of a member.
const PREVIEW_SIZE = 64 << 10;

const worker = new Worker(new URL('./worker.js', import.meta.url), {type: 'module'});
const jobs = new Map();
let nextId = 1;

const $ = (id) => document.getElementById(id);

function element(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key.startsWith('aria-') || key.startsWith('data-')) node.setAttribute(key, value);
    else node[key] = value;
  }
  for (const child of children) node.append(child);
  return node;
}

function ask(message, handlers) {
  const id = nextId++;
  jobs.set(id, handlers);
  worker.postMessage({...message, id});
  return id;
}

worker.onmessage = (event) => {
  const message = event.data;
  if (message.op === 'hello') {
    $('version').textContent = message.version;
    return;
  }
  const handlers = jobs.get(message.id);
  if (!handlers) return;
  const handler = handlers[message.op];
  if (handler) handler(message);
  if (['done', 'failed', 'squeezed', 'preview'].includes(message.op)) jobs.delete(message.id);
};
worker.onerror = (event) => {
  $('status').textContent = `The page's worker failed: ${event.message || 'it could not start'}`;
};
worker.postMessage({op: 'hello'});

const sizeText = (n) => n.toLocaleString('en-US');

function stampText(stamp) {
  if (!stamp) return 'none';
  const two = (n) => String(n).padStart(2, '0');
  return `${stamp.getFullYear()}-${two(stamp.getMonth() + 1)}-${two(stamp.getDate())} ` +
      `${two(stamp.getHours())}:${two(stamp.getMinutes())}:${two(stamp.getSeconds())}`;
}

// The squeezed size as a share of the restored one, as unvorn -l shows
// the saving.
function ratio(squeezed, restored) {
  const saved = restored > 0 ? (1 - squeezed / restored) * 100 : 0;
  const shown = Math.max(0, Math.min(100, saved));
  const bar = element('span');
  bar.style.width = `${shown}%`;
  return element('div', {class: 'ratio'}, element('span', {text: `${saved.toFixed(1)}%`}),
                 element('div', {class: 'bar', 'aria-hidden': 'true'}, bar));
}

function save(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = element('a', {href: url, download: name});
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function preview(member) {
  $('preview-section').hidden = false;
  $('preview-name').textContent = member.name;
  $('preview').textContent = '';
  const cut = member.data.size > PREVIEW_SIZE;
  $('preview-note').textContent = cut ? `The first ${sizeText(PREVIEW_SIZE)} of ${sizeText(member.data.size)} bytes, ` +
          'as code page 437.' :
                                        `All ${sizeText(member.data.size)} bytes, as code page 437.`;
  ask({op: 'preview', blob: member.data.slice(0, PREVIEW_SIZE)}, {
    preview: ({text}) => {
      // DOS ended a line with CR LF.
      $('preview').textContent = text.replace(/\r\n/g, '\n');
      $('preview').focus();
    },
  });
}

function memberRow(member, check) {
  const actions = element('td', {class: 'actions'});
  if (member.data) {
    actions.append(
        element('button', {type: 'button', text: 'Preview', 'aria-label': `Preview ${member.name}`,
                           onclick: () => preview(member)}),
        element('button', {type: 'button', text: 'Save', 'aria-label': `Save ${member.name}`,
                           onclick: () => save(member.data, member.fileName || member.name)}));
  }
  const row = element(
      'tr', {class: 'member'}, element('td', {class: 'name', text: member.name}),
      element('td', {class: 'stamp', text: stampText(member.stamp)}),
      element('td', {class: 'num squeezed', text: member.squeezedSize != null ? sizeText(member.squeezedSize) : ''}),
      element('td', {class: 'num restored', text: member.restoredSize != null ? sizeText(member.restoredSize) : ''}),
      element('td', {class: 'num'},
              member.restoredSize != null ? ratio(member.squeezedSize, member.restoredSize) : ''),
      element('td', {class: `check ${check.sound ? 'sound' : 'damaged'}`, text: check.text}), actions);
  return row;
}

function openFile(file) {
  $('files-section').hidden = false;
  const members = [];
  const body = element('tbody');
  const progress = element('progress', {max: 1, value: 0, hidden: true, 'aria-label': `Reading ${file.name}`});
  const saveAll = element('button', {type: 'button', text: 'Save all', disabled: true,
                                     'aria-label': `Save all members of ${file.name}`,
                                     onclick: () => members.forEach((m) => save(m.data, m.fileName || m.name))});
  const note = element('p', {class: 'file-note', hidden: true});
  const head = element('tr', {}, ...['Name', 'Stamp', 'Squeezed', 'Restored', 'Ratio', 'Check', 'Actions'].map(
                                     (t, i) => element('th', {scope: 'col', class: i >= 2 && i <= 4 ? 'num' : '',
                                                              text: t})));
  const section = element('section', {class: 'file', 'data-file': file.name, 'aria-label': file.name},
                          element('div', {class: 'file-head'},
                                  element('h3', {text: `${file.name} (${sizeText(file.size)} bytes)`}), progress,
                                  saveAll),
                          element('table', {}, element('thead', {}, head), body), note);
  $('files').append(section);
  $('status').textContent = `Reading ${file.name}…`;
  ask({op: 'restore', file}, {
    member: ({member}) => {
      members.push(member);
      body.append(memberRow(member, {sound: true, text: 'sound'}));
    },
    progress: ({done, total}) => {
      progress.hidden = false;
      progress.value = done / total;
    },
    done: ({warning}) => {
      progress.hidden = true;
      saveAll.disabled = members.length === 0;
      if (warning) {
        note.hidden = false;
        note.className = 'file-warning';
        note.textContent = `After the last member: ${warning}.`;
      }
      section.dataset.state = 'done';
      $('status').textContent = `${file.name}: ${members.length} member${members.length === 1 ? '' : 's'} restored.`;
    },
    failed: ({status, reason, member}) => {
      progress.hidden = true;
      saveAll.disabled = members.length === 0;
      if (member) body.append(memberRow(member, {sound: false, text: `damaged: ${reason}`}));
      note.hidden = false;
      note.className = 'file-error';
      note.textContent = status === 'NOT_SQUEEZED' && members.length === 0 ?
          `${file.name} is not a squeezed file.` :
          `${file.name}: ${reason} (${status}).`;
      section.dataset.state = 'failed';
      $('status').textContent = note.textContent;
    },
  });
}

function squeezeFile(file) {
  const item = element('li', {text: `${file.name}: squeezing…`});
  $('squeezed').append(item);
  ask({op: 'squeeze', file}, {
    squeezed: ({name, size, blob}) => {
      const target = name;
      item.textContent = '';
      item.append(element('a', {href: URL.createObjectURL(blob), download: target, text: target}),
                  ` (${sizeText(size)} bytes to ${sizeText(blob.size)})`);
      item.dataset.state = 'done';
      save(blob, target);
    },
    failed: ({reason}) => {
      item.textContent = `${file.name}: ${reason}`;
      item.dataset.state = 'failed';
    },
  });
}

$('open-input').addEventListener('change', (event) => {
  for (const file of event.target.files) openFile(file);
  event.target.value = '';
});
$('squeeze-input').addEventListener('change', (event) => {
  for (const file of event.target.files) squeezeFile(file);
  event.target.value = '';
});

const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  for (const file of event.dataTransfer.files) openFile(file);
});
