// The KQS TextMate grammar, tokenised by the library VS Code itself uses
// (vscode-textmate over the Oniguruma regular expressions compiled to
// WebAssembly), on the example scripts and on a few small fixtures. Each
// case names a piece of a line and a scope that every token of that piece
// must carry, or must not carry.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { createRequire } = require('node:module');

const root = path.resolve(__dirname, '../..');
const extension = path.join(root, 'editors/vscode');
const grammarPath = path.join(extension, 'syntaxes/kqs.tmLanguage.json');
const fromExtension = createRequire(path.join(extension, 'package.json'));

let vsctm, oniguruma;
try {
  vsctm = fromExtension('vscode-textmate');
  oniguruma = fromExtension('vscode-oniguruma');
} catch (e) {
  console.log('SKIP: editors/vscode/node_modules is missing (run npm ci in editors/vscode)');
  process.exit(77);
}

async function loadGrammar() {
  const wasm = fs.readFileSync(path.join(path.dirname(fromExtension.resolve('vscode-oniguruma')), 'onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (scopeName) =>
      scopeName === 'source.kqs' ? vsctm.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath) : null,
  });
  return registry.loadGrammar('source.kqs');
}

// Reads a script as kqscheck does: a byte order mark tells UTF-16, else UTF-8.
function readScript(file) {
  const bytes = fs.readFileSync(path.join(root, file));
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return bytes.subarray(2).toString('utf16le');
  return bytes.toString('utf8');
}

// The tokens of every line of a text, carrying the rule stack from line to line.
function tokenize(grammar, text) {
  let stack = vsctm.INITIAL;
  return text.split(/\r?\n/).map((line) => {
    const result = grammar.tokenizeLine(line, stack);
    stack = result.ruleStack;
    return { line, tokens: result.tokens };
  });
}

// Checks one case: the piece `at` (its `nth` occurrence on line `line`,
// counted from 1) is wholly in tokens with scope `is`, and in none with scope `not`.
function checkCase(lines, c) {
  const where = `line ${c.line} ${JSON.stringify(c.at)}`;
  const { line, tokens } = lines[c.line - 1] || { line: '', tokens: [] };
  let start = -1;
  for (let n = 0; n < (c.nth || 1); n++) start = line.indexOf(c.at, start + 1);
  assert.ok(start >= 0, `${where}: not on the line ${JSON.stringify(line)}`);
  const end = start + c.at.length;
  const covering = tokens.filter((t) => t.startIndex < end && t.endIndex > start);
  for (const t of covering) {
    const shown = `${where}: token ${JSON.stringify(line.slice(t.startIndex, t.endIndex))} has ${t.scopes.join(' ')}`;
    if (c.is) assert.ok(t.scopes.includes(c.is), `${shown}, not ${c.is}`);
    if (c.not) assert.ok(!t.scopes.includes(c.not), `${shown}`);
  }
}

const fixtures = {
  // Script functions, nested comments inside a statement, strings that
  // hold comment marks, constants beside members, and a group on one line.
  inline: [
    'BEGIN: 计算',
    '${',
    '  SetValue(x.a, ?$税额(order.total, 2))',
    '  SetValue(x.b, ?折扣(1))',
    '  SetValue(x.c /* a /* b */ c */, 1.5)',
    '  SetValue(x.d, "/* no comment */", -2, TRUE, NULL)',
    '  #{ -> x.a > 1 : SetValue(x.e, 1); -> : SetValue(x.e, 2); }',
    '  SetValue(x.f, 1)',
    '}',
    'BEGIN:无空格${ SetValue(x.g, 1) }',
    '/* c */ BEGIN: 注释后',
    '${',
    '  #{ -> x.a > 1 : SetValue(x.h, 1);',
    '/* a */ /* b */ BEGIN: 又一个',
  ].join('\n'),
};

