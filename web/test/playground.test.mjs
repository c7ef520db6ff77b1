// The playground in headless Chromium: what an author types is checked as
// kqscheck checks it, tables from disk are taken or refused with kqscheck's
// messages, shared links open their script, and the page renders. The
// answers are kqscheck's own, run here on the same bytes when it is built
// (build/default), else those recorded in expected.json
// (KQS_WRITE_EXPECTED=1 records them anew from a built kqscheck).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const source = process.env.KQS_SOURCE_DIR;
const pageDir = process.env.KQS_PAGE_DIR;
const artifacts = process.env.KQS_ARTIFACTS || tmpdir();
const pageUrl = pathToFileURL(join(pageDir, 'index.html')).href;
const table = join(source, 'examples', 'kqs-functions.xml');
const expectedFile = join(source, 'web', 'test', 'expected.json');
const kqscheck = [process.env.KQSCHECK, join(source, 'build', 'default', 'cli', 'kqscheck')].find((p) => p && existsSync(p));
const recording = process.env.KQS_WRITE_EXPECTED === '1';
const recorded = !recording && existsSync(expectedFile) ? JSON.parse(readFileSync(expectedFile, 'utf8')) : {};
const answers = {};
const work = mkdtempSync(join(tmpdir(), 'kqs-web-'));

// Typed line by line as an author would, without leading blanks (the editor
// keeps a line's indent on Enter). A character beyond U+FFFF stands before
// a fault, so that columns count characters, not UTF-16 units.
const typedScript = [
  'BEGIN: 订单计价',
  '${',
  'SetValue(order.total, ?round(-2))',
  'SetValue(order.note, "𝄞"); x.a++1',
  'SetValue(order.qty, ?Left(order.name, "4"))',
  '->order.total > 1',
  '}',
  '',
].join('\n');

// Own tables from disk: not XML, refused by the table's rules, and a GBK
// document whose fault names a GBK element.
const tables = [
  { name: 'broken.xml', bytes: Buffer.from('<kqs>\n<ext name="a"\n</kqs>\n') },
  {
    name: 'count.xml',
    bytes: Buffer.from('<?xml version="1.0"?>\n<kqs>\n  <ext name="Len" paramcount="9" returnvalue="return_integer"/>\n</kqs>\n'),
  },
  {
    name: 'gbk.xml',
    bytes: Buffer.concat([
      Buffer.from('<?xml version="1.0" encoding="GBK"?>\n<kqs>\n  <'),
      Buffer.from([0xb1, 0xed]), // 表
      Buffer.from('/>\n</kqs>\n'),
    ]),
  },
];

// kqscheck's report of a script (its diagnostics) or of a table (its fault).
function kqscheckReport(key, scriptBytes, tableBytes) {
  if (!kqscheck) {
    assert.ok(recorded[key], `no kqscheck built and no recorded answer for ${key}`);
    return recorded[key];
  }
  const answer = kqscheckRun(scriptBytes, tableBytes);
  answers[key] = answer;
  return answer;
}

// The same from a built kqscheck only, for answers that no recording can
// stand for.
function kqscheckRun(scriptBytes, tableBytes) {
  const script = join(work, 'script.kqs');
  writeFileSync(script, scriptBytes);
  let tablePath = table;
  if (tableBytes) {
    tablePath = join(work, 'table.xml');
    writeFileSync(tablePath, tableBytes);
  }
  const run = spawnSync(kqscheck, ['-f', 'json', '-t', tablePath, script], { encoding: 'utf8' });
  const report = JSON.parse(run.stdout);
  const answer = tableBytes
    ? { line: report.problems[0].line ?? 0, message: report.problems[0].message }
    : report.files[0].diagnostics.map((d) => ({ line: d.line, column: d.column, rule: d.rule, message: d.message,
        notes: d.notes || [] }));
  return answer;
}

function chromiumPath() {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (existsSync(join(dir, name))) return join(dir, name);
    }
  }
  throw new Error('chromium not found on PATH (tools/install-deps.sh installs it)');
}

let browser;
let page;
const requests = [];

before(async () => {
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await chromium.launch({ executablePath: chromiumPath(), args });
  page = await browser.newPage({ viewport: { width: 1200, height: 700 } });
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => assert.fail(`page error: ${e.message}`));
});

after(async () => {
  if (browser) await browser.close();
  if (recording) writeFileSync(expectedFile, JSON.stringify(answers, null, 2) + '\n');
  rmSync(work, { recursive: true, force: true });
});

