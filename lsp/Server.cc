#include "lsp/Server.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "lsp/Messages.h"
#include "lsp/WorkspaceIndex.h"
#include "script/Version.h"
#include "workspace/Config.h"
#include "workspace/FileSystem.h"
#include "workspace/Inputs.h"

namespace fs = std::filesystem;

namespace kqslsp {

namespace {

constexpr int kSeverityError = 1;
constexpr int kSeverityWarning = 2;
constexpr int kSyncIncremental = 2;

struct BadParams {
  std::string what;
};

// The member key of params, which must be an object, or a BadParams.
const Json& Member(const Json& object, const char* key) {
  if (!object.is_object()) throw BadParams{"expected an object"};
  auto found = object.find(key);
  if (found == object.end()) throw BadParams{std::string("missing \"") + key + "\""};
  return *found;
}

std::string StringMember(const Json& object, const char* key) {
  const Json& value = Member(object, key);
  if (!value.is_string()) throw BadParams{std::string("\"") + key + "\" must be a string"};
  return value.get<std::string>();
}

uint32_t UnsignedMember(const Json& object, const char* key) {
  const Json& value = Member(object, key);
  if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0)) {
    throw BadParams{std::string("\"") + key + "\" must be a whole number from 0"};
  }
  const uint64_t v = value.get<uint64_t>();
  return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

Position PositionMember(const Json& object, const char* key) {
  const Json& value = Member(object, key);
  return Position{UnsignedMember(value, "line"), UnsignedMember(value, "character")};
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool UriToPath(std::string_view uri, std::string* path) {
  constexpr std::string_view kScheme = "file://";
  if (uri.substr(0, kScheme.size()) != kScheme) return false;
  uri.remove_prefix(kScheme.size());
  const size_t slash = uri.find('/');  // past the authority, usually empty
  if (slash == std::string_view::npos) return false;
  uri.remove_prefix(slash);
  std::string out;
  for (size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size() + 0 && HexValue(uri[i + 1]) >= 0 && HexValue(uri[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(uri[i + 1]) * 16 + HexValue(uri[i + 2]));
      i += 2;
    } else {
      out += uri[i];
    }
  }
#ifdef _WIN32
  // "/C:/dir" is "C:/dir".
  if (out.size() >= 3 && out[0] == '/' && out[2] == ':') out.erase(0, 1);
#endif
  *path = out;
  return true;
}

std::string PathToUri(const std::string& path) {
  std::string uri = "file://";
  std::string p = path;
#ifdef _WIN32
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.size() >= 2 && p[1] == ':') p = "/" + p;
#endif
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : p) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/' || c == ':') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

CLspServer::CLspServer(std::function<void(const std::string&)> send, Settings settings)
    : m_send(std::move(send)), m_settings(settings), m_outline(settings.fastPath) {
  // The installed pages of the rules, when this program has them beside it.
  {
    std::error_code ec;
    const std::string folder = kqscli::ProgramFolder();
    const fs::path pages = kqscli::PathFromUtf8(folder) / kqscli::PathFromUtf8(KQS_RULE_PAGES_FROM_PROGRAM);
    if (!folder.empty() && fs::exists(pages / "no-begin.txt", ec))
      m_rulePages = kqscli::Utf8FromPath(fs::weakly_canonical(pages, ec));
  }
  m_scheduler = std::make_unique<CCheckScheduler>(
      [this](const std::string& uri, int64_t version, const Analysis& analysis) {
        return PublishAnalysis(uri, version, analysis);
      },
      [this](const std::string& uri, const Analysis& analysis, bool published) {
        return PublishClosed(uri, analysis, published);
      },
      settings.fastPath);
  m_scheduler->SetDebounce(std::chrono::milliseconds(settings.debounceMs));
  if (m_settings.threaded) m_threadStarted = m_scheduler->Start();
}

CLspServer::~CLspServer() { m_scheduler->Stop(); }

void CLspServer::Send(const Json& message) {
  // Invalid UTF-8 cannot reach a message: the texts came as JSON, and our
  // own are UTF-8; replace rather than throw should one ever slip through.
  const std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::lock_guard<std::mutex> lock(m_sendMutex);
  m_send(body);
}

void CLspServer::Respond(const Json& id, Json result) {
  Send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

// A result already in JSON text, written as it is.
void CLspServer::RespondText(const Json& id, const std::string& result) {
  std::string body = "{\"id\":" + id.dump() + ",\"jsonrpc\":\"2.0\",\"result\":";
  body += result;
  body += '}';
  std::lock_guard<std::mutex> lock(m_sendMutex);
  m_send(body);
}

void CLspServer::Error(const Json& id, int code, const std::string& message) {
  Send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void CLspServer::HandleFrames(CFrameReader& reader) {
  std::string body;
  while (!Exited()) {
    const CFrameReader::Event event = reader.Next(&body);
    if (event == CFrameReader::kNone) break;
    if (event == CFrameReader::kFault) {
      FramingFault(body);
      continue;
    }
    // The body's room is given back before the message is handled: a
    // document's text is then held by the document alone.
    Json message;
    const bool parsed = Parse(body, &message);
    std::string().swap(body);
    if (parsed) Dispatch(message);
    if (!m_threadStarted) m_scheduler->RunPending();
  }
}

void CLspServer::FramingFault(std::string_view what) {
  fprintf(stderr, "kqscheck lsp: %s%.*s\n", kLspFramingFault, static_cast<int>(what.size()), what.data());
  Error(nullptr, kParseError, std::string(kLspFramingFault) + std::string(what));
}

void CLspServer::Drain() {
  if (!m_threadStarted) m_scheduler->RunPending();
}

void CLspServer::Handle(std::string_view body) {
  Json message;
  if (Parse(body, &message)) Dispatch(message);
  if (!m_threadStarted) m_scheduler->RunPending();
}

// The message of a body, or false when it is answered with a parse error.
// Copying, writing and freeing a JSON value recurse through its levels, so
// a value nested deeper than any message of the protocol is refused while
// it is parsed, before it is ever built.
bool CLspServer::Parse(std::string_view body, Json* message) {
  struct TooDeep {};
  try {
    *message = Json::parse(body.begin(), body.end(), [](int depth, Json::parse_event_t event, Json&) {
      if (depth >= kMaxJsonDepth &&
          (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)) {
        throw TooDeep{};
      }
      return true;
    });
  } catch (const TooDeep&) {
    Error(nullptr, kParseError, std::string(kLspParseError) + kLspTooDeep + std::to_string(kMaxJsonDepth));
    return false;
  } catch (const Json::exception& e) {
    Error(nullptr, kParseError, std::string(kLspParseError) + e.what());
    return false;
  } catch (const std::bad_alloc&) {
    Error(nullptr, kInternalError, kLspOutOfMemory);
    return false;
  }
  return true;
}

// Tells requests, notifications and responses apart, and refuses what is
// none of them.
// The message's texts are moved out of it, not copied: a document may be
// large.
void CLspServer::Dispatch(Json& message) {
  if (!message.is_object()) {
    Error(nullptr, kInvalidRequest, kLspNotAnObject);
    return;
  }
  auto idIt = message.find("id");
  const bool hasId = idIt != message.end();
  Json id = hasId ? *idIt : Json();
  if (hasId && !id.is_string() && !id.is_number_integer() && !id.is_number_unsigned() && !id.is_null()) {
    Error(nullptr, kInvalidRequest, kLspBadId);
    return;
  }
  auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0") {
    Error(id, kInvalidRequest, kLspBadVersion);
    return;
  }
  auto methodIt = message.find("method");
  if (methodIt == message.end()) {
    if (hasId && (message.contains("result") || message.contains("error"))) return;  // a response to our request
    Error(id, kInvalidRequest, kLspNoMethod);
    return;
  }
  if (!methodIt->is_string()) {
    Error(id, kInvalidRequest, kLspBadMethod);
    return;
  }
  const std::string method = methodIt->get<std::string>();
  auto paramsIt = message.find("params");
  Json none;
  Json& params = paramsIt == message.end() ? none : *paramsIt;
  if (!params.is_null() && !params.is_object() && !params.is_array()) {
    if (hasId) Error(id, kInvalidParams, std::string(kLspInvalidParams) + "\"params\" must be an object or an array");
    return;
  }
  if (hasId) {
    Request(id, method, params);
  } else {
    Notification(method, params);
  }
}

void CLspServer::Request(const Json& id, const std::string& method, const Json& params) {
  if (m_shutDown) {
    Error(id, kInvalidRequest, kLspShutDown);
    return;
  }
  if (!m_initialized && method != "initialize") {
    Error(id, kServerNotInitialized, kLspNotInitialized);
    return;
  }
  try {
    if (method == "textDocument/completion") {
      RespondText(id, Completion(params));
      return;
    }
    const bool tokensRange = method == "textDocument/semanticTokens/range";
    if (tokensRange || method == "textDocument/semanticTokens/full") {
      RespondText(id, SemanticTokens(params, tokensRange));
      return;
    }
    Respond(id, Call(method, params));
  } catch (const BadParams& e) {
    Error(id, kInvalidParams, std::string(kLspInvalidParams) + e.what);
  } catch (const ParamsError& e) {
    Error(id, kInvalidParams, std::string(kLspInvalidParams) + e.what);
  } catch (const Json::exception& e) {
    Error(id, kInvalidParams, std::string(kLspInvalidParams) + e.what());
  } catch (const std::bad_alloc&) {
    Error(id, kInternalError, kLspOutOfMemory);
  } catch (const int code) {
    Error(id, code,
          code == kMethodNotFound ? std::string(kLspUnknownMethod) + method : std::string(kLspInitializedTwice));
  }
}

Json CLspServer::Call(const std::string& method, const Json& params) {
  if (method == "initialize") {
    if (m_initialized) throw static_cast<int>(kInvalidRequest);
    return Initialize(params);
  }
  if (method == "shutdown") {
    m_shutDown = true;
    return nullptr;
  }
  if (method == "textDocument/hover") return Hover(params);
  if (method == "textDocument/signatureHelp") return SignatureHelp(params);
  if (method == "textDocument/documentSymbol") return DocumentSymbols(params);
  if (method == "textDocument/foldingRange") return FoldingRanges(params);
  if (method == "textDocument/definition") return Definition(params, false);
  if (method == "textDocument/references") return Definition(params, true);
  if (method == "textDocument/rename") return Rename(params);
  if (method == "textDocument/codeAction") return CodeAction(params);
  if (method == "workspace/symbol") return WorkspaceSymbols(params);
  throw static_cast<int>(kMethodNotFound);
}

void CLspServer::Notification(const std::string& method, Json& params) {
  if (method == "exit") {
    m_exited = true;
    return;
  }
  if (!m_initialized || m_shutDown) return;  // dropped, as notifications before initialize are
  try {
    if (method == "initialized") {
      Initialized();
    } else if (method == "textDocument/didOpen") {
      DidOpen(params);
    } else if (method == "textDocument/didChange") {
      DidChange(params);
    } else if (method == "textDocument/didSave") {
      DidSave(params);
    } else if (method == "textDocument/didClose") {
      DidClose(params);
    } else if (method == "workspace/didChangeConfiguration") {
      DidChangeConfiguration(params);
    } else if (method == "workspace/didChangeWatchedFiles") {
      DidChangeWatchedFiles(params);
    } else if (method == "$/cancelRequest") {
      // Every request is answered before the next message is read: there is
      // never one left to cancel.
    } else if (method.compare(0, 2, "$/") != 0) {
      fprintf(stderr, "kqscheck lsp: %s%s\n", kLspUnknownMethod, method.c_str());
    }
  } catch (const BadParams& e) {
    fprintf(stderr, "kqscheck lsp: %s: %s%s\n", method.c_str(), kLspInvalidParams, e.what.c_str());
  } catch (const ParamsError& e) {
    fprintf(stderr, "kqscheck lsp: %s: %s%s\n", method.c_str(), kLspInvalidParams, e.what.c_str());
  } catch (const Json::exception& e) {
    fprintf(stderr, "kqscheck lsp: %s: %s%s\n", method.c_str(), kLspInvalidParams, e.what());
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "kqscheck lsp: %s: out of memory\n", method.c_str());
  } catch (const std::exception& e) {
    fprintf(stderr, "kqscheck lsp: %s: %s\n", method.c_str(), e.what());
  }
}

// --- lifecycle ---------------------------------------------------------

Json CLspServer::Initialize(const Json& params) {
  if (!params.is_object()) throw BadParams{"expected an object"};
  // The first encoding the client offers that we know; UTF-16 otherwise.
  m_encoding = PositionEncoding::kUtf16;
  const Json* encodings = nullptr;
  if (params.contains("capabilities") && params["capabilities"].is_object()) {
    const Json& capabilities = params["capabilities"];
    if (capabilities.contains("general") && capabilities["general"].is_object() &&
        capabilities["general"].contains("positionEncodings")) {
      encodings = &capabilities["general"]["positionEncodings"];
    }
    const Json* watched = nullptr;
    if (capabilities.contains("workspace") && capabilities["workspace"].is_object() &&
        capabilities["workspace"].contains("didChangeWatchedFiles")) {
      watched = &capabilities["workspace"]["didChangeWatchedFiles"];
    }
    m_watchRegistration = watched && watched->is_object() && watched->value("dynamicRegistration", false);
    // textDocument.completion.completionItem.snippetSupport
    const Json* at = &capabilities;
    for (const char* key : {"textDocument", "completion", "completionItem", "snippetSupport"}) {
      at = at && at->is_object() && at->contains(key) ? &(*at)[key] : nullptr;
    }
    m_snippets = at && at->is_boolean() && at->get<bool>();
    auto member = [](const Json* object, const char* key) {
      return object && object->is_object() && object->contains(key) ? &(*object)[key] : nullptr;
    };
    // textDocument.semanticTokens: checks make the tokens from the start;
    // workspace.semanticTokens.refreshSupport: told when a table changes them.
    m_tokensWanted = member(member(&capabilities, "textDocument"), "semanticTokens") != nullptr;
    const Json* refresh = member(member(member(&capabilities, "workspace"), "semanticTokens"), "refreshSupport");
    m_tokensRefresh = refresh && refresh->is_boolean() && refresh->get<bool>();
  }
  if (encodings && encodings->is_array()) {
    for (const Json& e : *encodings) {
      PositionEncoding encoding;
      if (e.is_string() && ParsePositionEncoding(e.get<std::string>(), &encoding)) {
        m_encoding = encoding;
        break;
      }
    }
  }
  m_roots.clear();
  std::string path;
  if (params.contains("workspaceFolders") && params["workspaceFolders"].is_array()) {
    for (const Json& folder : params["workspaceFolders"]) {
      if (folder.is_object() && folder.contains("uri") && folder["uri"].is_string() &&
          UriToPath(folder["uri"].get<std::string>(), &path)) {
        m_roots.push_back(path);
      }
    }
  }
  if (m_roots.empty() && params.contains("rootUri") && params["rootUri"].is_string() &&
      UriToPath(params["rootUri"].get<std::string>(), &path)) {
    m_roots.push_back(path);
  }
  if (params.contains("initializationOptions")) ApplySettings(params["initializationOptions"]);
  m_initialized = true;

  Json capabilities{
      {"positionEncoding", PositionEncodingName(m_encoding)},
      {"textDocumentSync", {{"openClose", true}, {"change", kSyncIncremental}, {"save", {{"includeText", false}}}}},
      {"completionProvider", {{"resolveProvider", false}}},
      {"hoverProvider", true},
      {"signatureHelpProvider", {{"triggerCharacters", {"(", ","}}}},
      {"documentSymbolProvider", true},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"renameProvider", true},
      {"workspaceSymbolProvider", true},
      {"foldingRangeProvider", true},
      {"codeActionProvider", {{"codeActionKinds", {"quickfix", "source.fixAll"}}}},
      {"semanticTokensProvider", {{"legend", TokenLegend()}, {"full", true}, {"range", true}}},
  };
  return Json{{"capabilities", std::move(capabilities)},
              {"serverInfo", {{"name", "kqscheck"}, {"version", std::string(kqscli::kVersion)}}}};
}

