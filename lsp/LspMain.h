// `kqscheck lsp [--stdio]`: the language server over standard input and
// output. Standard error carries the logs.
#pragma once

namespace kqslsp {

// argv[0] is "lsp". Returns the exit status: 0 after "shutdown" and "exit",
// 1 when the input ended or "exit" came without "shutdown", 2 for a usage
// error.
int RunLanguageServer(int argc, char** argv);

}  // namespace kqslsp
