// kqscheck: checks KQS script files for syntax errors.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/Driver.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/RuleCommand.h"
#include "workspace/FileSystem.h"
#ifdef KQS_HAVE_LSP
#include "lsp/LspMain.h"
#endif

namespace {

// "kqscheck: error: out of memory" on standard error, without memory: the
// message's text is ASCII, copied unit by unit into a buffer of its own.
void TellOutOfMemory() {
  char line[128] = "kqscheck: error: ";
  size_t length = std::strlen(line);
  for (const char16_t* unit = kqscli::kMsgOutOfMemory.text; *unit && length + 2 < sizeof line; ++unit) {
    line[length++] = *unit < 0x80 ? static_cast<char>(*unit) : '?';
  }
  line[length++] = '\n';
  fflush(stdout);
  fwrite(line, 1, length, stderr);
}

int Main(int argc, char** argv) {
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
  // "kqscheck rule": the explanations of the rules.
  if (args.size() >= 2 && args[1] == "rule") {
    return RunRuleCommand(static_cast<int>(args.size()) - 2, argp.data() + 2);
  }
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
      return RunChecks(options);
    }
  }
  WriteText(stderr, "kqscheck: error: " + error.ToUtf8() + "\n" + CString(kMsgTryHelp.text).ToUtf8() + "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Files are checked each on its own; this is memory the run itself
    // lacked (its arguments, its walk, its tables).
    TellOutOfMemory();
    return 2;
  }
}
