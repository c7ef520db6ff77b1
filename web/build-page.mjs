// Bundles the playground page into one folder (the first argument): the
// page's script and styles with the editor from node_modules, the example
// scripts and the example function table built in, and the checker (the
// second argument: the folder of emscripten's kqs-checker.js and .wasm),
// its module as base64 in a script of its own, kqs-checker-wasm.js, and its
// loader built into the checker's worker). A page opened from disk may fetch
// nothing, not even its own folder's files, and a script tag works
// everywhere; the worker is made from text that the page's script holds.
import { build } from 'esbuild';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const examples = join(here, '..', 'examples');
const out = process.argv[2];
const checker = process.argv[3];
if (!out || !checker) {
  console.error('usage: node build-page.mjs OUTPUT-FOLDER CHECKER-FOLDER');
  process.exit(2);
}
mkdirSync(out, { recursive: true });

// "kqs:examples": every script under examples/, by its path there, as bytes
// (base64): the page decodes them as kqscheck would (a byte order mark
// tells UTF-16). "kqs:table": the example function table's bytes.
const builtIns = {
  name: 'kqs-built-ins',
  setup(b) {
    b.onResolve({ filter: /^kqs:(examples|table)$/ }, (args) => ({ path: args.path, namespace: 'kqs' }));
    b.onLoad({ filter: /.*/, namespace: 'kqs' }, (args) => {
      if (args.path === 'kqs:table') {
        const bytes = readFileSync(join(examples, 'kqs-functions.xml')).toString('base64');
        return { contents: `export default ${JSON.stringify(bytes)};`, loader: 'js' };
      }
      const list = [];
      for (const group of readdirSync(examples, { withFileTypes: true })) {
        if (!group.isDirectory()) continue;
        for (const name of readdirSync(join(examples, group.name)).sort()) {
          if (!name.endsWith('.kqs')) continue;
          const file = join(examples, group.name, name);
          list.push({ name: relative(examples, file), bytes: readFileSync(file).toString('base64') });
        }
      }
      list.sort((a, b) => a.name.localeCompare(b.name));
      return { contents: `export default ${JSON.stringify(list)};`, loader: 'js' };
    });
  },
};

// The checker's worker, one script: emscripten's loader of the module,
// then the worker's own code bundled with what it imports.
const workerCode = await build({
  entryPoints: [join(here, 'src', 'check-worker.js')],
  bundle: true,
  minify: process.env.KQS_PAGE_MINIFY !== '0',
  format: 'iife',
  target: 'es2020',
  write: false,
  logLevel: 'warning',
});
const workerSource = readFileSync(join(checker, 'kqs-checker.js'), 'utf8') + '\n' + workerCode.outputFiles[0].text;

// "kqs:worker": the worker's script, as text.
const workerText = {
  name: 'kqs-worker',
  setup(b) {
    b.onResolve({ filter: /^kqs:worker$/ }, (args) => ({ path: args.path, namespace: 'kqs-worker' }));
    b.onLoad({ filter: /.*/, namespace: 'kqs-worker' }, () => ({
      contents: `export default ${JSON.stringify(workerSource)};`,
      loader: 'js',
    }));
  },
};

await build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  // KQS_PAGE_MINIFY=0 keeps the names, for profiling.
  minify: process.env.KQS_PAGE_MINIFY !== "0",
  format: 'iife',
  target: 'es2020',
  outfile: join(out, 'playground.js'),
  plugins: [workerText, builtIns],
  logLevel: 'warning',
});
copyFileSync(join(here, 'src', 'index.html'), join(out, 'index.html'));
const wasm = readFileSync(join(checker, 'kqs-checker.wasm')).toString('base64');
writeFileSync(join(out, 'kqs-checker-wasm.js'), `var kqsCheckerWasm = ${JSON.stringify(wasm)};\n`);
copyFileSync(join(here, 'src', 'style.css'), join(out, 'playground.css'));
