// The playground page: an editor whose text is checked by the WebAssembly
// checker after every change, with the diagnostics underlined in the text
// and listed beside it. Everything the page needs is in its own folder.
import { EditorState, RangeSet, StateEffect, StateField } from '@codemirror/state';
import {
  Decoration,
  EditorView,
  GutterMarker,
  ViewPlugin,
  drawSelection,
  gutter,
  highlightActiveLine,
  keymap,
  lineNumbers,
} from '@codemirror/view';
import { defaultKeymap, history as editHistory, historyKeymap } from '@codemirror/commands';
import { syntaxHighlighting, HighlightStyle } from '@codemirror/language';
import { tags } from '@lezer/highlight';
import { kqsLanguage } from './kqs-language.js';
import { bytesOfBase64, fromBase64Url, toBase64Url, decodeScript } from './text.js';
import examples from 'kqs:examples';
import builtInTable from 'kqs:table';

// The module's bytes come with the page (kqs-checker-wasm.js), and it is
// compiled off the main thread while the editor is made.
const checkerReady = createKqsChecker({
  instantiateWasm(imports, receive) {
    WebAssembly.instantiate(bytesOfBase64(kqsCheckerWasm), imports).then(
      (r) => receive(r.instance, r.module),
      (e) => ($('summary').textContent = `The checker could not start: ${e.message}`),
    );
    return {};
  },
});

const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder();

// What tests and the benchmark read: when the checker became ready, the
// last check's time and answer, and which edit (revision) it checked.
const status = {
  ready: false,
  checks: 0,
  revision: 0,
  checkedRevision: -1,
  lastCheckMs: 0,
  readyAt: 0,
  firstDiagnosticsAt: 0,
  last: null,
  table: null,
};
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

// Calls one of the checker's two functions with bytes: its JSON answer.
function callText(name, bytes) {
  const pointer = checker._malloc(bytes.length + 1);
  checker.HEAPU8.set(bytes, pointer);
  try {
    return checker.UTF8ToString(checker[name](pointer, bytes.length));
  } finally {
    checker._free(pointer);
  }
}
const call = (name, bytes) => JSON.parse(callText(name, bytes));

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

// The diagnostics' places, mapped through edits until the next answer, with
// a gutter mark on each faulty line. Underlines are drawn for the visible
// part of the text only, so that a long script's many faults cost nothing
// while they are out of sight.
const setFaults = StateEffect.define();
const faultGutterMark = new (class extends GutterMarker {
  toDOM() {
    const dot = document.createElement('span');
    dot.className = 'kqs-fault-dot';
    return dot;
  }
})();
const faults = StateField.define({
  create: () => ({ list: [], lines: RangeSet.empty }),
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setFaults)) return e.value;
    if (!tr.docChanged) return value;
    const list = value.list.map((f) => ({
      from: tr.changes.mapPos(f.from, 1),
      to: tr.changes.mapPos(f.to, -1),
      mark: f.mark,
    }));
    return { list, lines: value.lines.map(tr.changes) };
  },
  provide: (field) => gutter({ class: 'kqs-fault-gutter', markers: (view) => view.state.field(field).lines }),
});
const underlines = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.decorations = this.build(view);
    }
    update(u) {
      if (u.docChanged || u.viewportChanged || u.startState.field(faults) !== u.state.field(faults))
        this.decorations = this.build(u.view);
    }
    build(view) {
      const ranges = [];
      for (const f of view.state.field(faults).list) {
        if (f.to <= f.from) continue;
        if (view.visibleRanges.some((r) => f.from < r.to && f.to > r.from)) ranges.push(f.mark.range(f.from, f.to));
      }
      return Decoration.set(ranges, true);
    }
  },
  { decorations: (v) => v.decorations },
);

const escapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
const escape = (text) => String(text).replace(/[&<>"]/g, (c) => escapes[c]);

// Replaces only the items that differ from those shown: an edit within a
// line changes the diagnostics of its own statement, and laying out hundreds
// of unchanged items again would cost more than the check.
let shownItems = [];
function updateList(list, items) {
  const template = document.createElement('template');
  const children = list.children;
  for (let i = 0; i < items.length; ++i) {
    if (shownItems[i] === items[i]) continue;
    template.innerHTML = items[i];
    if (i < children.length) list.replaceChild(template.content.firstChild, children[i]);
    else list.append(template.content.firstChild);
  }
  while (children.length > items.length) list.lastChild.remove();
  shownItems = items;
}

function showDiagnostics(view, answer) {
  const list = $('diagnostics');
  if (answer.error) {
    list.textContent = '';
    shownItems = [];
    $('summary').textContent = `Not checked: ${answer.error.message}`;
    view.dispatch({ effects: setFaults.of({ list: [], lines: RangeSet.empty }) });
    return;
  }
  const doc = view.state.doc;
  const marks = [];
  const lines = [];
  const items = [];
  let lastLine = -1;
  for (const d of answer.diagnostics) {
    const from = offsetOf(doc, d.line, d.column);
    // A fault at a line's end has nothing to underline; it stays listed.
    marks.push({ from, to: endOf(doc, from), mark: Decoration.mark({ class: 'kqs-fault', attributes: { title: d.message } }) });
    const lineStart = doc.lineAt(from).from;
    if (lineStart !== lastLine) lines.push(faultGutterMark.range(lineStart));
    lastLine = lineStart;
    items.push(
      `<li tabindex="0" data-line="${d.line}" data-column="${d.column}"><span class="where">${d.line}:${d.column}</span>` +
        `<span class="message">${escape(d.message)}</span><span class="rule">${escape(d.rule)}</span></li>`,
    );
  }
  // The editor first: its update reads the layout, which the list's new
  // items would otherwise have to be laid out for.
  view.dispatch({
    effects: setFaults.of({ list: marks, lines: RangeSet.of(lines, true) }),
  });
  updateList(list, items);
  const n = answer.diagnostics.length;
  $('summary').textContent = n === 0 ? 'No errors' : n === 1 ? '1 error' : `${n} errors`;
}

// A click (or Enter) on a listed diagnostic puts the cursor where it stands.
function jumpFrom(view, event) {
  const item = event.target.closest('li[data-line]');
  if (!item) return;
  const offset = offsetOf(view.state.doc, Number(item.dataset.line), Number(item.dataset.column));
  view.dispatch({ selection: { anchor: offset }, scrollIntoView: true });
  view.focus();
}

function check(view) {
  if (!checker) return;
  const started = performance.now();
  status.checkedRevision = status.revision;
  const answer = call('_kqs_check', encoder.encode(view.state.doc.toString()));
  showDiagnostics(view, answer);
  status.last = answer;
  status.lastCheckEnd = performance.now();
  status.lastCheckMs = status.lastCheckEnd - started;
  status.checks += 1;
  // When the answer is on the screen: after the frame that draws it.
  requestAnimationFrame(() => setTimeout(() => (status.shownAt = performance.now()), 0));
  if (!status.firstDiagnosticsAt) status.firstDiagnosticsAt = performance.now();
}

// A change is checked once the event that made it is handled (all the
// changes of one event are checked once), before the browser draws: the
// keystroke and its diagnostics reach the screen in the same frame.
let pending = false;
function schedule(view) {
  if (pending) return;
  pending = true;
  queueMicrotask(() => {
    pending = false;
    check(view);
  });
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
      faults,
      underlines,
      kqsLanguage,
      syntaxHighlighting(highlight),
      keymap.of([...defaultKeymap, ...historyKeymap]),
      EditorView.updateListener.of((u) => {
        if (!u.docChanged) return;
        status.revision += 1;
        schedule(u.view);
      }),
    ],
  }),
});

$('diagnostics').addEventListener('click', (e) => jumpFrom(view, e));
$('diagnostics').addEventListener('keydown', (e) => e.key === 'Enter' && jumpFrom(view, e));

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

// For the browser tests and the benchmark: the text, and the cursor as line
// and column.
status.setText = (text) => setText(view, text);
status.editor = {
  text: () => view.state.doc.toString(),
  moveTo: (line, column) => {
    view.dispatch({ selection: { anchor: offsetOf(view.state.doc, line, column) }, scrollIntoView: true });
    view.focus();
  },
  cursor: () => {
    const head = view.state.selection.main.head;
    const line = view.state.doc.lineAt(head);
    return { line: line.number, column: [...line.text.slice(0, head - line.from)].length + 1 };
  },
};

checkerReady.then((module) => {
  checker = module;
  status.ready = true;
  status.readyAt = performance.now();
  loadTable(bytesOfBase64(builtInTable), 'built-in');
  check(view);
});
