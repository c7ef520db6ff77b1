// Latency and memory of the language server (lsp/) on a 1 MB script,
// driven in-process through its message dispatch with the checking thread
// of a real session:
//
//   - open: the didChange that fills an empty document with the 1 MB
//     script, to its diagnostics (a new document each round, nothing kept);
//   - edit: a one-character edit inside one statement of the 1 MB script,
//     after a pause, to its diagnostics (only the changed function is
//     checked again);
//   - completion and hover requests in the 1 MB script, to their answers;
//   - memory: the resident set the open document, its checks and the table
//     add to the process, beside the document's size;
//   - semantic tokens, for a client that announces them: a full request
//     answered from the last check, one right after an edit (before its
//     check: a scan of its own), a range request, and the memory at rest.
//
// Each latency is the median of its rounds, with the default debounce of
// 10 ms and with none (the check alone). Run from the repository root:
//
//   cmake --preset release && cmake --build --preset release --target lsp_bench
//   build/release/bench/lsp_bench [ROUNDS]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "lsp/Scheduler.h"
#include "lsp/Server.h"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// A script of about bytes bytes: functions of twelve statements, every
// fifth function with one refused statement.
std::string Script(size_t bytes) {
  static const char* const kStatements[] = {
      "  SetValue(order.total, ?order.price*order.qty)\n",
      "  SetValue(order.discount, ?IIf(order.total > 1000, ?order.total*0.05, 0))\n",
      "  Compute(order.net, ?order.total-order.discount)\n",
      "  SetValue(order.rounded, ?round(order.net))\n",
      "  SetValue(@global.orders, ?@global.orders+1)\n",
      "  SetValue(customer.tag, ?Concat(\"VIP-\", customer.id))\n",
      "  #{ -> order.total >= 1000 && IsEmpty(customer.vip) : SetValue(customer.level, \"gold\");\n"
      "     -> : SetValue(customer.level, \"normal\"); }\n",
      "  SetValue(customer.name, ?Trim(customer.name))\n",
      "  SetValue(customer.short, ?Left(customer.name, 4))\n",
      "  /* a comment */ SetValue(order.year, ?Year(order.date))\n",
      "  SetValue(order.due, ?DateAdd(DAY, 30, order.date))\n",
      "  SetValue(order.code, ?Mid(order.id, 2, 3))\n",
  };
  std::string out;
  for (int f = 0; out.size() < bytes; ++f) {
    out += "BEGIN: 函数" + std::to_string(f) + "\n${\n";
    for (const char* s : kStatements) out += s;
    if (f % 5 == 0) out += "  SetValue(order.rounded, ?round(-2))\n";
    out += "}\n";
  }
  return out;
}

long RssKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + strlen(field));
  }
  return -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A client in the same process: it sends messages through the dispatch and
// waits for the diagnostics of a given version.
class CClient {
 public:
  explicit CClient(int debounceMs, bool tokens = false) {
    kqslsp::CLspServer::Settings settings;
    settings.debounceMs = debounceMs;
    m_server = std::make_unique<kqslsp::CLspServer>([this](const std::string& body) { Received(body); }, settings);
    const Json capabilities = tokens ? Json{{"textDocument", {{"semanticTokens", Json::object()}}}} : Json::object();
    Send({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {{"capabilities", capabilities}}}});
  }

  void Send(const Json& message) { m_server->Handle(message.dump()); }
  void Send(const std::string& body) { m_server->Handle(body); }

  // Only the diagnostics' uri, version and count are read, from the text:
  // reading the whole answer would be the client's time, not the server's.
  // Keys come in order, so "uri" and "version" stand last.
  void Received(const std::string& body) {
    if (body.compare(0, 10, "{\"id\":3000") == 0)
      m_tokens = static_cast<size_t>(std::count(body.begin(), body.end(), ',') + 1) / 5;
    if (body.find("\"textDocument/publishDiagnostics\"") == std::string::npos) return;
    const size_t u = body.rfind("\"uri\":\"");
    const size_t v = body.rfind("\"version\":");
    if (u == std::string::npos || v == std::string::npos) return;
    const std::string uri = body.substr(u + 7, body.find('"', u + 7) - (u + 7));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_published[uri] = std::atoll(body.c_str() + v + 10);
    m_count = static_cast<size_t>(std::count(body.begin(), body.end(), '{')) / 4;  // four objects a diagnostic
    m_wake.notify_all();
  }

  // Sends message and waits for the diagnostics of uri's version.
  Clock::duration Until(const Json& message, const std::string& uri, int64_t version) {
    const std::string body = message.dump();  // the client's part: not timed
    const Clock::time_point start = Clock::now();
    Send(body);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [&] { return m_published.count(uri) && m_published[uri] == version; });
    return Clock::now() - start;
  }

  size_t LastCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
  }
  size_t Tokens() const { return m_tokens; }

 private:
  std::unique_ptr<kqslsp::CLspServer> m_server;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::map<std::string, int64_t> m_published;
  size_t m_count = 0;
  size_t m_tokens = 0;  // in the answer to request 3000
};