const cases = {
  'examples/clean/orders.kqs': [
    { line: 1, at: '/*', is: 'punctuation.definition.comment.begin.kqs' },
    { line: 1, at: 'Order pricing', is: 'comment.block.kqs' },
    // A comment inside a comment: the inner */ does not end the outer one.
    { line: 3, at: ', 1). ', is: 'comment.block.kqs' },
    { line: 3, at: 'SetValue', is: 'comment.block.kqs', not: 'support.function.kqs' },
    { line: 4, at: 'BEGIN', is: 'keyword.other.begin.kqs' },
    { line: 4, at: ':', is: 'punctuation.separator.colon.kqs' },
    { line: 4, at: '订单计价', is: 'entity.name.function.kqs' },
    { line: 5, at: '${', is: 'punctuation.section.function.begin.kqs' },
    { line: 6, at: 'SetValue', is: 'support.function.kqs' },
    { line: 6, at: 'order', is: 'variable.other.object.kqs' },
    { line: 6, at: '.', is: 'punctuation.accessor.kqs' },
    { line: 6, at: 'total', is: 'variable.other.property.kqs' },
    { line: 6, at: '?', is: 'keyword.operator.prefix.kqs' },
    { line: 6, at: '*', is: 'keyword.operator.arithmetic.kqs' },
    { line: 7, at: '1000', is: 'constant.numeric.kqs' },
    { line: 7, at: '0.05', is: 'constant.numeric.kqs', not: 'meta.member.kqs' },
    { line: 7, at: '>', is: 'keyword.operator.comparison.kqs' },
    { line: 7, at: 'IIf', is: 'support.function.kqs' },
    { line: 8, at: '"?"', is: 'comment.block.kqs', not: 'string.quoted.double.kqs' },
    { line: 10, at: '@', is: 'storage.modifier.global.kqs' },
    { line: 10, at: 'global', is: 'variable.other.object.kqs' },
    { line: 11, at: '}', is: 'punctuation.section.function.end.kqs' },
    { line: 12, at: '', not: 'meta.function.body.kqs' },
    { line: 16, at: '#{', is: 'keyword.control.group.begin.kqs' },
    { line: 16, at: '->', is: 'keyword.control.branch.kqs' },
    { line: 16, at: '>=', is: 'keyword.operator.comparison.kqs' },
    { line: 16, at: '&&', is: 'keyword.operator.logical.kqs' },
    { line: 16, at: 'IsEmpty', is: 'support.function.kqs' },
    { line: 16, at: ' : ', is: 'meta.group.kqs' },
    { line: 16, at: '"gold"', is: 'string.quoted.double.kqs' },
    { line: 16, at: ';', is: 'punctuation.terminator.statement.kqs' },
    // The group spans lines until its braces close.
    { line: 17, at: '->', is: 'meta.group.kqs' },
    { line: 18, at: '}', is: 'keyword.control.group.end.kqs' },
    { line: 19, at: 'SetValue', is: 'meta.function.body.kqs', not: 'meta.group.kqs' },
  ],
  'examples/clean/dates.kqs': [
    { line: 4, at: 'DAY', is: 'constant.language.kqs' },
    { line: 4, at: '30', is: 'constant.numeric.kqs' },
    { line: 4, at: 'DateAdd', is: 'support.function.kqs' },
    // Brackets and semicolons inside a string constant are text.
    { line: 7, at: '"(urgent; call first)"', is: 'string.quoted.double.kqs' },
    { line: 7, at: ';', not: 'punctuation.terminator.statement.kqs' },
    { line: 7, at: ')', nth: 2, is: 'punctuation.section.parens.end.kqs' },
    { line: 8, at: '~', is: 'keyword.operator.range.kqs' },
    { line: 8, at: '99', is: 'constant.numeric.kqs' },
  ],
  'examples/clean/inventory-utf16.kqs': [
    { line: 1, at: '库存', is: 'entity.name.function.kqs' },
    { line: 3, at: 'stock', nth: 2, is: 'variable.other.object.kqs' },
    { line: 3, at: '-', is: 'keyword.operator.arithmetic.kqs' },
    { line: 4, at: '"库存"', is: 'string.quoted.double.kqs' },
  ],
  'examples/errors/structure.kqs': [
    { line: 1, at: 'SetValue', not: 'support.function.kqs' },
    // An unclosed string ends at its line's end and costs nothing after it.
    { line: 5, at: '"unclosed)', is: 'string.quoted.double.kqs' },
    { line: 6, at: 'SetValue', is: 'support.function.kqs', not: 'string.quoted.double.kqs' },
    { line: 17, at: '：', is: 'invalid.illegal.colon.kqs' },
    { line: 17, at: '客户（旧）', is: 'entity.name.function.kqs' },
    // A group and a body left open are cut off by the next BEGIN: line.
    { line: 24, at: '#{', is: 'keyword.control.group.begin.kqs' },
    { line: 25, at: 'BEGIN', is: 'keyword.other.begin.kqs', not: 'meta.function.body.kqs' },
    { line: 25, at: '后续函数', is: 'entity.name.function.kqs' },
    // A comment still open at the end of the file runs to its end.
    { line: 27, at: 'no end', is: 'comment.block.kqs' },
    { line: 28, at: '}', is: 'comment.block.kqs' },
  ],
  'examples/errors/statements.kqs': [
    { line: 8, at: '-', is: 'keyword.operator.arithmetic.kqs' },
    { line: 18, at: 'WEEK', is: 'constant.language.kqs' },
    { line: 19, at: 'x', is: 'variable.other.object.kqs' },
    { line: 19, at: '++', is: 'keyword.operator.arithmetic.kqs' },
    { line: 20, at: '->', is: 'keyword.control.branch.kqs' },
  ],
  inline: [
    { line: 1, at: '计算', is: 'entity.name.function.kqs' },
    { line: 3, at: '$', is: 'punctuation.definition.function.script.kqs' },
    { line: 3, at: '税额', is: 'entity.name.function.script.kqs' },
    { line: 3, at: '2', is: 'constant.numeric.kqs' },
    { line: 4, at: '折扣', is: 'entity.name.function.script.kqs' },
    { line: 5, at: ' c ', is: 'comment.block.kqs' },
    { line: 5, at: ', ', not: 'comment.block.kqs' },
    { line: 5, at: '1.5', is: 'constant.numeric.kqs' },
    { line: 6, at: '"/* no comment */"', is: 'string.quoted.double.kqs', not: 'comment.block.kqs' },
    { line: 6, at: '2', is: 'constant.numeric.kqs' },
    { line: 6, at: 'TRUE', is: 'constant.language.kqs' },
    { line: 6, at: 'NULL', is: 'constant.language.kqs' },
    { line: 7, at: '->', nth: 2, is: 'keyword.control.branch.kqs' },
    { line: 7, at: ':', nth: 2, is: 'punctuation.separator.branch.kqs' },
    { line: 7, at: '}', is: 'keyword.control.group.end.kqs' },
    { line: 8, at: 'SetValue', is: 'meta.function.body.kqs', not: 'meta.group.kqs' },
    { line: 9, at: '}', is: 'punctuation.section.function.end.kqs' },
    { line: 10, at: '无空格', is: 'entity.name.function.kqs' },
    { line: 10, at: '${', is: 'punctuation.section.function.begin.kqs' },
    { line: 10, at: 'SetValue', is: 'support.function.kqs' },
    // A comment before BEGIN: on its line leaves it a header, as kqscheck
    // reads it, and cuts off the group and the body left open before it.
    { line: 11, at: ' c ', is: 'comment.block.kqs' },
    { line: 11, at: 'BEGIN', is: 'keyword.other.begin.kqs', not: 'comment.block.kqs' },
    { line: 11, at: '注释后', is: 'entity.name.function.kqs' },
    { line: 14, at: ' b ', is: 'comment.block.kqs', not: 'meta.function.body.kqs' },
    { line: 14, at: 'BEGIN', is: 'keyword.other.begin.kqs', not: 'meta.group.kqs' },
    { line: 14, at: '又一个', is: 'entity.name.function.kqs' },
  ],
};