async function open(url) {
  await page.goto(url);
  await page.waitForFunction(() => window.kqsPlayground && window.kqsPlayground.checks > 0);
}

// What the page lists, as kqscheck's JSON gives it.
const listedIn = (items) =>
  items.map((li) => {
    const [line, column] = li.querySelector('.where').textContent.split(':').map(Number);
    return { line, column, rule: li.querySelector('.rule').textContent, message: li.querySelector('.message').textContent,
      notes: [...li.querySelectorAll('.note')].map((n) => n.textContent) };
  });
async function listed() {
  return page.$$eval('#diagnostics li', listedIn);
}

async function checksDone(count) {
  await page.waitForFunction((n) => window.kqsPlayground.checks > n, count);
}

test('a typed faulty script gets kqscheck\'s diagnostics, underlined and listed', async () => {
  await open(pageUrl);
  await page.click('.cm-content');
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type(typedScript);
  // Re-checked after the last keystroke: the list is that of the final text.
  await page.waitForFunction((text) => window.kqsPlayground.editor.text() === text, typedScript);
  await page.waitForFunction(() => window.kqsPlayground.checkedRevision === window.kqsPlayground.revision);
  const expected = kqscheckReport('typed', Buffer.from(typedScript, 'utf8'));
  assert.ok(expected.length >= 4, 'the script has faults of several kinds');
  assert.deepEqual(await listed(), expected);
  // Each one is underlined where it stands, its message on hover.
  const underlined = new Set(await page.$$eval('.kqs-fault', (marks) => marks.map((m) => m.title)));
  for (const d of expected) assert.ok(underlined.has(d.message), `not underlined: ${d.line}:${d.column}`);
  assert.equal(await page.locator('.kqs-fault-dot').count(), new Set(expected.map((d) => d.line)).size);

  // A click on a listed diagnostic puts the cursor where it stands: the one
  // farthest right, past the character beyond U+FFFF.
  const index = expected.reduce((best, d, i) => (d.column > expected[best].column ? i : best), 0);
  const target = expected[index];
  await page.click(`#diagnostics li:nth-child(${index + 1})`);
  assert.deepEqual(await page.evaluate(() => window.kqsPlayground.editor.cursor()), {
    line: target.line,
    column: target.column,
  });
});

test('example scripts are checked when chosen, as kqscheck checks their files', async () => {
  await open(pageUrl);
  for (const name of ['errors/structure.kqs', 'clean/orders.kqs', 'clean/inventory-utf16.kqs']) {
    const before = await page.evaluate(() => window.kqsPlayground.checks);
    await page.selectOption('#examples', name);
    await checksDone(before);
    const expected = kqscheckReport(name, readFileSync(join(source, 'examples', name)));
    assert.deepEqual(await listed(), expected, name);
    const n = expected.length;
    assert.equal(await page.textContent('#summary'), n === 0 ? 'No errors' : n === 1 ? '1 error' : `${n} errors`);
  }
});

test('a call of a name the table lacks, and one of a script function the script lacks, are warnings with their rules', async () => {
  await open(pageUrl);
  const script =
    'BEGIN: f\n${\n  SetValue(customer.level, ?Unknown(customer.id))\n  SetValue(order.total, ?合计(order.net))\n' +
    '  SetValue(order.total, ?无处(order.net))\n}\nBEGIN: 合计\n${\n}\n';
  const checks = await page.evaluate(() => window.kqsPlayground.checks);
  await page.evaluate((t) => window.kqsPlayground.setText(t), script);
  await page.waitForFunction(() => window.kqsPlayground.checkedRevision === window.kqsPlayground.revision);
  await checksDone(checks);
  const expected = kqscheckReport('warnings', Buffer.from(script, 'utf8'));
  assert.deepEqual(expected.map((d) => [d.line, d.rule]), [[3, 'unknown-name'], [5, 'undefined-function']]);
  assert.deepEqual(await listed(), expected);
  assert.deepEqual(await page.$$eval('#diagnostics li', (lis) => lis.map((li) => li.dataset.severity)),
    ['warning', 'warning']);
  assert.equal(await page.locator('.kqs-fault.kqs-warning').count(), 2);
  assert.equal(await page.textContent('#summary'), '2 warnings');
});