// The workspace folders are known: the scripts that are not open are
// checked. Asks the client to tell us when a table, a settings file or a
// script changes.
void CLspServer::Initialized() {
  if (m_workspaceDiagnostics) {
    if (m_index.Built()) {
      CheckClosedFiles();
    } else {
      IndexWorkspace();
    }
  }
  if (!m_watchRegistration) return;
  Json watchers = Json::array();
  watchers.push_back(Json{{"globPattern", std::string("**/") + kqscli::kTableFileName}});
  watchers.push_back(Json{{"globPattern", "**/kqscheck.toml"}});
  watchers.push_back(Json{{"globPattern", "**/*.kqs"}});
  Json registration{{"id", "kqscheck-watched-files"},
                    {"method", "workspace/didChangeWatchedFiles"},
                    {"registerOptions", {{"watchers", std::move(watchers)}}}};
  Send(Json{{"jsonrpc", "2.0"},
            {"id", "kqscheck-" + std::to_string(m_nextRequest++)},
            {"method", "client/registerCapability"},
            {"params", {{"registrations", Json::array({std::move(registration)})}}}});
}

// Settings: {"table": FILE, "debounceMs": N, "workspaceDiagnostics": B},
// bare or under "kqscheck".
void CLspServer::ApplySettings(const Json& settings) {
  if (!settings.is_object()) return;
  const Json& ours =
      settings.contains("kqscheck") && settings["kqscheck"].is_object() ? settings["kqscheck"] : settings;
  if (ours.contains("table") && ours["table"].is_string()) {
    std::string table = ours["table"].get<std::string>();
    if (!table.empty() && kqscli::PathFromUtf8(table).is_relative() && !m_roots.empty())
      table = kqscli::Utf8FromPath(kqscli::PathFromUtf8(m_roots[0]) / kqscli::PathFromUtf8(table));
    m_tables.SetConfigured(table);
    m_tables.Reload();
  }
  if (ours.contains("debounceMs") && ours["debounceMs"].is_number_integer()) {
    const int64_t ms = ours["debounceMs"].get<int64_t>();
    m_scheduler->SetDebounce(std::chrono::milliseconds(std::clamp<int64_t>(ms, 0, 10000)));
  }
  if (ours.contains("workspaceDiagnostics") && ours["workspaceDiagnostics"].is_boolean())
    m_workspaceDiagnostics = ours["workspaceDiagnostics"].get<bool>();
}

