#include "lsp/LspMain.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "lsp/Framing.h"
#include "lsp/Messages.h"
#include "lsp/Server.h"

namespace kqslsp {

namespace {

// Writes all of body, framed, to standard output.
void WriteFramed(const std::string& body) {
  const std::string framed = Frame(body);
  fwrite(framed.data(), 1, framed.size(), stdout);
  fflush(stdout);
}

}  // namespace

int RunLanguageServer(int argc, char** argv) {
  CLspServer::Settings settings;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--stdio") == 0) continue;
    if (strcmp(argv[i], "--no-fast-path") == 0) {
      settings.fastPath = false;
      continue;
    }
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(kLspUsage, stdout);
      return 0;
    }
    fprintf(stderr, "kqscheck lsp: error: unknown option %s\n%s", argv[i], kLspUsage);
    return 2;
  }
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  CLspServer server(WriteFramed, settings);
  CFrameReader reader;
  char buffer[64 * 1024];
  while (!server.Exited()) {
#ifdef _WIN32
    const int got = _read(_fileno(stdin), buffer, sizeof buffer);
#else
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
#endif
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Short of memory for a message (a large document on a 32-bit system):
    // the message is dropped, its error told, and the reader takes up again
    // at the next frame.
    try {
      reader.Feed(std::string_view(buffer, static_cast<size_t>(got)));
      server.HandleFrames(reader);
    } catch (const std::bad_alloc&) {
      reader = CFrameReader();
      server.FramingFault(kLspOutOfMemory);
    }
  }
  if (!server.Exited()) fprintf(stderr, "kqscheck lsp: the input ended before \"exit\"\n");
  return server.Exited() ? server.ExitCode() : 1;
}

}  // namespace kqslsp
