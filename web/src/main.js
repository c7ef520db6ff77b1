// The playground page: an editor whose text is checked by the WebAssembly
// checker after every change, with the diagnostics underlined in the text
// and listed beside it. Everything the page needs is in its own folder.
import { EditorState } from '@codemirror/state';
import { EditorView, keymap, lineNumbers, highlightActiveLine, drawSelection } from '@codemirror/view';
import { defaultKeymap, history as editHistory, historyKeymap } from '@codemirror/commands';
import { syntaxHighlighting, HighlightStyle } from '@codemirror/language';
import { setDiagnostics, lintGutter } from '@codemirror/lint';
import { tags } from '@lezer/highlight';
import { kqsLanguage } from './kqs-language.js';
import { bytesOfBase64, fromBase64Url, toBase64Url, decodeScript } from './text.js';
import examples from 'kqs:examples';
import builtInTable from 'kqs:table';

const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder();

// What tests and the benchmark read: when the checker became ready, and the
// last check's time and answer.
const status = { ready: false, checks: 0, lastCheckMs: 0, readyAt: 0, firstDiagnosticsAt: 0, last: null, table: null };
window.kqsPlayground = status;

const highlight = HighlightStyle.define([
  { tag: tags.keyword, class: 'tok-keyword' },
  { tag: tags.string, class: 'tok-string' },
  { tag: tags.comment, class: 'tok-comment' },
  { tag: tags.number, class: 'tok-number' },
  { tag: tags.function(tags.variableName), class: 'tok-function' },
  { tag: tags.operator, class: 'tok-operator' },
  { tag: tags.variableName, class: 'tok-member' },
]);

let checker = null;

// Calls one of the checker's two functions with bytes and reads its JSON.
function call(name, bytes) {
  const pointer = checker._malloc(bytes.length + 1);
  checker.HEAPU8.set(bytes, pointer);
  try {
    return JSON.parse(checker.UTF8ToString(checker[name](pointer, bytes.length)));
  } finally {
    checker._free(pointer);
  }
}

// The editor offset of a diagnostic's line and column, the column counted in
// characters as kqscheck counts it (a character beyond U+FFFF counts once).
function offsetOf(doc, line, column) {
  const l = doc.line(Math.min(Math.max(line, 1), doc.lines));
  let offset = l.from;
  for (let c = 1; c < column && offset < l.to; ++c) {
    const code = doc.sliceString(offset, offset + 1).charCodeAt(0);
    offset += code >= 0xd800 && code < 0xdc00 && offset + 1 < l.to ? 2 : 1;
  }
  return offset;
}

// The end of an underline: the rest of the word or sign it starts at.
function endOf(doc, from) {
  const l = doc.lineAt(from);
  const rest = doc.sliceString(from, l.to);
  const word = /^[\p{L}\p{N}_.@]+/u.exec(rest);
  return from + (word ? word[0].length : Math.min(1, rest.length));
}

function showDiagnostics(view, answer) {
  const list = $('diagnostics');
  list.textContent = '';
  if (answer.error) {
    $('summary').textContent = `Not checked: ${answer.error.message}`;
    view.dispatch(setDiagnostics(view.state, []));
    return;
  }
  const doc = view.state.doc;
  const marks = [];
  for (const d of answer.diagnostics) {
    const from = offsetOf(doc, d.line, d.column);
    marks.push({ from, to: endOf(doc, from), severity: 'error', message: d.message, source: d.rule });
    const item = document.createElement('li');
    item.tabIndex = 0;
    item.dataset.line = d.line;
    item.dataset.column = d.column;
    const where = document.createElement('span');
    where.className = 'where';
    where.textContent = `${d.line}:${d.column}`;
    const message = document.createElement('span');
    message.className = 'message';
    message.textContent = d.message;
    const rule = document.createElement('span');
    rule.className = 'rule';
    rule.textContent = d.rule;
    item.append(where, message, rule);
    const jump = () => {
      view.dispatch({ selection: { anchor: from }, scrollIntoView: true });
      view.focus();
    };
    item.addEventListener('click', jump);
    item.addEventListener('keydown', (e) => e.key === 'Enter' && jump());
    list.append(item);
  }
  const n = answer.diagnostics.length;
  $('summary').textContent = n === 0 ? 'No errors' : n === 1 ? '1 error' : `${n} errors`;
  view.dispatch(setDiagnostics(view.state, marks));
}