void CLspServer::DidChangeConfiguration(const Json& params) {
  if (params.is_object() && params.contains("settings")) ApplySettings(params["settings"]);
  CheckAll();
}

// A script changed, came or went: the index reads it again or forgets it.
// Anything else (a table, a kqscheck.toml) reloads the tables and checks
// the open documents again; a kqscheck.toml may also change which files are
// scripts, so the index is read again at its next use.
void CLspServer::DidChangeWatchedFiles(const Json& params) {
  constexpr int kDeleted = 3;
  bool others = false;
  std::vector<std::string> removed, updated;  // scripts, by canonical path
  const Json* changes = params.is_object() && params.contains("changes") ? &params["changes"] : nullptr;
  if (!changes || !changes->is_array()) others = true;
  for (const Json& change : changes && changes->is_array() ? *changes : Json::array()) {
    std::string path;
    if (!change.is_object() || !change.contains("uri") || !change["uri"].is_string() ||
        !UriToPath(change["uri"].get<std::string>(), &path)) {
      others = true;
      continue;
    }
    const fs::path name = kqscli::PathFromUtf8(path).filename();
    std::string extension = kqscli::Utf8FromPath(name.extension());
    for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (extension != ".kqs") {  // scripts are *.kqs in any case
      others = true;
      if (name == "kqscheck.toml") m_index.Invalidate();
      continue;
    }
    const std::string canonical = CanonicalPath(path);
    (change.value("type", 0) == kDeleted ? removed : updated).push_back(canonical);
  }
  // The index first, in one step: new scripts cost one walk in all.
  for (const std::string& path : removed) m_index.Remove(path);
  m_index.Update(updated, m_outline, m_encoding);
  for (const std::vector<std::string>* paths : {&removed, &updated}) {
    for (const std::string& path : *paths) Indexed(path);
  }
  if (!others) return;
  // Which files are scripts may have changed with a kqscheck.toml.
  if (!m_index.Built() && (!m_documents.empty() || m_workspaceDiagnostics)) IndexWorkspace();
  m_tables.Reload();
  CheckAll();
}

