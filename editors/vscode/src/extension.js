// The KQS extension: starts `kqscheck lsp` for the KQS files of the
// workspace and shows its diagnostics while the user types. Highlighting
// comes from the grammar alone and needs no server.
'use strict';
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

// The settings the server reads, at its start and at every change (it
// takes them bare or under "kqscheck").
function serverSettings() {
  const settings = vscode.workspace.getConfiguration('kqscheck');
  return {
    table: settings.get('table') || '',
    debounceMs: settings.get('debounceMs'),
    workspaceDiagnostics: settings.get('workspaceDiagnostics'),
  };
}

// Starts the server through the program named in the setting kqscheck.path
// (found on PATH by default; in an untrusted workspace VS Code gives only
// the user's own value). The server reloads the function table and
// kqscheck.toml itself when they change: the client only tells it so.
function start() {
  const command = vscode.workspace.getConfiguration('kqscheck').get('path') || 'kqscheck';
  const server = { command, args: ['lsp'], transport: TransportKind.stdio };
  const options = {
    documentSelector: [
      { scheme: 'file', language: 'kqs' },
      { scheme: 'untitled', language: 'kqs' },
    ],
    initializationOptions: serverSettings(),
    synchronize: {
      configurationSection: 'kqscheck',
      fileEvents: vscode.workspace.createFileSystemWatcher('**/{kqscheck.toml,kqs-functions.xml}'),
    },
  };
  client = new LanguageClient('kqscheck', 'kqscheck', server, options);
  return client.start().catch((error) => {
    vscode.window.showErrorMessage(`kqscheck lsp could not be started (${command}): ${error.message}`);
  });
}

// Stops the server (if one runs) and starts it again, with the program the
// settings name now.
async function restart() {
  const old = client;
  client = undefined;
  if (old) {
    try {
      await old.stop();
    } catch (error) {
      // A server that has died already is stopped.
    }
  }
  return start();
}

function activate(context) {
  context.subscriptions.push(
    vscode.commands.registerCommand('kqscheck.restartServer', restart),
    // Another program serves from the next start: start it now.
    vscode.workspace.onDidChangeConfiguration((event) => {
      if (event.affectsConfiguration('kqscheck.path')) restart();
    }),
  );
  return start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
