// kqscheck: checks KQS script files for syntax errors.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/Driver.h"
#include "cli/FileSystem.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#ifdef KQS_HAVE_LSP
#include "cli/lsp/LspMain.h"
#endif

int main(int argc, char** argv) {
  using namespace kqscli;
  PrepareStandardStreams();
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  std::vector<const char*> argp;
  for (const std::string& arg : args) argp.push_back(arg.c_str());
  argp.push_back(nullptr);
#ifdef KQS_HAVE_LSP
  // "kqscheck lsp": the language server instead of a run.
  if (args.size() >= 2 && args[1] == "lsp") {
    return kqslsp::RunLanguageServer(static_cast<int>(args.size()) - 1, const_cast<char**>(argp.data()) + 1);
  }
#endif
  Options options;
  CString error;
  if (ParseOptions(static_cast<int>(args.size()), argp.data(), &options, &error)) {
    int stdinCount = 0;
    for (const std::string& path : options.paths) stdinCount += path == "-";
    if (options.help) {
      WriteText(stdout, CString(kMsgHelp.text).ToUtf8());
      return 0;
    }
    if (options.version) {
      WriteText(stdout, CString::Formatted(kMsgVersion.text, CString::FromUtf8(kVersion)).ToUtf8() + "\n");
      return 0;
    }
    if (options.paths.empty()) {
      error = kMsgNoInput.text;
    } else if (stdinCount > 1) {
      error = kMsgStdinTwice.text;
    } else if (!options.baseline.empty() && !options.writeBaseline.empty()) {
      error = kMsgBaselineBoth.text;
    } else if (options.pruneBaseline && options.baseline.empty()) {
      error = kMsgPruneNeedsBaseline.text;
    } else {
      try {
        return RunChecks(options);
      } catch (const std::bad_alloc&) {
        // Files are checked each on its own; this is memory the run itself lacked.
        fflush(stdout);
        WriteText(stderr, "kqscheck: error: " + CString(kMsgOutOfMemory.text).ToUtf8() + "\n");
        return 2;
      }
    }
  }
  WriteText(stderr, "kqscheck: error: " + error.ToUtf8() + "\n" + CString(kMsgTryHelp.text).ToUtf8() + "\n");
  return 2;
}