// Every open document against its table as it is now, then the scripts
// that are not open; a client that takes it is told to ask for the tokens
// again, which a table decides.
void CLspServer::CheckAll() {
  for (auto& entry : m_documents) {
    entry.second.table = m_tables.ForFolder(entry.second.folder);
    Schedule(entry.first, entry.second, true);
  }
  if (m_workspaceDiagnostics && !m_index.Built()) {
    IndexWorkspace();
  } else {
    CheckClosedFiles();
  }
  if (m_tokensRefresh && !m_documents.empty()) {
    Send(Json{{"jsonrpc", "2.0"},
              {"id", "kqscheck-" + std::to_string(m_nextRequest++)},
              {"method", "workspace/semanticTokens/refresh"}});
  }
}

// --- documents ---------------------------------------------------------

CLspServer::OpenDocument& CLspServer::DocumentOf(const Json& params) {
  const std::string uri = StringMember(Member(params, "textDocument"), "uri");
  auto found = m_documents.find(uri);
  if (found == m_documents.end()) throw BadParams{std::string(kLspUnknownDocument) + uri};
  return found->second;
}

size_t CLspServer::OffsetOf(const OpenDocument& open, const Json& params) {
  return open.document->Offset(PositionMember(params, "position"), m_encoding);
}

void CLspServer::Schedule(const std::string& uri, OpenDocument& open, bool immediate) {
  CheckJob job;
  job.uri = uri;
  job.text = open.document->Snapshot();
  job.lines = open.document->LinesSnapshot();
  job.version = open.document->Version();
  job.revision = open.document->Revision();
  job.table = open.table;
  job.encoding = m_encoding;
  job.tokens = m_tokensWanted;
  m_scheduler->Submit(std::move(job), immediate);
}

