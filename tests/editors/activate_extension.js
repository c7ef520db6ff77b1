// Activates the bundled client of the packed extension outside VS Code,
// with a stand-in vscode module that records what the extension registers
// and a kqscheck.path of the test's choosing, then changes that setting:
// prints, one a line, the commands registered, the programs started (the
// client spawns them: each is the fake kqscheck.path given, which writes
// its name to a file) and what a path change and the restart command do.
'use strict';
const Module = require('node:module');
const fs = require('node:fs');

const [bundle, firstPath, secondPath, startedFile] = process.argv.slice(2);
const settings = { path: firstPath, table: '', debounceMs: 10 };
const commands = {};
const configurationListeners = [];
const standIn = new Proxy(function () {}, {
  get: (target, key) => (key === 'prototype' ? {} : key === Symbol.toPrimitive ? () => '' : key === 'then' ? undefined : standIn),
  construct: () => standIn,
  apply: () => standIn,
});
const disposable = { dispose() {} };
const vscode = new Proxy({
  version: '1.90.0',
  workspace: new Proxy({
    getConfiguration: () => ({ get: (key) => settings[key] }),
    onDidChangeConfiguration: (listener) => (configurationListeners.push(listener), disposable),
    workspaceFolders: undefined,
  }, { get: (target, key) => (key in target ? target[key] : standIn) }),
  commands: new Proxy({
    registerCommand: (name, handler) => ((commands[name] = handler), disposable),
  }, { get: (target, key) => (key in target ? target[key] : standIn) }),
  window: new Proxy({
    showErrorMessage: (text) => (console.log('error shown: ' + text.split(':')[0]), Promise.resolve(undefined)),
  }, { get: (target, key) => (key in target ? target[key] : standIn) }),
}, { get: (target, key) => (key in target ? target[key] : standIn) });

const load = Module._load;
Module._load = function (request, ...rest) {
  return request === 'vscode' ? vscode : load.call(this, request, ...rest);
};
const extension = require(bundle);

const started = () => (fs.existsSync(startedFile) ? fs.readFileSync(startedFile, 'utf8').trim().split('\n') : []);
const settle = () => new Promise((resolve) => setTimeout(resolve, 1500));

(async () => {
  const context = { subscriptions: [] };
  extension.activate(context);
  console.log('commands: ' + Object.keys(commands).join(' '));
  await settle();
  console.log('started: ' + started().join(' '));
  // Another setting changes: nothing restarts.
  configurationListeners.forEach((l) => l({ affectsConfiguration: (s) => s === 'kqscheck.table' }));
  await settle();
  console.log('after a table change: ' + started().join(' '));
  settings.path = secondPath;
  configurationListeners.forEach((l) => l({ affectsConfiguration: (s) => s === 'kqscheck.path' || s === 'kqscheck' }));
  await settle();
  console.log('after a path change: ' + started().join(' '));
  await commands['kqscheck.restartServer']();
  await settle();
  console.log('after a restart: ' + started().join(' '));
  process.exit(0);
})();
