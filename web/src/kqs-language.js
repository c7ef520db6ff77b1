// KQS highlighting for the editor: one pass over each line with the one
// state a line can leave open, a block comment.
import { StreamLanguage } from '@codemirror/language';

const blockKeywords = /^(BEGIN)\b/;

function token(stream, state) {
  if (state.inComment) {
    if (stream.skipTo('*/')) {
      stream.pos += 2;
      state.inComment = false;
    } else {
      stream.skipToEnd();
    }
    return 'comment';
  }
  if (stream.eatSpace()) return null;
  if (stream.match('/*')) {
    state.inComment = true;
    return token(stream, state) || 'comment';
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
  startState: () => ({ inComment: false }),
  copyState: (s) => ({ inComment: s.inComment }),
  token,
  languageData: { commentTokens: { block: { open: '/*', close: '*/' } } },
});
