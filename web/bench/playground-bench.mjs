// The playground's figures in headless Chromium, from the built page
// (the folder given as the first argument):
//   - the first diagnostics after opening the page (ms from navigation),
//   - a re-check of a 100 KB script after a keystroke halfway down (ms from the key
//     event to the end of the frame that shows the diagnostics, median of
//     many keystrokes),
//   - the page's download compressed with gzip -9 (WebAssembly with its
//     loader, script, styles and HTML).
// Targets: 300 ms, 30 ms and 600 KB. Run it with
//   cmake --build --preset wasm --target playground-bench
import { existsSync, readFileSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const pageDir = process.argv[2];
const source = process.argv[3]; // the examples folder
if (!pageDir || !source) {
  console.error('usage: node playground-bench.mjs PAGE-FOLDER EXAMPLES-FOLDER');
  process.exit(2);
}
const url = pathToFileURL(join(pageDir, 'index.html')).href;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function chromiumPath() {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    if (existsSync(join(dir, 'chromium'))) return join(dir, 'chromium');
  }
  throw new Error('chromium not found on PATH');
}

const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: chromiumPath(), args });

// Each opening in a fresh context, so that nothing is cached.
const openings = [];
for (let i = 0; i < 9; ++i) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.kqsPlayground && window.kqsPlayground.checks > 0);
  openings.push(await page.evaluate(() => window.kqsPlayground.firstDiagnosticsAt));
  await context.close();
}

// A 100 KB script: a clean script's functions again and again, with a
// faulty one among them every so often.
const clean = readFileSync(join(source, 'clean', 'orders.kqs'), 'utf8');
const faulty = readFileSync(join(source, 'errors', 'statements.kqs'), 'utf8');
let big = '';
for (let i = 0; big.length < 100 * 1024; ++i) big += (i % 10 === 9 ? faulty : clean) + '\n';
const page = await browser.newPage({ viewport: { width: 1200, height: 700 } });
await page.goto(url);
await page.waitForFunction(() => window.kqsPlayground && window.kqsPlayground.checks > 0);
await page.evaluate((text) => {
  window.kqsPlayground.setText(text);
}, big);
await page.waitForFunction((n) => new TextEncoder().encode(window.kqsPlayground.editor.text()).length >= n, 100 * 1024);
// Typing inside a statement halfway down, where every fault after it moves.
await page.evaluate(() => {
  const lines = window.kqsPlayground.editor.text().split('\n');
  let line = Math.floor(lines.length / 2);
  while (!lines[line - 1].includes('SetValue(')) ++line;
  window.kqsPlayground.editor.moveTo(line, lines[line - 1].indexOf('SetValue(') + 10);
});
const keystrokes = [];
const checkMs = [];
for (let i = 0; i < 31; ++i) {
  const before = await page.evaluate(() => {
    window.kqsKeyAt = 0;
    window.addEventListener('keydown', () => (window.kqsKeyAt = performance.now()), { once: true, capture: true });
    return window.kqsPlayground.checks;
  });
  await page.keyboard.press(i % 2 ? 'Backspace' : 'x');
  await page.waitForFunction((n) => window.kqsPlayground.checks > n && window.kqsPlayground.shownAt > window.kqsPlayground.lastCheckEnd, before);
  const t = await page.evaluate(() => ({
    latency: window.kqsPlayground.shownAt - window.kqsKeyAt,
    check: window.kqsPlayground.lastCheckMs,
  }));
  keystrokes.push(t.latency);
  checkMs.push(t.check);
}
const bytes = new TextEncoder().encode(await page.evaluate(() => window.kqsPlayground.editor.text())).length;
const diagnostics = await page.evaluate(() => window.kqsPlayground.last.diagnostics.length);
await browser.close();

const files = ['kqs-checker-wasm.js', 'kqs-checker.js', 'playground.js', 'playground.css', 'index.html'];
const sizes = files.map((f) => {
  const data = readFileSync(join(pageDir, f));
  return { file: f, bytes: data.length, gzip: gzipSync(data, { level: 9 }).length };
});
const total = sizes.reduce((s, f) => s + f.gzip, 0);

const ms = (v) => `${v.toFixed(1)} ms`;
console.log(`first diagnostics after opening: median ${ms(median(openings))} (min ${ms(Math.min(...openings))}, max ${ms(Math.max(...openings))}, ${openings.length} openings; target 300 ms)`);
console.log(`re-check of a ${(bytes / 1024).toFixed(0)} KB script (${diagnostics} diagnostics) after a keystroke: median ${ms(median(keystrokes))} (the check itself ${ms(median(checkMs))}; ${keystrokes.length} keystrokes; target 30 ms)`);
for (const s of sizes) console.log(`  ${s.file}: ${(s.bytes / 1024).toFixed(1)} KB, gzip ${(s.gzip / 1024).toFixed(1)} KB`);
console.log(`download, gzip -9: ${(total / 1024).toFixed(1)} KB (target 600 KB)`);
