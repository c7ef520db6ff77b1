// The language server's dispatch: one JSON-RPC message at a time, from the
// thread that reads them. Requests are answered at once from the documents
// and what their last checks found; checks run on the scheduler's thread.
// A message that is not what the protocol allows gets the JSON-RPC error it
// deserves and the session goes on.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/Analysis.h"
#include "lsp/Definitions.h"
#include "lsp/Document.h"
#include "lsp/Features.h"
#include "lsp/Framing.h"
#include "lsp/Scheduler.h"
#include "lsp/SemanticTokens.h"
#include "lsp/Tables.h"
#include "lsp/WorkspaceIndex.h"

namespace kqslsp {

// JSON-RPC and LSP error codes.
enum ErrorCode {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kServerNotInitialized = -32002,
  kRequestCancelled = -32800,
};

class CLspServer {
 public:
  // Deepest nesting of arrays and objects taken in a message; a message of
  // the protocol nests a dozen levels.
  static constexpr int kMaxJsonDepth = 200;

  struct Settings {
    bool threaded = true;  // checks on a thread of their own; else in Drain
    int debounceMs = 10;
    bool fastPath = true;
  };

  // send gets each outgoing message body (unframed), from any thread, one
  // at a time.
  CLspServer(std::function<void(const std::string&)> send, Settings settings);
  ~CLspServer();

  // One message body as the framing read it.
  void Handle(std::string_view body);
  // A frame that could not be read.
  void FramingFault(std::string_view what);
  // Handles every whole frame that reader holds, until the server exits.
  void HandleFrames(CFrameReader& reader);
  // Without a checking thread: runs the pending checks.
  void Drain();

  bool Exited() const { return m_exited; }
  // 0 when "exit" came after "shutdown", else 1.
  int ExitCode() const { return m_shutDown ? 0 : 1; }

 private:
  std::string m_rulePages;  // the folder of the installed rules' pages; empty: none
  struct OpenDocument {
    std::unique_ptr<CDocument> document;
    std::string folder;  // for its table; empty for a document that is no file
    std::shared_ptr<const LoadedTable> table;
  };
  struct ParamsError {
    std::string what;
  };

  bool Parse(std::string_view body, Json* message);
  void Dispatch(Json& message);
  void Request(const Json& id, const std::string& method, const Json& params);
  void Notification(const std::string& method, Json& params);
  Json Call(const std::string& method, const Json& params);

  Json Initialize(const Json& params);
  void Initialized();
  void DidOpen(Json& params);
  void DidChange(Json& params);
  void DidSave(const Json& params);
  void DidClose(const Json& params);
  void DidChangeConfiguration(const Json& params);
  void DidChangeWatchedFiles(const Json& params);
  std::string Completion(const Json& params);
  Json Hover(const Json& params);
  Json SignatureHelp(const Json& params);
  Json DocumentSymbols(const Json& params);
  Json FoldingRanges(const Json& params);
  Json Definition(const Json& params, bool references);
  Json Rename(const Json& params);
  void EachFunctionList(const std::function<void(const std::string& uri, const std::vector<OutlineFunction>&)>& visit);
  Json CodeAction(const Json& params);
  std::string SemanticTokens(const Json& params, bool range);
  Json WorkspaceSymbols(const Json& params);

  OpenDocument& DocumentOf(const Json& params);
  size_t OffsetOf(const OpenDocument& open, const Json& params);
  std::shared_ptr<const Analysis> OutlineOf(const std::string& uri, OpenDocument& open);
  std::shared_ptr<const Analysis> CurrentOutline(const std::string& uri, OpenDocument& open);
  void Schedule(const std::string& uri, OpenDocument& open, bool immediate);
  void CheckAll();
  void ApplySettings(const Json& settings);
  std::vector<std::string> PublishAnalysis(const std::string& uri, int64_t version, const Analysis& analysis);
  bool PublishClosed(const std::string& uri, const Analysis& analysis, bool published);
  std::string DiagnosticsBody(const std::string& uri, const int64_t* version, const Analysis& analysis, size_t* count);
  void PublishEmpty(const std::string& uri);
  void IndexWorkspace();
  bool IndexFile(const std::string& path, bool shown = false);
  bool Indexed(const std::string& path, bool shown = false);
  std::vector<std::string> OpenPaths();
  CheckJob ClosedJob(const std::string& path, const CWorkspaceIndex::File& file);
  void CheckClosedFiles(const std::vector<std::string>& names = {});

  void Send(const Json& message);
  void Respond(const Json& id, Json result);
  void RespondText(const Json& id, const std::string& result);
  void Error(const Json& id, int code, const std::string& message);

  std::function<void(const std::string&)> m_send;
  std::mutex m_sendMutex;
  Settings m_settings;
  PositionEncoding m_encoding = PositionEncoding::kUtf16;
  bool m_initialized = false;
  bool m_shutDown = false;
  bool m_exited = false;
  bool m_watchRegistration = false;    // the client lets us register file watchers
  bool m_snippets = false;             // the client takes snippets in completion items
  bool m_tokensWanted = false;         // checks make semantic tokens: the client asks for them
  bool m_tokensRefresh = false;        // the client takes workspace/semanticTokens/refresh
  bool m_workspaceDiagnostics = true;  // the workspace's scripts not open are checked too
  int m_nextRequest = 1;               // ids of our requests to the client
  std::vector<std::string> m_roots;    // workspace folders
  std::map<std::string, OpenDocument> m_documents;
  CTableStore m_tables;
  CDocumentChecker m_outline;  // for outline requests, on this thread
  CWorkspaceIndex m_index;     // the workspace's scripts, for what reaches past the open ones
  CDefinitions m_definitions;  // the script functions of the open documents and the workspace's scripts
  std::unique_ptr<CCheckScheduler> m_scheduler;
  bool m_threadStarted = false;
};

// file: URIs and paths, both ways; false for a URI that names no file.
bool UriToPath(std::string_view uri, std::string* path);
std::string PathToUri(const std::string& path);

}  // namespace kqslsp