void CLspServer::DidOpen(Json& params) {
  const Json& item = Member(params, "textDocument");
  const std::string uri = StringMember(item, "uri");
  const Json& version = Member(item, "version");
  if (!version.is_number_integer()) throw BadParams{"\"version\" must be a whole number"};
  StringMember(item, "text");
  std::string text = std::move(params["textDocument"]["text"].get_ref<std::string&>());
  OpenDocument open;
  open.document = std::make_unique<CDocument>(std::move(text), version.get<int64_t>());
  std::string path;
  if (UriToPath(uri, &path)) open.folder = kqscli::Utf8FromPath(kqscli::PathFromUtf8(path).parent_path());
  if (open.folder.empty() && !m_roots.empty()) open.folder = m_roots[0];
  open.table = m_tables.ForFolder(open.folder);
  OpenDocument& stored = m_documents[uri] = std::move(open);
  // Its file's diagnostics are the open document's from now on: those
  // published under another name of it are cleared.
  if (!path.empty()) {
    const std::string closedUri = PathToUri(CanonicalPath(path));
    if (m_scheduler->ForgetClosed(closedUri) && closedUri != uri) PublishEmpty(closedUri);
  }
  // Its calls of script functions are told against the workspace's.
  IndexWorkspace();
  m_scheduler->Republish(m_definitions.Open(uri, path.empty() ? std::string() : CanonicalPath(path)));
  Schedule(uri, stored, true);
}

// Applies the changes in order: a change with a range replaces it, one
// without replaces the whole text.
void CLspServer::DidChange(Json& params) {
  OpenDocument& open = DocumentOf(params);
  const Json& item = Member(params, "textDocument");
  const std::string uri = StringMember(item, "uri");
  const Json& changes = Member(params, "contentChanges");
  if (!changes.is_array()) throw BadParams{"\"contentChanges\" must be an array"};
  // All changes are read first, so that a bad one changes nothing.
  for (const Json& change : changes) {
    StringMember(change, "text");
    if (change.contains("range")) {
      const Json& range = change["range"];
      const Position start = PositionMember(range, "start"), end = PositionMember(range, "end");
      if (end.line < start.line || (end.line == start.line && end.character < start.character)) {
        throw BadParams{kLspBadRange};
      }
    }
  }
  CDocument& document = *open.document;
  for (Json& change : params["contentChanges"]) {
    std::string& text = change["text"].get_ref<std::string&>();
    if (change.contains("range")) {
      const Json& range = change["range"];
      const size_t from = document.Offset(PositionMember(range, "start"), m_encoding);
      const size_t to = document.Offset(PositionMember(range, "end"), m_encoding);
      document.Replace(from, std::max(from, to), text);
    } else {
      document.SetText(std::move(text));
    }
  }
  if (item.contains("version") && item["version"].is_number_integer())
    document.SetVersion(item["version"].get<int64_t>());
  Schedule(uri, open, false);
}

void CLspServer::DidSave(const Json& params) {
  OpenDocument& open = DocumentOf(params);
  const std::string uri = StringMember(Member(params, "textDocument"), "uri");
  Schedule(uri, open, true);
  std::string path;
  if (UriToPath(uri, &path)) IndexFile(CanonicalPath(path));
}

void CLspServer::DidClose(const Json& params) {
  const std::string uri = StringMember(Member(params, "textDocument"), "uri");
  if (m_documents.erase(uri) == 0) throw BadParams{std::string(kLspUnknownDocument) + uri};
  // No check of it is published after this, so that its names go for good.
  m_scheduler->Close(uri);
  m_scheduler->Republish(m_definitions.Close(uri));
  // Its file is what the workspace holds again, saved or not, and, as a
  // script of the workspace, checked from disk: that check's diagnostics
  // replace the document's.
  std::string path;
  bool replaced = false;
  if (UriToPath(uri, &path)) {
    const std::string canonical = CanonicalPath(path);
    replaced = IndexFile(canonical, PathToUri(canonical) == uri) && PathToUri(canonical) == uri;
  }
  if (!replaced) PublishEmpty(uri);
}

void CLspServer::PublishEmpty(const std::string& uri) {
  Send(Json{{"jsonrpc", "2.0"},
            {"method", "textDocument/publishDiagnostics"},
            {"params", {{"uri", uri}, {"diagnostics", Json::array()}}}});
}

// An open document's check published, with its version. Answers the names
// that the document's check made come or go.
std::vector<std::string> CLspServer::PublishAnalysis(const std::string& uri, int64_t version,
                                                     const Analysis& analysis) {
  std::vector<std::string> changed = m_definitions.SetOpen(uri, analysis.names);
  size_t count = 0;
  const std::string body = DiagnosticsBody(uri, &version, analysis, &count);
  std::lock_guard<std::mutex> lock(m_sendMutex);
  m_send(body);
  return changed;
}

// A closed file's check published, without a version; nothing is sent for
// a file without diagnostics that had none published. Answers whether it
// has diagnostics published now.
bool CLspServer::PublishClosed(const std::string& uri, const Analysis& analysis, bool published) {
  size_t count = 0;
  const std::string body = DiagnosticsBody(uri, nullptr, analysis, &count);
  if (count == 0 && !published) return false;
  std::lock_guard<std::mutex> lock(m_sendMutex);
  m_send(body);
  return count > 0;
}