test('a fault made and mended amid others keeps the list that of kqscheck', async () => {
  await open(pageUrl);
  const name = 'errors/statements.kqs';
  const checks = await page.evaluate(() => window.kqsPlayground.checks);
  await page.selectOption('#examples', name);
  await checksDone(checks);
  const text = readFileSync(join(source, 'examples', name), 'utf8');
  // After the clean statement of line 5, between faults before and after.
  const line = 5;
  await page.evaluate((l) => window.kqsPlayground.editor.moveTo(l, 1e9), line);
  const added = ' x.a++1';
  const steps = [
    ['made', () => page.keyboard.type(added), text.replace('?order.price*order.qty);', `?order.price*order.qty);${added}`)],
    ['mended', async () => { for (const _ of added) await page.keyboard.press('Backspace'); }, text],
  ];
  for (const [key, edit, want] of steps) {
    await edit();
    await page.waitForFunction((t) => window.kqsPlayground.editor.text() === t, want);
    await page.waitForFunction(() => window.kqsPlayground.checkedRevision === window.kqsPlayground.revision);
    const expected = kqscheckReport(`${name} ${key}`, Buffer.from(want, 'utf8'));
    assert.deepEqual(await listed(), expected, key);
  }
});

test('the safe fixes are offered beside their diagnostics and made one by one or all at once', async () => {
  await open(pageUrl);
  // Two statements on a line: only the last one's suffix is certain to go
  // (the first's ";" parts it from the next); a character beyond U+FFFF
  // stands before each fix.
  const script = 'BEGIN: f\n${\n  SetValue(x.a, "𝄞"); SetValue(x.b, 1);\n  SetValue(x.c, "𝄞");\n}\n';
  const fixed = 'BEGIN: f\n${\n  SetValue(x.a, "𝄞"); SetValue(x.b, 1)\n  SetValue(x.c, "𝄞")\n}\n';
  const checks = await page.evaluate(() => window.kqsPlayground.checks);
  await page.evaluate((t) => window.kqsPlayground.setText(t), script);
  await page.waitForFunction(() => window.kqsPlayground.checkedRevision === window.kqsPlayground.revision);
  await checksDone(checks);
  const items = await listed();
  assert.deepEqual(items.map((d) => [d.line, d.column, d.rule]),
    [[3, 3, 'call-suffix'], [3, 23, 'call-suffix'], [4, 3, 'call-suffix']]);
  // A Fix button where the fix is certain, none on the first statement.
  assert.deepEqual(await page.$$eval('#diagnostics li', (lis) => lis.map((li) => !!li.querySelector('button.fix'))),
    [false, true, true]);
  assert.equal(await page.isVisible('#fix-all'), true);

  await page.click('#diagnostics li:nth-child(3) button.fix');
  const once = 'BEGIN: f\n${\n  SetValue(x.a, "𝄞"); SetValue(x.b, 1);\n  SetValue(x.c, "𝄞")\n}\n';
  assert.equal(await page.evaluate(() => window.kqsPlayground.editor.text()), once);
  await page.waitForFunction(() => window.kqsPlayground.checkedRevision === window.kqsPlayground.revision);
  await page.waitForFunction(() => document.querySelectorAll('#diagnostics li').length === 2);

  await page.click('#fix-all');
  assert.equal(await page.evaluate(() => window.kqsPlayground.editor.text()), fixed);
  await page.waitForFunction(() => window.kqsPlayground.checkedRevision === window.kqsPlayground.revision);
  await page.waitForFunction(() => document.querySelectorAll('#diagnostics li').length === 1);
  assert.equal(await page.isVisible('#fix-all'), false);
  if (kqscheck) {
    // kqscheck's --fix makes the same text.
    const run = spawnSync(kqscheck, ['--fix', '-t', table, '--stdin-filename', 's.kqs', '-'], { input: script, encoding: 'utf8' });
    assert.equal(run.stdout, fixed);
  }
});

test('a table from disk is refused with kqscheck\'s message and line, and the table before stays', async () => {
  await open(pageUrl);
  const diagnostics = await listed();
  for (const t of tables) {
    const expected = kqscheckReport(`table ${t.name}`, Buffer.from(typedScript, 'utf8'), t.bytes);
    await page.setInputFiles('#table-file', { name: t.name, mimeType: 'text/xml', buffer: t.bytes });
    await page.waitForFunction(() => window.kqsPlayground.table.fault);
    assert.equal(await page.textContent('#table-status'), `${t.name}:${expected.line}: ${expected.message}`);
    // The built-in table still checks the script.
    const checks = await page.evaluate(() => window.kqsPlayground.checks);
    await page.click('#builtin-table');
    await checksDone(checks);
    assert.equal(await page.textContent('#table-status'), 'Table: built-in');
    assert.deepEqual(await listed(), diagnostics);
  }
});

