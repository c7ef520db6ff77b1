// maridon-host: a small host that loads a plug-in module the way the Maridon
// framework does, asks it for an object per key, reports what it got,
// destroys the objects, unloads the module and prints the ObjectCreation
// trace.
//
// Usage: maridon-host MODULE KEY...
// Exit status: 0 when done (a key the module does not serve is not an
// error), 1 for wrong usage or objects still alive after unload, 2 when the
// module cannot be loaded or has no createObject.
#include <cstdio>
#include <string>
#include <vector>

#include "shell/framework/AbstractUIPlugin.h"
#include "shell/framework/IAction.h"
#include "standins/host/ModuleLoader.h"
#include "standins/maridon/MaridonTesting.h"

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>
#endif

namespace {

typedef sof::framework::IObject* (*CreateObjectFunction)(const sof::framework::XChar* key);

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// The command line as UTF-16 arguments, whatever the console's code page.
std::vector<CString> Arguments(int argc, char** argv) {
  std::vector<CString> out;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; wide && i < count; ++i) out.emplace_back(wide[i]);
  if (wide) LocalFree(wide);
#else
  for (int i = 0; i < argc; ++i) out.push_back(CString::FromUtf8(argv[i]));
#endif
  return out;
}

const char* Describe(sof::framework::IObject* object) {
  if (!object) return "null";
  if (dynamic_cast<rcp::core::AbstractUIPlugin*>(object)) return "object (bundle activator)";
  if (dynamic_cast<rcp::Interface::IAction*>(object)) return "object (action)";
  return "object";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<CString> args = Arguments(argc, argv);
  if (args.size() < 3) {
    std::fputs("Usage: maridon-host MODULE KEY...\n", stderr);
    return 1;
  }
  const std::string module = args[1].ToUtf8();

  CModuleLoader loader;
  if (!loader.Load(module)) {
    std::fprintf(stderr, "maridon-host: cannot load %s: %s\n", module.c_str(), loader.Error().c_str());
    return 2;
  }
  auto create = reinterpret_cast<CreateObjectFunction>(loader.Find("createObject"));
  if (!create) {
    std::fprintf(stderr, "maridon-host: %s exports no createObject\n", module.c_str());
    return 2;
  }

  std::vector<sof::framework::IObject*> objects;
  for (size_t i = 2; i < args.size(); ++i) {
    sof::framework::IObject* object = create(sof::framework::hostText(args[i]));
    Print(args[i].ToUtf8() + " -> " + Describe(object) + "\n");
    if (object) objects.push_back(object);
  }
  // The objects belong to us; their code lives in the module, so they go
  // before it does.
  for (sof::framework::IObject* object : objects) delete object;
  bool unloaded = loader.Unload();

  Print("\nObjectCreation trace:\n");
  for (const auto& line : maridon::testing::LoggedLines())
    if (line.logger == u"ObjectCreation") Print(std::to_string(line.level) + "\t" + line.text.ToUtf8() + "\n");

  long alive = maridon::testing::LiveObjects();
  if (!unloaded || alive != 0) {
    std::fprintf(stderr, "maridon-host: unload %s, %ld framework objects still alive\n", unloaded ? "done" : "failed",
                 alive);
    return 1;
  }
  Print("\nModule unloaded; no framework objects alive.\n");
  return 0;
}