function check(view) {
  if (!checker) return;
  const started = performance.now();
  const answer = call('_kqs_check', encoder.encode(view.state.doc.toString()));
  showDiagnostics(view, answer);
  status.lastCheckEnd = performance.now();
  status.lastCheckMs = status.lastCheckEnd - started;
  status.last = answer;
  status.checks += 1;
  if (!status.firstDiagnosticsAt) status.firstDiagnosticsAt = performance.now();
}

// A change is checked as soon as the events queued with it are handled, so
// that a burst of them (a paste, a held key) is checked once.
let pending = false;
function schedule(view) {
  if (pending) return;
  pending = true;
  setTimeout(() => {
    pending = false;
    check(view);
  }, 0);
}

function setTableStatus(text, fault) {
  const s = $('table-status');
  s.textContent = text;
  s.classList.toggle('fault', fault);
  status.table = { text, fault };
}

function loadTable(bytes, name) {
  const answer = call('_kqs_load_table', bytes);
  if (answer.ok) {
    setTableStatus(`Table: ${name}`, false);
  } else {
    const where = answer.line > 0 ? `${name}:${answer.line}: ` : `${name}: `;
    setTableStatus(`${where}${answer.message}`, true);
  }
  return answer.ok;
}

// The script of a shared link, or null when the fragment holds none.
function sharedScript() {
  const m = /^#script=([A-Za-z0-9_-]*)$/.exec(location.hash);
  if (!m) return null;
  const bytes = fromBase64Url(m[1]);
  if (!bytes) {
    $('notice').textContent = 'The link\'s script is not base64url text';
    return null;
  }
  return decodeScript(bytes);
}

function setText(view, text) {
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
}

const firstExample = examples.find((e) => e.name.startsWith('errors/')) || examples[0];
const view = new EditorView({
  parent: $('editor'),
  state: EditorState.create({
    doc: sharedScript() ?? (firstExample ? decodeScript(bytesOfBase64(firstExample.bytes)) : ''),
    extensions: [
      lineNumbers(),
      editHistory(),
      drawSelection(),
      highlightActiveLine(),
      lintGutter(),
      kqsLanguage,
      syntaxHighlighting(highlight),
      keymap.of([...defaultKeymap, ...historyKeymap]),
      EditorView.updateListener.of((u) => u.docChanged && schedule(u.view)),
    ],
  }),
});

const select = $('examples');
for (const e of examples) {
  const option = document.createElement('option');
  option.value = e.name;
  option.textContent = e.name;
  select.append(option);
}
select.addEventListener('change', () => {
  const e = examples.find((x) => x.name === select.value);
  if (e) setText(view, decodeScript(bytesOfBase64(e.bytes)));
});

$('table-file').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  if (!file || !checker) return;
  if (loadTable(new Uint8Array(await file.arrayBuffer()), file.name)) check(view);
  event.target.value = '';
});
$('builtin-table').addEventListener('click', () => {
  if (checker && loadTable(bytesOfBase64(builtInTable), 'built-in')) check(view);
});

$('share').addEventListener('click', () => {
  const link = `${location.href.split('#')[0]}#script=${toBase64Url(encoder.encode(view.state.doc.toString()))}`;
  history.replaceState(null, '', link);
  $('share-box').hidden = false;
  $('share-link').value = link;
  $('share-link').select();
  if (navigator.clipboard) navigator.clipboard.writeText(link).catch(() => {});
});
window.addEventListener('hashchange', () => {
  const text = sharedScript();
  if (text !== null) setText(view, text);
});

// For the browser tests: the text, and the cursor as line and column.
status.setText = (text) => setText(view, text);
status.editor = {
  text: () => view.state.doc.toString(),
  cursor: () => {
    const head = view.state.selection.main.head;
    const line = view.state.doc.lineAt(head);
    return { line: line.number, column: [...line.text.slice(0, head - line.from)].length + 1 };
  },
};

createKqsChecker().then((module) => {
  checker = module;
  status.ready = true;
  status.readyAt = performance.now();
  loadTable(bytesOfBase64(builtInTable), 'built-in');
  check(view);
});
