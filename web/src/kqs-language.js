// KQS highlighting for the editor: one pass over each line with the one
// state a line can leave open, a block comment, and how deep it is nested;
// within a line, whether only blanks and comments stood before (a header's
// BEGIN stands there) and how far a header is read.
import { StreamLanguage } from '@codemirror/language';

// The characters that may stand in a name: none of the blanks, brackets,
// quotes, operators and marks that cut a statement into operands.
const nameChars = String.raw`[^\s()\[\]{},;"'+\-*/<>=!&|^~:?.@$#]`;
const scriptCall = new RegExp(String.raw`^\$${nameChars}+(?=\()`);
const plainName = /^[A-Za-z_][A-Za-z0-9_]*$/;
// A header's function name: up to the body's "${", a comment or the end of
// the line, its trailing blanks left out.
const headerName = /^(?:(?!\$\{|\/\*)[^ \t]|[ \t]+(?![ \t]|\$\{|\/\*|$))+/;

// The rest of a comment on this line. Comments nest: each "/*" inside opens
// one more level and each "*/" closes one, the marks read from left to
// right ("/*/" opens only), until the outermost is closed.
function comment(stream, state) {
  while (state.commentDepth > 0 && !stream.eol()) {
    if (stream.match('/*')) ++state.commentDepth;
    else if (stream.match('*/')) --state.commentDepth;
    else if (!stream.match(/^[^/*]+/)) stream.next();
  }
  return 'comment';
}

// The header's parts after BEGIN: its colon (a full-width one is a fault),
// then the function's name.
function header(stream, state) {
  if (state.header === 'colon') {
    state.header = 'name';
    return stream.eat(':') ? 'punctuation' : (stream.next(), 'invalid');
  }
  state.header = null;
  return stream.match(headerName) ? 'variableName.function.definition' : null;
}

function token(stream, state) {
  if (stream.sol()) {
    state.lineStart = true;
    state.header = null;
  }
  if (state.commentDepth > 0) return comment(stream, state);
  if (state.header === 'colon') return header(stream, state);
  if (stream.eatSpace()) return null;
  if (stream.match('/*')) {
    state.commentDepth = 1;
    state.header = null;
    return comment(stream, state);
  }
  if (state.header === 'name') return header(stream, state);
  const lineStart = state.lineStart;
  state.lineStart = false;
  // BEGIN: opens a function only where the line, its comments blanked, starts.
  if (lineStart && stream.match(/^BEGIN(?=[:：])/)) {
    state.header = 'colon';
    return 'keyword';
  }
  const c = stream.peek();
  if (c === '"') {
    stream.next();
    while (!stream.eol()) {
      if (stream.next() === '"') break;
    }
    return 'string';
  }
  if (stream.match('${') || stream.match('#{') || stream.match('}') || stream.match('->')) return 'keyword';
  if (stream.match(/^\d+(\.\d*)?([eE][-+]?\d+)?/)) return 'number';
  // The script's own functions are called as $name( or by a name that is
  // not plain; a plain name before "(" is a system function of the table.
  if (stream.match(scriptCall)) return 'variableName.function.special';
  if (stream.match(/^@?[\p{L}_][\p{L}\p{N}_]*(\.[\p{L}\p{N}_]+)*/u)) {
    if (stream.peek() !== '(') return 'variableName';
    return plainName.test(stream.current()) ? 'variableName.function' : 'variableName.function.special';
  }
  stream.next();
  return /[?*+\-\/<>=!&|:]/.test(c) ? 'operator' : null;
}

export const kqsLanguage = StreamLanguage.define({
  name: 'kqs',
  startState: () => ({ commentDepth: 0, lineStart: true, header: null }),
  copyState: (s) => ({ commentDepth: s.commentDepth, lineStart: s.lineStart, header: s.header }),
  token,
  languageData: { commentTokens: { block: { open: '/*', close: '*/' } } },
});