test('the grammar gives each piece its scope', async (t) => {
  const grammar = await loadGrammar();
  assert.ok(grammar, 'source.kqs did not load');
  for (const [source, table] of Object.entries(cases)) {
    await t.test(source, () => {
      const lines = tokenize(grammar, fixtures[source] ?? readScript(source));
      for (const c of table) checkCase(lines, c);
    });
  }
});

// The shared table of highlighting cases, and the scopes that show each of
// its categories: a token of a piece must carry one of its category's scopes.
const shared = JSON.parse(fs.readFileSync(path.join(root, 'tests/highlighting/cases.json'), 'utf8'));
const scopesOf = {
  comment: ['comment.block.kqs'],
  string: ['string.quoted.double.kqs'],
  header: ['keyword.other.begin.kqs'],
  'bad-colon': ['invalid.illegal.colon.kqs'],
  'function-name': ['entity.name.function.kqs'],
  body: ['punctuation.section.function.begin.kqs', 'punctuation.section.function.end.kqs'],
  group: ['keyword.control.group.begin.kqs'],
  branch: ['keyword.control.branch.kqs'],
  'system-call': ['support.function.kqs'],
  'script-call': ['punctuation.definition.function.script.kqs', 'entity.name.function.script.kqs'],
  member: ['meta.member.kqs'],
  number: ['constant.numeric.kqs'],
  prefix: ['keyword.operator.prefix.kqs'],
  operator: ['keyword.operator.comparison.kqs', 'keyword.operator.logical.kqs', 'keyword.operator.arithmetic.kqs',
    'keyword.operator.range.kqs'],
};