test('a shared link opens its script, and the page writes links of that form', async () => {
  const script = 'BEGIN: 分享 𝄞\n${\n  SetValue(order.total, ?round(-2))\n}\n';
  const fragment = Buffer.from(script, 'utf8').toString('base64url');
  await open(`${pageUrl}#script=${fragment}`);
  assert.equal(await page.evaluate(() => window.kqsPlayground.editor.text()), script);
  assert.deepEqual(await listed(), kqscheckReport('shared', Buffer.from(script, 'utf8')));

  await page.click('#share');
  assert.equal(await page.inputValue('#share-link'), `${pageUrl}#script=${fragment}`);

  // A fragment that is not base64url opens the first example and says why.
  await page.goto('about:blank');
  await open(`${pageUrl}#script=a`);
  assert.equal(await page.textContent('#notice'), "The link's script is not base64url text");
  assert.match(await page.evaluate(() => window.kqsPlayground.editor.text()), /^\/\* Statement errors/);
});

test('a fast burst of edits ends showing the diagnostics of the final text, checked fewer times than edited, no answer shown over newer text', async () => {
  // A long clean script, slow enough to check that edits come faster than
  // checks, and a function at its end typed into.
  let script = '';
  for (let i = 0; script.length < 300 * 1024; ++i) script += `BEGIN: 函数${i}\n\${\nSetValue(order.total, ?order.price*order.qty)\n}\n`;
  script += 'BEGIN: 末尾\n${\n';
  const burst = ['SetValue(order.qty, ?Left(order.name, "4"))', 'x.a++1', 'SetValue(order.total, ?round(-2))', '}', ''].join('\n');
  await open(pageUrl);
  const shown = await page.evaluate(() => window.kqsPlayground.checks);
  await page.evaluate((text) => window.kqsPlayground.setText(text), script);
  await checksDone(shown);
  await page.evaluate(() => window.kqsPlayground.editor.moveTo(1e9, 1));
  // Each answer shown (the summary is written anew with each), with the
  // text in the editor as it is shown.
  await page.evaluate((read) => {
    const listedIn = eval(read);
    window.kqsShown = [];
    new MutationObserver(() =>
      window.kqsShown.push({
        text: window.kqsPlayground.editor.text(),
        list: listedIn([...document.querySelectorAll('#diagnostics li')]),
      }),
    ).observe(document.getElementById('summary'), { childList: true, characterData: true, subtree: true });
  }, `(${listedIn})`);
  const before = await page.evaluate(() => ({ checks: window.kqsPlayground.checks, revision: window.kqsPlayground.revision }));
  await page.keyboard.type(burst);
  const final = script + burst;
  await page.waitForFunction((text) => window.kqsPlayground.editor.text() === text, final);
  await page.waitForFunction(() => window.kqsPlayground.checkedRevision === window.kqsPlayground.revision);
  const expected = kqscheckReport('burst', Buffer.from(final, 'utf8'));
  assert.ok(expected.length >= 3, 'the typed function has faults');
  assert.deepEqual(await listed(), expected);
  // Every keystroke an edit, but not every edit waited for a check.
  const after = await page.evaluate(() => ({ checks: window.kqsPlayground.checks, revision: window.kqsPlayground.revision }));
  assert.equal(after.revision - before.revision, [...burst].length);
  assert.ok(after.checks - before.checks < after.revision - before.revision, `${after.checks - before.checks} checks shown`);
  // No answer was shown over a text it was not made for.
  if (kqscheck) {
    const shownLists = await page.evaluate(() => window.kqsShown);
    for (const { text, list } of shownLists) assert.deepEqual(list, kqscheckRun(Buffer.from(text, 'utf8')), text.slice(script.length));
    assert.equal(shownLists.length, after.checks - before.checks);
  }
});

// Scripts and what the highlighter shows as comment on each of their lines:
// comments nest as kqscheck reads them, "/*/" opens only, and a quote in a
// comment or a comment mark in a string is text.
const commentCases = [
  { text: '/* a /* b */ c */ x.a', comments: ['/* a /* b */ c */'] },
  { text: '/* a /* b */\nc */ x.a\ny.b', comments: ['/* a /* b */', 'c */', ''] },
  { text: '/* a /* b /* c */ */\n*/ x.a', comments: ['/* a /* b /* c */ */', '*/'] },
  { text: '/*/ a */ x.a /**/', comments: ['/*/ a *//**/'] },
  { text: '/* " */ x.a', comments: ['/* " */'] },
  { text: 'x.a("/*") y.b', comments: [''] },
];

