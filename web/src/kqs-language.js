// KQS highlighting for the editor: one pass over each line with the one
// state a line can leave open, a block comment, and how deep it is nested.
import { StreamLanguage } from '@codemirror/language';

const blockKeywords = /^(BEGIN)\b/;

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

function token(stream, state) {
  if (state.commentDepth > 0) return comment(stream, state);
  if (stream.eatSpace()) return null;
  if (stream.match('/*')) {
    state.commentDepth = 1;
    return comment(stream, state);
  }
  const c = stream.peek();
  if (c === '"') {
    stream.next();
    while (!stream.eol()) {
      if (stream.next() === '"') break;
    }
    return 'string';
  }
  if (stream.match(blockKeywords) || stream.match('${') || stream.match('#{') || stream.match('->')) return 'keyword';
  if (stream.match(/^\d+(\.\d*)?([eE][-+]?\d+)?/)) return 'number';
  if (stream.match(/^@?[\p{L}_][\p{L}\p{N}_]*(\.[\p{L}\p{N}_]+)*/u)) {
    return stream.peek() === '(' ? 'variableName.function' : 'variableName';
  }
  stream.next();
  return /[?*+\-\/<>=!&|:]/.test(c) ? 'operator' : null;
}

export const kqsLanguage = StreamLanguage.define({
  name: 'kqs',
  startState: () => ({ commentDepth: 0 }),
  copyState: (s) => ({ commentDepth: s.commentDepth }),
  token,
  languageData: { commentTokens: { block: { open: '/*', close: '*/' } } },
});
