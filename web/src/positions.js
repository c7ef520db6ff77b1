// Places in the editor's text (a @codemirror/state Text) of what the
// checker reports by line and column, the same on the page and in the
// checker's worker.

// The offset of a diagnostic's line and column, the column counted in
// characters as kqscheck counts it (a character beyond U+FFFF counts once).
export function offsetOf(doc, line, column) {
  const l = doc.line(Math.min(Math.max(line, 1), doc.lines));
  let offset = l.from;
  for (let c = 1; c < column && offset < l.to; ++c) {
    const code = doc.sliceString(offset, offset + 1).charCodeAt(0);
    offset += code >= 0xd800 && code < 0xdc00 && offset + 1 < l.to ? 2 : 1;
  }
  return offset;
}

// The end of an underline: the rest of the word or sign it starts at.
export function endOf(doc, from) {
  const l = doc.lineAt(from);
  const rest = doc.sliceString(from, l.to);
  const word = /^[\p{L}\p{N}_.@]+/u.exec(rest);
  return from + (word ? word[0].length : Math.min(1, rest.length));
}