test('the highlighter nests comments as kqscheck does', async () => {
  await open(pageUrl);
  const shown = () =>
    [...document.querySelectorAll('.cm-line')].map((l) =>
      [...l.querySelectorAll('.tok-comment')].map((t) => t.textContent).join(''),
    );
  for (const c of commentCases) {
    await page.evaluate((text) => window.kqsPlayground.setText(text), c.text);
    // Highlighting follows the text within a frame or two.
    await page
      .waitForFunction(([read, want]) => JSON.stringify(eval(read)()) === want, [`(${shown})`, JSON.stringify(c.comments)], {
        timeout: 2000,
      })
      .catch(() => {});
    assert.deepEqual(await page.evaluate(shown), c.comments, c.text);
  }
});

// The shared table of highlighting cases, and the class that shows each of
// its categories on the page: every character of a piece carries it.
const shared = JSON.parse(readFileSync(join(source, 'tests', 'highlighting', 'cases.json'), 'utf8'));
const classOf = {
  comment: 'tok-comment',
  string: 'tok-string',
  header: 'tok-keyword',
  'bad-colon': 'tok-invalid',
  'function-name': 'tok-definition',
  body: 'tok-keyword',
  group: 'tok-keyword',
  branch: 'tok-keyword',
  'system-call': 'tok-function',
  'script-call': 'tok-script-function',
  member: 'tok-member',
  number: 'tok-number',
  prefix: 'tok-operator',
  operator: 'tok-operator',
};

// The classes of each UTF-16 unit of each line the editor shows.
const unitClasses = () =>
  [...document.querySelectorAll('.cm-line')].map((line) => {
    const units = [];
    const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const classes = [];
      for (let e = node.parentElement; e && e !== line; e = e.parentElement) classes.push(...e.classList);
      for (let i = 0; i < node.data.length; i++) units.push(classes);
    }
    return units;
  });

// The cases of one script that the page does not show as the table says.
function highlightFailures(script, shown) {
  const failures = [];
  for (const c of shared.cases.filter((c) => c.script === script)) {
    const line = shared.scripts[script][c.line - 1];
    let start = -1;
    for (let n = 0; n < (c.nth || 1); n++) start = line.indexOf(c.at, start + 1);
    assert.ok(start >= 0, `${script}:${c.line} ${JSON.stringify(c.at)}: not on the line`);
    const units = (shown[c.line - 1] || []).slice(start, start + c.at.length);
    const wrong = units.length < c.at.length ||
      units.some((classes) => (c.is && !classes.includes(classOf[c.is])) || (c.not && classes.includes(classOf[c.not])));
    if (wrong) failures.push(`${script}:${c.line} ${JSON.stringify(c.at)}: ${JSON.stringify(units)}`);
  }
  return failures;
}

test('the highlighter shows every piece of the shared table as its category', async () => {
  await open(pageUrl);
  for (const [script, lines] of Object.entries(shared.scripts)) {
    await page.evaluate((text) => window.kqsPlayground.setText(text), lines.join('\n'));
    // Highlighting follows the text within a frame or two.
    let failures;
    for (let tries = 0; tries < 20; tries++) {
      failures = highlightFailures(script, await page.evaluate(`(${unitClasses})()`));
      if (!failures.length) break;
      await page.waitForTimeout(100);
    }
    assert.deepEqual(failures, [], script);
  }
});

test('the page renders, and asks for nothing beyond its own folder', async () => {
  await open(pageUrl);
  mkdirSync(artifacts, { recursive: true });
  const shot = join(artifacts, 'playground.png');
  const png = await page.screenshot({ path: shot });
  // Many colours, not a blank or one-colour page: counted by the browser.
  const colours = await page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    const seen = new Set();
    for (let i = 0; i < pixels.length; i += 4 * 7) seen.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
    return seen.size;
  }, png.toString('base64'));
  assert.ok(colours > 50, `the screenshot (${shot}) has only ${colours} colours`);
  const folder = pathToFileURL(pageDir).href;
  for (const url of requests) assert.ok(url.startsWith(folder) || url.startsWith('data:') || url === 'about:blank', url);
});