Json Open(const std::string& uri, const std::string& text) {
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params", {{"textDocument", {{"uri", uri}, {"languageId", "kqs"}, {"version", 1}, {"text", text}}}}}};
}

Json Change(const std::string& uri, int64_t version, Json change) {
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/didChange"},
          {"params", {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", {change}}}}};
}

Json Position(int line, int character) { return {{"line", line}, {"character", character}}; }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 21;
  setenv("KQSCHECK_TABLE", KQS_EXAMPLE_TABLE, 1);
  const std::string script = Script(1 << 20);
  // The statement "  SetValue(order.code, ?Mid(order.id, 2, 3))" of the
  // middle function: its "2" becomes "7" and back.
  const size_t middle = script.find("?Mid(order.id, 2", script.size() / 2);
  const int editLine = static_cast<int>(std::count(script.begin(), script.begin() + middle, '\n'));
  const int editColumn = static_cast<int>(middle - script.rfind('\n', middle) - 1 + 15);  // UTF-16 = bytes: ASCII line
  printf("script: %zu bytes, %d lines\n\n", script.size(),
         static_cast<int>(std::count(script.begin(), script.end(), '\n')));
  printf("| measure | debounce 10 ms (default) | debounce 0 |\n|---|---|---|\n");

  double memoryDelta = 0, memoryPeak = 0, memoryBusy = 0;
  std::vector<std::vector<double>> figures(4);
  size_t diagnostics = 0;
  for (int debounce : {10, 0}) {
    malloc_trim(0);
    const long before = RssKiB("VmRSS:");
    const long peakBefore = RssKiB("VmHWM:");
    CClient client(debounce);
    std::vector<double> open, edit, completion, hover;
    const std::string uri = "file:///bench/edit" + std::to_string(debounce) + ".kqs";
    client.Until(Open(uri, script), uri, 1);
    diagnostics = client.LastCount();
    malloc_trim(0);
    const double busy = static_cast<double>(RssKiB("VmRSS:") - before) / 1024.0;
    if (debounce == 10) {
      // At rest (the checker gives back its text buffer after a second
      // without checks), and with what the allocator holds freed given
      // back: the figure is what the server keeps, not what malloc caches.
      std::this_thread::sleep_for(kqslsp::CCheckScheduler::kRest + std::chrono::milliseconds(200));
      malloc_trim(0);
      memoryBusy = busy;
      memoryDelta = static_cast<double>(RssKiB("VmRSS:") - before) / 1024.0;
      memoryPeak = static_cast<double>(RssKiB("VmHWM:") - peakBefore) / 1024.0;
    }
    for (int r = 0; r < rounds; ++r) {
      // A keystroke after a pause, not within a burst.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      const Json range = {{"start", Position(editLine, editColumn)}, {"end", Position(editLine, editColumn + 1)}};
      edit.push_back(Ms(client.Until(Change(uri, 2 + r, {{"range", range}, {"text", r % 2 ? "2" : "7"}}), uri, 2 + r)));
    }
    for (int r = 0; r < rounds; ++r) {
      const Json params = {{"textDocument", {{"uri", uri}}}, {"position", Position(editLine, 20)}};
      const std::string complete =
          Json{{"jsonrpc", "2.0"}, {"id", 1000 + r}, {"method", "textDocument/completion"}, {"params", params}}.dump();
      const std::string hovering =
          Json{{"jsonrpc", "2.0"}, {"id", 2000 + r}, {"method", "textDocument/hover"}, {"params", params}}.dump();
      Clock::time_point start = Clock::now();
      client.Send(complete);
      completion.push_back(Ms(Clock::now() - start));
      start = Clock::now();
      client.Send(hovering);
      hover.push_back(Ms(Clock::now() - start));
    }
    for (int r = 0; r < rounds; ++r) {
      const std::string fill = "file:///bench/fill" + std::to_string(debounce) + "-" + std::to_string(r) + ".kqs";
      client.Until(Open(fill, ""), fill, 1);
      open.push_back(Ms(client.Until(Change(fill, 2, {{"text", script}}), fill, 2)));
      client.Send(
          {{"jsonrpc", "2.0"}, {"method", "textDocument/didClose"}, {"params", {{"textDocument", {{"uri", fill}}}}}});
    }
    figures[0].push_back(Median(open));
    figures[1].push_back(Median(edit));
    figures[2].push_back(Median(completion));
    figures[3].push_back(Median(hover));
  }
  const char* const names[] = {"1 MB didChange to its diagnostics (ms)", "one-character edit re-checked (ms)",
                               "completion answered (ms)", "hover answered (ms)"};
  for (int i = 0; i < 4; ++i) printf("| %s | %.2f | %.2f |\n", names[i], figures[i][0], figures[i][1]);
  printf("\ndiagnostics in the 1 MB script: %zu\n", diagnostics);

  // Semantic tokens, for a client that announces them from the start.
  std::vector<double> full, fresh, ranged, checked;
  size_t tokens = 0;
  {
    CClient client(10, true);
    const std::string uri = "file:///bench/tokens.kqs";
    client.Until(Open(uri, script), uri, 1);
    auto request = [&](int id, const char* method, Json params) {
      const std::string body = Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump();
      const Clock::time_point start = Clock::now();
      client.Send(body);
      return Ms(Clock::now() - start);
    };
    const Json document = {{"textDocument", {{"uri", uri}}}};
    int version = 1;
    auto edit = [&] {
      const Json range = {{"start", Position(editLine, editColumn)}, {"end", Position(editLine, editColumn + 1)}};
      ++version;
      return Change(uri, version, {{"range", range}, {"text", version % 2 ? "2" : "7"}});
    };
    for (int r = 0; r < rounds; ++r) {
      full.push_back(request(3000, "textDocument/semanticTokens/full", document));
      tokens = client.Tokens();
      Json params = document;
      params["range"] = {{"start", Position(editLine - 50, 0)}, {"end", Position(editLine + 50, 0)}};
      ranged.push_back(request(4000 + r, "textDocument/semanticTokens/range", params));
      // An edit, and the tokens asked for before its check has run.
      client.Send(edit());  // no figure: its check runs while the tokens are asked for
      fresh.push_back(request(5000 + r, "textDocument/semanticTokens/full", document));
      client.Until(Json{{"jsonrpc", "2.0"}, {"method", "$/nothing"}}, uri, version);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      const Json change = edit();
      checked.push_back(Ms(client.Until(change, uri, version)));
    }
  }
  printf(
      "semantic tokens of the 1 MB script: %zu (%.1f MiB kept with its last check); a full request answered from "
      "the last check in %.2f ms, right after an edit (before its check) in %.2f ms, a range of 100 lines in %.2f "
      "ms; a one-character edit re-checked with the tokens in %.2f ms\n",
      tokens, static_cast<double>(tokens * 5 * sizeof(uint32_t)) / (1 << 20), Median(full), Median(fresh),
      Median(ranged), Median(checked));
  printf(
      "memory: the open 1 MB document, its checks and the table add %.1f MiB resident at rest, %.1f MiB "
      "right after a check (peak %.1f MiB); 4 x the document is %.1f MiB\n",
      memoryDelta, memoryBusy, memoryPeak, 4.0 * static_cast<double>(script.size()) / (1 << 20));
  return 0;
}