test('the grammar shows every piece of the shared table as its category', async () => {
  const grammar = await loadGrammar();
  const tokenised = Object.fromEntries(
    Object.entries(shared.scripts).map(([name, lines]) => [name, tokenize(grammar, lines.join('\n'))]));
  const failures = [];
  for (const c of shared.cases) {
    const where = `${c.script}:${c.line} ${JSON.stringify(c.at)}`;
    const { line, tokens } = tokenised[c.script][c.line - 1];
    let start = -1;
    for (let n = 0; n < (c.nth || 1); n++) start = line.indexOf(c.at, start + 1);
    assert.ok(start >= 0, `${where}: not on the line`);
    const end = start + c.at.length;
    for (const t of tokens.filter((t) => t.startIndex < end && t.endIndex > start)) {
      const has = (category) => scopesOf[category].some((s) => t.scopes.includes(s));
      const shown = `${where}: token ${JSON.stringify(line.slice(t.startIndex, t.endIndex))} has ${t.scopes.join(' ')}`;
      if (c.is && !has(c.is)) failures.push(`${shown}, not ${c.is}`);
      if (c.not && has(c.not)) failures.push(`${shown}, which is ${c.not}`);
    }
  }
  assert.deepEqual(failures, []);
});

test('every line of every example is tokenised whole', async () => {
  const grammar = await loadGrammar();
  const dirs = ['examples/clean', 'examples/errors'];
  for (const dir of dirs) {
    for (const name of fs.readdirSync(path.join(root, dir)).filter((n) => n.endsWith('.kqs'))) {
      for (const { line, tokens } of tokenize(grammar, readScript(path.join(dir, name)))) {
        const covered = tokens.length ? tokens[tokens.length - 1].endIndex : 0;
        assert.ok(covered >= line.length, `${dir}/${name}: ${JSON.stringify(line)} is tokenised only to ${covered}`);
      }
    }
  }
});