// The publishDiagnostics notification of a check, with version when given;
// count gets how many diagnostics it holds. Written out directly rather
// than built as a JSON value: a big script's diagnostics are published
// after every check. A call of a script function that another open
// document or a file of the workspace declares draws no warning.
std::string CLspServer::DiagnosticsBody(const std::string& uri, const int64_t* version, const Analysis& analysis,
                                        size_t* count) {
  auto position = [](std::string& out, Position p) {
    out += "{\"character\":" + std::to_string(p.character) + ",\"line\":" + std::to_string(p.line) + "}";
  };
  std::string body =
      "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"diagnostics\":[";
  bool first = true;
  for (const LspDiagnostic& d : analysis.diagnostics) {
    if (!d.callee.empty() && m_definitions.Defines(d.callee)) continue;
    ++*count;
    if (!first) body += ',';
    first = false;
    body += '{';
    if (!d.rule.empty()) body += "\"code\":" + Json(d.rule).dump() + ",";
    // The rule's explanation, where the packages installed it.
    if (!d.rule.empty() && !m_rulePages.empty()) {
      body +=
          "\"codeDescription\":{\"href\":" +
          Json(PathToUri(m_rulePages + "/" + d.rule + ".txt")).dump(-1, ' ', false, Json::error_handler_t::replace) +
          "},";
    }
    body += "\"message\":" + Json(d.message).dump(-1, ' ', false, Json::error_handler_t::replace);
    body += ",\"range\":{\"end\":";
    position(body, d.range.end);
    body += ",\"start\":";
    position(body, d.range.start);
    body += "},";
    // The notes beside its message, at its own place.
    if (!d.notes.empty()) {
      body += "\"relatedInformation\":[";
      for (size_t i = 0; i < d.notes.size(); ++i) {
        if (i) body += ',';
        body += "{\"location\":{\"range\":{\"end\":";
        position(body, d.range.end);
        body += ",\"start\":";
        position(body, d.range.start);
        body += "},\"uri\":" + Json(uri).dump(-1, ' ', false, Json::error_handler_t::replace) +
                "},\"message\":" + Json(d.notes[i]).dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
      }
      body += "],";
    }
    const kqscli::Rule* rule = d.rule.empty() ? nullptr : kqscli::FindRule(d.rule);
    const bool warning = rule && rule->severity == kqscli::Severity::kWarning;
    body += "\"severity\":" + std::to_string(warning ? kSeverityWarning : kSeverityError) + ",\"source\":\"kqscheck\"}";
  }
  body += "],\"uri\":" + Json(uri).dump(-1, ' ', false, Json::error_handler_t::replace);
  if (version) body += ",\"version\":" + std::to_string(*version);
  body += "}}";
  return body;
}

namespace {

std::vector<std::string> NamesOf(const std::vector<OutlineFunction>& functions) {
  std::vector<std::string> names;
  for (const OutlineFunction& f : functions) names.push_back(f.name);
  return names;
}

}  // namespace

// The workspace's scripts, read once, with their functions' names told to
// the definitions; those not open are checked.
void CLspServer::IndexWorkspace() {
  if (m_index.Built()) return;
  m_index.Build(m_roots, m_outline, m_encoding);
  std::map<std::string, std::vector<std::string>> names;
  for (const auto& [path, file] : m_index.Files()) names[path] = NamesOf(file.functions);
  CheckClosedFiles(m_definitions.SetFiles(names));
}

// The workspace's script at path (canonical) read again, or forgotten when
// it is gone or no script of the workspace. A script that is not open is checked again (shown:
// its diagnostics are those of the document that was open), and one that
// is no script now has its diagnostics cleared; answers whether it is
// checked.
bool CLspServer::IndexFile(const std::string& path, bool shown) {
  m_index.Update({path}, m_outline, m_encoding);
  return Indexed(path, shown);
}

// What follows the index's reading the script at path (canonical) again or
// forgetting it: its names told, and its check as a closed file (see
// IndexFile).
bool CLspServer::Indexed(const std::string& path, bool shown) {
  auto file = m_index.Files().find(path);
  const std::string uri = PathToUri(path);
  bool wanted = m_workspaceDiagnostics && file != m_index.Files().end();
  if (wanted) {
    const std::vector<std::string> open = OpenPaths();
    wanted = std::find(open.begin(), open.end(), path) == open.end();
  }
  // Forgotten before its names go, checked after they come: no check of a
  // text gone is published after them.
  if (!wanted && m_scheduler->ForgetClosed(uri)) PublishEmpty(uri);
  m_scheduler->Republish(file == m_index.Files().end() ? m_definitions.RemoveFile(path)
                                                       : m_definitions.SetFile(path, NamesOf(file->second.functions)));
  return wanted && m_scheduler->SubmitClosed(ClosedJob(path, file->second), shown);
}

// The canonical paths of the open documents that are files.
std::vector<std::string> CLspServer::OpenPaths() {
  std::vector<std::string> paths;
  for (const auto& entry : m_documents) {
    std::string path;
    if (UriToPath(entry.first, &path)) paths.push_back(CanonicalPath(path));
  }
  return paths;
}

// The check of a workspace script that is not open, against its folder's
// table.
CheckJob CLspServer::ClosedJob(const std::string& path, const CWorkspaceIndex::File& file) {
  CheckJob job;
  job.uri = PathToUri(path);
  job.text = file.text;
  job.table = m_tables.ForFolder(kqscli::Utf8FromPath(kqscli::PathFromUtf8(path).parent_path()));
  job.encoding = m_encoding;
  return job;
}

