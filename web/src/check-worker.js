// The checker's worker: it keeps its own copy of the editor's text, brought
// up to date by the changes the page sends, and checks it here, so that
// typing never waits for a check. Messages are handled in the order they
// come; each answer carries the version of the request, and the page shows
// it only while its text and table are still those of that version. The
// answer comes with what showing it needs (the diagnostics' places in the
// text and the list's items), worked out here on the same text.
import { ChangeSet, Text } from '@codemirror/state';
import { bytesOfBase64 } from './text.js';
import { endOf, offsetOf } from './positions.js';

/* global createKqsChecker */

const encoder = new TextEncoder();
let checker = null;
let doc = Text.empty;

// Calls one of the checker's two functions with bytes: its JSON answer.
function call(name, bytes) {
  const pointer = checker._malloc(bytes.length + 1);
  checker.HEAPU8.set(bytes, pointer);
  try {
    return JSON.parse(checker.UTF8ToString(checker[name](pointer, bytes.length)));
  } finally {
    checker._free(pointer);
  }
}

const escapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
const escape = (text) => String(text).replace(/[&<>"]/g, (c) => escapes[c]);

// An answer as the page shows it: for each diagnostic its underline's start
// and end and the start of its line (three offsets in `places`), and its
// item of the list.
// A diagnostic that kqscheck's --fix mends gets a button that makes its
// fix, found by the diagnostic's place and rule; the fixes' offsets are of
// the text without the byte order mark that its decoding drops.
function shown(answer) {
  if (answer.error) return { answer };
  const shift = doc.length > 0 && doc.sliceString(0, 1) === '\uFEFF' ? 1 : 0;
  const fixes = (answer.fixes || []).map((f) => ({ ...f, from: f.from + shift, to: f.to + shift, at: f.at + shift }));
  const n = answer.diagnostics.length;
  const places = new Uint32Array(3 * n);
  const items = new Array(n);
  for (let i = 0; i < n; ++i) {
    const d = answer.diagnostics[i];
    const from = offsetOf(doc, d.line, d.column);
    places[3 * i] = from;
    places[3 * i + 1] = endOf(doc, from);
    places[3 * i + 2] = doc.lineAt(from).from;
    items[i] =
      `<li tabindex="0" data-line="${d.line}" data-column="${d.column}" data-severity="${escape(d.severity)}">` +
      `<span class="where">${d.line}:${d.column}</span>` +
      `<span class="message">${escape(d.message)}</span><span class="rule">${escape(d.rule)}</span>` +
      (d.notes || []).map((note) => `<span class="note">${escape(note)}</span>`).join('') +
      fixButton(fixes, from, d.rule) +
      '</li>';
  }
  return { answer, places, items, fixes };
}

function fixButton(fixes, at, rule) {
  const k = fixes.findIndex((f) => f.at === at && f.rule === rule);
  return k < 0 ? '' : `<button type="button" class="fix" data-fix="${k}">Fix</button>`;
}

// One request, its answer: a table to load, or the changes since the last
// check to apply and the text to check.
function handle(m) {
  if (m.kind === 'table') return { kind: 'table', answer: call('_kqs_load_table', m.bytes) };
  doc = ChangeSet.fromJSON(m.changes).apply(doc);
  const started = performance.now();
  const answer = call('_kqs_check', encoder.encode(doc.toString()));
  return { kind: 'check', version: m.version, revision: m.revision, ms: performance.now() - started, ...shown(answer) };
}

// The module's bytes (base64) come in the first message; every request
// after waits for it, in order. A checker that cannot start or that fails
// says so once and answers nothing more.
let queue = null;
let failed = false;
const fail = (e) => {
  failed = true;
  postMessage({ kind: 'failed', message: e && e.message ? e.message : String(e) });
};
self.onmessage = (event) => {
  const m = event.data;
  if (m.kind === 'start') {
    queue = new Promise((resolve, reject) => {
      createKqsChecker({
        instantiateWasm(imports, receive) {
          WebAssembly.instantiate(bytesOfBase64(m.wasm), imports).then((r) => receive(r.instance, r.module), reject);
          return {};
        },
      }).then(resolve, reject);
    }).then((module) => {
      checker = module;
      postMessage({ kind: 'ready' });
    }, fail);
    return;
  }
  queue = queue.then(() => {
    if (failed) return;
    try {
      const reply = handle(m);
      postMessage(reply, reply.places ? [reply.places.buffer] : []);
    } catch (e) {
      fail(e);
    }
  });
};
