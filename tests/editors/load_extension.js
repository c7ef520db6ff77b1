// Loads the bundled client of the packed extension outside VS Code: the
// vscode module is a stand-in whose every member is the stand-in again, and
// any other module the bundle still asked for would fail to load. Prints the
// types of the two entry points.
'use strict';
const Module = require('node:module');
const standIn = new Proxy(function () {}, {
  get: (target, key) => (key === 'prototype' ? {} : key === Symbol.toPrimitive ? () => '' : standIn),
  construct: () => standIn,
  apply: () => standIn,
});
const load = Module._load;
Module._load = function (request, ...rest) {
  return request === 'vscode' ? standIn : load.call(this, request, ...rest);
};
const extension = require(process.argv[2]);
console.log(typeof extension.activate, typeof extension.deactivate);