// Every workspace script that is not open is checked again (none with the
// feature off); the diagnostics of the files that are no such script any
// more are cleared. names came or went with the workspace's scripts.
void CLspServer::CheckClosedFiles(const std::vector<std::string>& names) {
  std::vector<CheckJob> jobs;
  if (m_workspaceDiagnostics && m_index.Built()) {
    const std::vector<std::string> open = OpenPaths();
    for (const auto& [path, file] : m_index.Files()) {
      if (std::find(open.begin(), open.end(), path) == open.end()) jobs.push_back(ClosedJob(path, file));
    }
  }
  for (const std::string& uri : m_scheduler->SetClosed(std::move(jobs), names)) PublishEmpty(uri);
}

// --- language features -------------------------------------------------

// The outline of the document: that of its last check, or of a scan now
// when none has finished yet.
std::shared_ptr<const Analysis> CLspServer::OutlineOf(const std::string& uri, OpenDocument& open) {
  if (std::shared_ptr<const Analysis> latest = m_scheduler->Latest(uri)) return latest;
  auto analysis = std::make_shared<Analysis>();
  m_outline.Outline(open.document->Text(), m_encoding, analysis.get(), {}, nullptr, &open.document->LineStarts());
  analysis->completionItems = ScriptCompletionItems(analysis->functions);
  return analysis;
}

std::string CLspServer::Completion(const Json& params) {
  OpenDocument& open = DocumentOf(params);
  const size_t offset = OffsetOf(open, params);
  const std::string uri = StringMember(Member(params, "textDocument"), "uri");
  const std::shared_ptr<const Analysis> outline = OutlineOf(uri, open);
  return kqslsp::Completion(*open.document, offset, open.table.get(), outline->completionItems, m_snippets,
                            outline->functions);
}

Json CLspServer::Hover(const Json& params) {
  OpenDocument& open = DocumentOf(params);
  const size_t offset = OffsetOf(open, params);
  const std::string uri = StringMember(Member(params, "textDocument"), "uri");
  return kqslsp::Hover(*open.document, offset, m_encoding, open.table.get(), OutlineOf(uri, open)->functions);
}

Json CLspServer::SignatureHelp(const Json& params) {
  OpenDocument& open = DocumentOf(params);
  return kqslsp::SignatureHelp(*open.document, OffsetOf(open, params), open.table.get());
}

// The outline of the document's text as it is now: that of its last check
// when it was of this text, else of a scan now.
std::shared_ptr<const Analysis> CLspServer::CurrentOutline(const std::string& uri, OpenDocument& open) {
  std::shared_ptr<const Analysis> latest = m_scheduler->Latest(uri);
  if (latest && latest->revision == open.document->Revision()) return latest;
  auto analysis = std::make_shared<Analysis>();
  m_outline.Outline(open.document->Text(), m_encoding, analysis.get(), {}, nullptr, &open.document->LineStarts());
  return analysis;
}

Json CLspServer::DocumentSymbols(const Json& params) {
  OpenDocument& open = DocumentOf(params);
  const std::string uri = StringMember(Member(params, "textDocument"), "uri");
  return kqslsp::DocumentSymbols(CurrentOutline(uri, open)->functions);
}

Json CLspServer::FoldingRanges(const Json& params) {
  OpenDocument& open = DocumentOf(params);
  const std::string uri = StringMember(Member(params, "textDocument"), "uri");
  return kqslsp::FoldingRanges(CurrentOutline(uri, open)->folds);
}

// The definition of the script function named at the position, or its
// references: in the open documents and the workspace's *.kqs files.
Json CLspServer::Definition(const Json& params, bool references) {
  OpenDocument& open = DocumentOf(params);
  const std::string uri = StringMember(Member(params, "textDocument"), "uri");
  size_t start, end;
  const std::string& text = open.document->Text();
  if (!NameAt(text, OffsetOf(open, params), &start, &end)) return references ? Json::array() : Json();
  const std::string name = text.substr(start, end - start);
  const CString callee = CString::FromUtf8(name);
  bool declarations = !references;
  if (references && params.contains("context") && params["context"].is_object()) {
    declarations = params["context"].value("includeDeclaration", false);
  }

  Json locations = Json::array();
  auto search = [&](const std::string& fileUri, const std::string& utf8) {
    Analysis analysis;
    std::vector<Range> calls;
    m_outline.Outline(utf8, m_encoding, &analysis, references ? callee.View() : std::u16string_view(),
                      references ? &calls : nullptr);
    if (declarations) {
      for (const OutlineFunction& f : analysis.functions) {
        if (f.name == name) locations.push_back(Json{{"uri", fileUri}, {"range", ToJson(f.selection)}});
      }
    }
    for (const Range& r : calls) locations.push_back(Json{{"uri", fileUri}, {"range", ToJson(r)}});
  };
  // The document asked about first, then the other open ones, then the
  // workspace's files that are not open.
  search(uri, text);
  std::vector<std::string> openPaths;
  for (const auto& entry : m_documents) {
    std::string path;
    if (UriToPath(entry.first, &path)) openPaths.push_back(CanonicalPath(path));
    if (entry.first != uri) search(entry.first, entry.second.document->Text());
  }
  IndexWorkspace();
  for (const auto& [path, file] : m_index.Files()) {
    if (std::find(openPaths.begin(), openPaths.end(), path) != openPaths.end()) continue;
    const std::string fileUri = PathToUri(path);
    if (declarations) {
      for (const OutlineFunction& f : file.functions) {
        if (f.name == name) locations.push_back(Json{{"uri", fileUri}, {"range", ToJson(f.selection)}});
      }
    }
    // Only a text that holds the name can call it.
    if (references && file.text->find(name) != std::string::npos) {
      Analysis analysis;
      std::vector<Range> calls;
      m_outline.Outline(*file.text, m_encoding, &analysis, callee.View(), &calls);
      for (const Range& r : calls) locations.push_back(Json{{"uri", fileUri}, {"range", ToJson(r)}});
    }
  }
  if (!references) {
    if (locations.empty()) return nullptr;
    return locations.size() == 1 ? locations[0] : locations;
  }
  return locations;
}

