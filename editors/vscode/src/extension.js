// The KQS extension: starts `kqscheck lsp` for the KQS files of the
// workspace and shows its diagnostics while the user types. Highlighting
// comes from the grammar alone and needs no server.
'use strict';
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

// Starts the server through the program named in the setting kqscheck.path
// (found on PATH by default). The server reloads the function table and
// kqscheck.toml itself when they change: the client only tells it so.
function activate(context) {
  const command = vscode.workspace.getConfiguration('kqscheck').get('path') || 'kqscheck';
  const server = { command, args: ['lsp'], transport: TransportKind.stdio };
  const options = {
    documentSelector: [
      { scheme: 'file', language: 'kqs' },
      { scheme: 'untitled', language: 'kqs' },
    ],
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

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
