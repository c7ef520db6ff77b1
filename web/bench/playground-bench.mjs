// The playground's figures in headless Chromium, from the built page
// (the folder given as the first argument):
//   - the first diagnostics after opening the page (ms from navigation),
//   - for a 100 KB and a 1 MB script, a keystroke halfway down: from the
//     key event to the end of the frame that draws the typed character
//     (key to frame: what the author waits for), and to the end of the
//     frame that shows the diagnostics of the new text (key to
//     diagnostics), medians of many keystrokes,
//   - the page's download compressed with gzip -9 (the HTML and every file
//     it names: WebAssembly, script with the checker's worker, styles).
// Targets: 300 ms, key to frame 16 ms, 600 KB. Run it with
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

// A script of about `size` bytes: a clean script's functions again and
// again, with a faulty one among them every so often.
const clean = readFileSync(join(source, 'clean', 'orders.kqs'), 'utf8');
const faulty = readFileSync(join(source, 'errors', 'statements.kqs'), 'utf8');
function script(size) {
  let text = '';
  for (let i = 0; text.length < size; ++i) text += (i % 10 === 9 ? faulty : clean) + '\n';
  return text;
}

// Keystrokes typed inside a statement halfway down a script of `size`
// bytes, where every fault after it moves.
async function keystrokes(size) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 700 } });
  await page.goto(url);
  await page.waitForFunction(() => window.kqsPlayground && window.kqsPlayground.checks > 0);
  const checks = await page.evaluate(() => window.kqsPlayground.checks);
  await page.evaluate((text) => window.kqsPlayground.setText(text), script(size));
  await page.waitForFunction((n) => window.kqsPlayground.checks > n, checks);
  await page.evaluate(() => {
    const lines = window.kqsPlayground.editor.text().split('\n');
    let line = Math.floor(lines.length / 2);
    while (!lines[line - 1].includes('SetValue(')) ++line;
    window.kqsPlayground.editor.moveTo(line, lines[line - 1].indexOf('SetValue(') + 10);
  });
  const toFrame = [];
  const toDiagnostics = [];
  for (let i = 0; i < 31; ++i) {
    // From the key event on, the task after each frame (a message that the
    // frame's callback posts: timers may wait a frame more) looks whether
    // the edit was made by then: the editor makes it in the key's own task
    // or in a callback of the next frame, so the first frame after which it
    // is made is the one that draws it.
    const before = await page.evaluate(() => {
      const s = window.kqsPlayground;
      const revision = s.revision;
      window.kqsBench = { keyAt: 0, drawnAt: 0 };
      const after = new MessageChannel();
      after.port1.onmessage = () => {
        if (s.revision === revision) requestAnimationFrame(frame);
        else window.kqsBench.drawnAt = performance.now();
      };
      const frame = () => after.port2.postMessage(0);
      window.addEventListener(
        'keydown',
        () => {
          window.kqsBench.keyAt = performance.now();
          requestAnimationFrame(frame);
        },
        { once: true, capture: true },
      );
      return s.checks;
    });
    await page.keyboard.press(i % 2 ? 'Backspace' : 'x');
    await page.waitForFunction(
      (n) =>
        window.kqsBench.drawnAt > 0 &&
        window.kqsPlayground.checks > n &&
        window.kqsPlayground.checkedRevision === window.kqsPlayground.revision &&
        window.kqsPlayground.shownAt > window.kqsPlayground.lastCheckEnd,
      before,
    );
    const t = await page.evaluate(() => ({
      frame: window.kqsBench.drawnAt - window.kqsBench.keyAt,
      diagnostics: window.kqsPlayground.shownAt - window.kqsBench.keyAt,
    }));
    toFrame.push(t.frame);
    toDiagnostics.push(t.diagnostics);
  }
  const bytes = new TextEncoder().encode(await page.evaluate(() => window.kqsPlayground.editor.text())).length;
  const diagnostics = await page.evaluate(() => window.kqsPlayground.last.diagnostics.length);
  await page.close();
  return { bytes, diagnostics, toFrame, toDiagnostics };
}

const runs = [];
for (const size of [100 * 1024, 1024 * 1024]) runs.push(await keystrokes(size));
await browser.close();

// The page and every file it names.
const html = readFileSync(join(pageDir, 'index.html'), 'utf8');
const files = [...html.matchAll(/(?:src|href)="([^"]+)"/g)].map((m) => m[1]).concat('index.html');
const sizes = files.map((f) => {
  const data = readFileSync(join(pageDir, f));
  return { file: f, bytes: data.length, gzip: gzipSync(data, { level: 9 }).length };
});
const total = sizes.reduce((s, f) => s + f.gzip, 0);

const ms = (v) => `${v.toFixed(1)} ms`;
const spread = (v) => `median ${ms(median(v))} (min ${ms(Math.min(...v))}, max ${ms(Math.max(...v))})`;
console.log(`first diagnostics after opening: ${spread(openings)}, ${openings.length} openings; target 300 ms`);
for (const r of runs) {
  const kb = r.bytes >= 1024 * 1024 ? `${(r.bytes / 1024 / 1024).toFixed(1)} MB` : `${(r.bytes / 1024).toFixed(0)} KB`;
  console.log(`a keystroke in a ${kb} script (${r.diagnostics} diagnostics), ${r.toFrame.length} keystrokes:`);
  console.log(`  key to frame: ${spread(r.toFrame)}; target 16 ms`);
  console.log(`  key to diagnostics: ${spread(r.toDiagnostics)}`);
}
for (const s of sizes) console.log(`  ${s.file}: ${(s.bytes / 1024).toFixed(1)} KB, gzip ${(s.gzip / 1024).toFixed(1)} KB`);
console.log(`download, gzip -9: ${(total / 1024).toFixed(1)} KB (target 600 KB)`);