// The rename of the script function named at the position: its
// declarations and every call of it, in the open documents and the
// workspace's files. Refused where no script function of the name is
// declared, where the new name is no name, or where it is taken already
// (the two functions would become one).
Json CLspServer::Rename(const Json& params) {
  const std::string newName = StringMember(params, "newName");
  size_t start, end;
  if (!NameAt(newName, 0, &start, &end) || start != 0 || end != newName.size() ||
      newName.find('\n') != std::string::npos) {
    throw BadParams{std::string(kLspRenameBadName) + newName};
  }
  if (Definition(params, false).is_null()) throw BadParams{kLspRenameNoFunction};
  bool taken = false;
  EachFunctionList([&](const std::string&, const std::vector<OutlineFunction>& functions) {
    taken = taken || std::any_of(functions.begin(), functions.end(),
                                 [&newName](const OutlineFunction& f) { return f.name == newName; });
  });
  if (taken) throw BadParams{std::string(kLspRenameTaken) + newName};

  Json withDeclarations = params;
  withDeclarations["context"] = Json{{"includeDeclaration", true}};
  Json changes = Json::object();
  for (const Json& location : Definition(withDeclarations, true)) {
    Json& edits = changes[location["uri"].get<std::string>()];
    if (edits.is_null()) edits = Json::array();
    edits.push_back(Json{{"range", location["range"]}, {"newText", newName}});
  }
  return Json{{"changes", std::move(changes)}};
}

// The script functions of the open documents and of the workspace's
// files whose names hold the query (ASCII letters in either case), the
// first kMaxWorkspaceSymbols of them.
Json CLspServer::WorkspaceSymbols(const Json& params) {
  const std::string query = params.is_object() && params.contains("query") && params["query"].is_string()
                                ? params["query"].get<std::string>()
                                : std::string();
  auto lower = [](std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
  };
  const std::string wanted = lower(query);
  Json symbols = Json::array();
  auto add = [&](const std::string& fileUri, const std::vector<OutlineFunction>& functions) {
    for (const OutlineFunction& f : functions) {
      if (symbols.size() == kMaxWorkspaceSymbols) return;
      if (f.name.empty() || lower(f.name).find(wanted) == std::string::npos) continue;
      symbols.push_back(
          Json{{"name", f.name}, {"kind", 12}, {"location", {{"uri", fileUri}, {"range", ToJson(f.selection)}}}});
    }
  };
  EachFunctionList(add);
  return symbols;
}

// The script functions of each open document, then of each of the
// workspace's files that is not open (an open document's text stands for
// its file's), with the document's URI.
void CLspServer::EachFunctionList(
    const std::function<void(const std::string& uri, const std::vector<OutlineFunction>&)>& visit) {
  std::vector<std::string> openPaths;
  for (auto& entry : m_documents) {
    std::string path;
    if (UriToPath(entry.first, &path)) openPaths.push_back(CanonicalPath(path));
    visit(entry.first, CurrentOutline(entry.first, entry.second)->functions);
  }
  IndexWorkspace();
  for (const auto& [path, file] : m_index.Files()) {
    if (std::find(openPaths.begin(), openPaths.end(), path) == openPaths.end()) visit(PathToUri(path), file.functions);
  }
}

// The document's tokens: those of its last check when it was of this text
// and table, else of a scan now. A client that asks without having said it
// would has the checks make them from now on.
std::string CLspServer::SemanticTokens(const Json& params, bool range) {
  OpenDocument& open = DocumentOf(params);
  const std::string uri = StringMember(Member(params, "textDocument"), "uri");
  Range wanted;
  if (range) {
    const Json& r = Member(params, "range");
    wanted = Range{PositionMember(r, "start"), PositionMember(r, "end")};
  }
  const uint64_t generation = open.table && open.table->ok ? open.table->generation : 0;
  std::shared_ptr<const Analysis> latest = m_scheduler->Latest(uri);
  if (!latest || latest->revision != open.document->Revision() || !latest->hasTokens ||
      latest->tokensGeneration != generation) {
    auto analysis = std::make_shared<Analysis>();
    m_outline.Tokens(open.document->Text(), &open.document->LineStarts(), open.table.get(), m_encoding, analysis.get());
    latest = analysis;
    if (!m_tokensWanted) {
      m_tokensWanted = true;
      Schedule(uri, open, true);
    }
  }
  return range ? TokensJson(latest->tokens, wanted) : TokensJson(latest->tokens);
}

Json CLspServer::CodeAction(const Json& params) {
  OpenDocument& open = DocumentOf(params);
  const std::string uri = StringMember(Member(params, "textDocument"), "uri");
  const Json& context = Member(params, "context");
  const Json& diagnostics = Member(context, "diagnostics");
  if (!diagnostics.is_array()) throw BadParams{"\"diagnostics\" must be an array"};
  // The fix of the whole document where the client asks for that kind.
  bool all = false;
  if (context.contains("only") && context["only"].is_array()) {
    for (const Json& kind : context["only"]) {
      all = all || (kind.is_string() && (kind == "source" || kind == "source.fixAll"));
    }
  }
  Json actions = open.table
                     ? FixActions(*open.document, uri, diagnostics, m_encoding, *open.table, m_settings.fastPath, all)
                     : Json::array();
  for (Json& action : IgnoreActions(*open.document, uri, diagnostics, m_encoding)) actions.push_back(std::move(action));
  return actions;
}

}  // namespace kqslsp
