// The playground page: an editor whose text is checked by the WebAssembly
// checker after every change, in a worker of its own, with the diagnostics
// underlined in the text and listed beside it. Everything the page needs is
// in its own folder.
import { ChangeSet, EditorState, RangeSet, StateEffect, StateField } from '@codemirror/state';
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
import { offsetOf } from './positions.js';
import examples from 'kqs:examples';
import builtInTable from 'kqs:table';
import workerSource from 'kqs:worker';

const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder();

// What tests and the benchmark read: when the checker became ready, the
// last shown answer, its check's time and which edit (revision) it checked,
// how many answers were shown (checks) and how many came for a text or
// table changed since (dropped).
const status = {
  ready: false,
  checks: 0,
  dropped: 0,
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
  { tag: tags.definition(tags.function(tags.variableName)), class: 'tok-definition' },
  { tag: tags.special(tags.function(tags.variableName)), class: 'tok-script-function' },
  { tag: tags.invalid, class: 'tok-invalid' },
  { tag: tags.operator, class: 'tok-operator' },
  { tag: tags.variableName, class: 'tok-member' },
]);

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

// The fixes of the answer shown, and the text they are for: a fix is made
// only on that text, never on one edited since.
let shownFixes = { doc: null, fixes: [] };

// Replaces only the items between those that stay the same at the start
// and those that stay the same at the end of the list: an edit within a
// line changes the diagnostics of its own statement, and one fault more or
// less must not make every item after it again (laying out thousands of
// them would cost more than the check).
let shownItems = [];
function updateList(list, items) {
  const old = shownItems;
  const same = Math.min(old.length, items.length);
  let front = 0;
  while (front < same && old[front] === items[front]) ++front;
  let back = 0;
  while (back < same - front && old[old.length - 1 - back] === items[items.length - 1 - back]) ++back;
  const children = list.children;
  if (front < old.length - back) {
    const range = document.createRange();
    range.setStartBefore(children[front]);
    range.setEndAfter(children[old.length - back - 1]);
    range.deleteContents();
  }
  if (front < items.length - back) {
    const template = document.createElement('template');
    template.innerHTML = items.slice(front, items.length - back).join('');
    list.insertBefore(template.content, children[front] || null);
  }
  shownItems = items;
}

// Shows an answer of the worker, made for the text now in the editor.
function showDiagnostics(view, { answer, places, items, fixes }) {
  const list = $('diagnostics');
  shownFixes = { doc: view.state.doc, fixes: fixes || [] };
  $('fix-all').hidden = shownFixes.fixes.length === 0;
  if (answer.error) {
    list.textContent = '';
    shownItems = [];
    $('summary').textContent = `Not checked: ${answer.error.message}`;
    view.dispatch({ effects: setFaults.of({ list: [], lines: RangeSet.empty }) });
    return;
  }
  const marks = [];
  const lines = [];
  let lastLine = -1;
  answer.diagnostics.forEach((d, i) => {
    const from = places[3 * i];
    const lineStart = places[3 * i + 2];
    // A fault at a line's end has nothing to underline; it stays listed.
    const kind = d.severity === 'warning' ? 'kqs-fault kqs-warning' : 'kqs-fault';
    marks.push({ from, to: places[3 * i + 1], mark: Decoration.mark({ class: kind, attributes: { title: d.message } }) });
    if (lineStart !== lastLine) lines.push(faultGutterMark.range(lineStart));
    lastLine = lineStart;
  });
  // The editor first: its update reads the layout, which the list's new
  // items would otherwise have to be laid out for.
  view.dispatch({
    effects: setFaults.of({ list: marks, lines: RangeSet.of(lines, true) }),
  });
  updateList(list, items);
  $('summary').textContent = summaryOf(answer.diagnostics);
}

// "2 errors, 1 warning": the diagnostics counted by severity, as kqscheck's
// summary counts them; "No errors" for none.
function summaryOf(diagnostics) {
  const warnings = diagnostics.filter((d) => d.severity === 'warning').length;
  const errors = diagnostics.length - warnings;
  const count = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
  if (warnings === 0) return errors === 0 ? 'No errors' : count(errors, 'error');
  return errors === 0 ? count(warnings, 'warning') : `${count(errors, 'error')}, ${count(warnings, 'warning')}`;
}

// Makes the shown fixes given (all, or one), as one edit of the editor.
function makeFixes(view, fixes) {
  if (view.state.doc !== shownFixes.doc || fixes.length === 0) return;
  view.dispatch({ changes: fixes.map((f) => ({ from: f.from, to: f.to, insert: f.insert })) });
  view.focus();
}

