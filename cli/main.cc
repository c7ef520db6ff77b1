// kqscheck: checks KQS script files for syntax errors.
#include <cstdio>
#include <new>
#include <string>

#include "cli/Driver.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#ifdef KQS_HAVE_LSP
#include "cli/lsp/LspMain.h"
#endif

int main(int argc, char** argv) {
  using namespace kqscli;
#ifdef KQS_HAVE_LSP
  // "kqscheck lsp": the language server instead of a run.
  if (argc >= 2 && std::string(argv[1]) == "lsp") return kqslsp::RunLanguageServer(argc - 1, argv + 1);
#endif
  Options options;
  CString error;
  if (ParseOptions(argc, argv, &options, &error)) {
    int stdinCount = 0;
    for (const std::string& path : options.paths) stdinCount += path == "-";
    if (options.help) {
      fputs(CString(kMsgHelp.text).ToUtf8().c_str(), stdout);
      return 0;
    }
    if (options.version) {
      printf("%s\n", CString::Formatted(kMsgVersion.text, CString::FromUtf8(kVersion)).ToUtf8().c_str());
      return 0;
    }
    if (options.paths.empty()) {
      error = kMsgNoInput.text;
    } else if (stdinCount > 1) {
      error = kMsgStdinTwice.text;
    } else if (!options.baseline.empty() && !options.writeBaseline.empty()) {
      error = kMsgBaselineBoth.text;
    } else {
      try {
        return RunChecks(options);
      } catch (const std::bad_alloc&) {
        // Files are checked each on its own; this is memory the run itself lacked.
        fflush(stdout);
        fprintf(stderr, "kqscheck: error: %s\n", CString(kMsgOutOfMemory.text).ToUtf8().c_str());
        return 2;
      }
    }
  }
  fprintf(stderr, "kqscheck: error: %s\n%s\n", error.ToUtf8().c_str(), CString(kMsgTryHelp.text).ToUtf8().c_str());
  return 2;
}