// A click (or Enter) on a listed diagnostic puts the cursor where it
// stands; on its Fix button, makes its fix.
function jumpFrom(view, event) {
  const button = event.target.closest('button.fix');
  if (button) {
    makeFixes(view, [shownFixes.fixes[Number(button.dataset.fix)]].filter(Boolean));
    return;
  }
  const item = event.target.closest('li[data-line]');
  if (!item) return;
  const offset = offsetOf(view.state.doc, Number(item.dataset.line), Number(item.dataset.column));
  view.dispatch({ selection: { anchor: offset }, scrollIntoView: true });
  view.focus();
}

// The checker runs in a worker made from the page's own script (a page
// opened from disk may load no file, a worker's neither), started with the
// module's bytes that come with the page (kqs-checker-wasm.js).
const worker = new Worker(`data:text/javascript;charset=utf-8,${encodeURIComponent(workerSource)}`);
worker.postMessage({ kind: 'start', wasm: kqsCheckerWasm });
const stopped = (message) =>
  ($('summary').textContent = status.ready ? `The checker stopped: ${message}` : `The checker could not start: ${message}`);
worker.onerror = (e) => stopped(e.message);

// At most one check is under way in the worker. The text's changes since
// the worker's copy (unsent) go with the next request, which the answer of
// the one under way sends if the text or the table changed meanwhile
// (version counts both): a burst of edits costs one check after the one
// under way, and an answer for an older version is dropped, never shown
// over the text it was not made for.
let version = 0;
let unsent = null;
let busy = false;
function requestCheck(view) {
  if (!status.ready || busy) return;
  busy = true;
  worker.postMessage({ kind: 'check', version, revision: status.revision, changes: unsent.toJSON() });
  unsent = ChangeSet.empty(view.state.doc.length);
}

const frameEnd = new MessageChannel();
frameEnd.port1.onmessage = () => (status.shownAt = performance.now());

function checked(view, reply) {
  busy = false;
  if (reply.version !== version) {
    status.dropped += 1;
    requestCheck(view);
    return;
  }
  showDiagnostics(view, reply);
  status.last = reply.answer;
  status.checkedRevision = reply.revision;
  status.lastCheckMs = reply.ms;
  status.lastCheckEnd = performance.now();
  status.checks += 1;
  // When the answer is on the screen: after the frame that draws it (a
  // message that the frame posts; a timer may wait a frame more).
  requestAnimationFrame(() => frameEnd.port2.postMessage(0));
  if (!status.firstDiagnosticsAt) status.firstDiagnosticsAt = performance.now();
}

function setTableStatus(text, fault) {
  const s = $('table-status');
  s.textContent = text;
  s.classList.toggle('fault', fault);
  status.table = { text, fault };
}

// Tables are loaded in the order they are asked for, each answer telling
// whether the table asked for first is now the one of every check.
const tablesAsked = [];
function loadTable(bytes, name) {
  tablesAsked.push(name);
  worker.postMessage({ kind: 'table', bytes });
}
function tableLoaded(view, answer) {
  const name = tablesAsked.shift();
  if (answer.ok) {
    setTableStatus(`Table: ${name}`, false);
  } else {
    const where = answer.line > 0 ? `${name}:${answer.line}: ` : `${name}: `;
    setTableStatus(`${where}${answer.message}`, true);
  }
  // A refused table leaves the one before and its answer in place; the
  // first check is made whatever the table.
  if (answer.ok || !status.firstDiagnosticsAt) {
    version += 1;
    requestCheck(view);
  }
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
        version += 1;
        unsent = unsent.compose(u.changes);
        requestCheck(u.view);
      }),
    ],
  }),
});

// The worker's copy starts empty.
unsent = ChangeSet.of([{ from: 0, insert: view.state.doc }], 0);
worker.onmessage = ({ data }) => {
  if (data.kind === 'check') checked(view, data);
  else if (data.kind === 'table') tableLoaded(view, data.answer);
  else if (data.kind === 'failed') stopped(data.message);
  else if (data.kind === 'ready') {
    status.ready = true;
    status.readyAt = performance.now();
    loadTable(bytesOfBase64(builtInTable), 'built-in');
  }
};

$('diagnostics').addEventListener('click', (e) => jumpFrom(view, e));
$('diagnostics').addEventListener('keydown', (e) => e.key === 'Enter' && jumpFrom(view, e));
$('fix-all').addEventListener('click', () => makeFixes(view, shownFixes.fixes));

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
  if (!file || !status.ready) return;
  loadTable(new Uint8Array(await file.arrayBuffer()), file.name);
  event.target.value = '';
});
$('builtin-table').addEventListener('click', () => {
  if (status.ready) loadTable(bytesOfBase64(builtInTable), 'built-in');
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

