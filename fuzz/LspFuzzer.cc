// Fuzz target: arbitrary bytes as the input stream of the language server,
// after an "initialize" of its own: the framing reads them, the dispatch
// handles every body, and the checks run between messages, on the example
// function table.
//
// What must hold for every input:
//   - the input framed in one piece or byte by byte gives the same bodies
//     and faults (the framing keeps no state that depends on how the bytes
//     arrive);
//   - every message the server sends is a JSON-RPC 2.0 object: a response
//     with an id and a result or an error, or a notification or request
//     with a method;
//   - semantic tokens come five numbers a token, none empty, each after the
//     one before on its line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "lsp/Framing.h"
#include "lsp/Server.h"

namespace {

using kqslsp::CFrameReader;
using kqslsp::CLspServer;

const char kInitialize[] = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{"general":)"
                           R"({"positionEncodings":["utf-8"]}}}})";

// What the framing makes of input fed in pieces of step bytes: each body,
// and "!" for each fault.
std::vector<std::string> Frames(std::string_view input, size_t step) {
  std::vector<std::string> out;
  CFrameReader reader;
  std::string body;
  for (size_t fed = 0; fed < input.size(); fed += step) {
    reader.Feed(input.substr(fed, step));
    for (CFrameReader::Event e; (e = reader.Next(&body)) != CFrameReader::kNone;) {
      out.push_back(e == CFrameReader::kBody ? body : "!");
    }
  }
  return out;
}

// Runs one session on input, fed in pieces of step bytes (0: whole).
std::vector<std::string> Session(std::string_view input, size_t step) {
  std::vector<std::string> sent;
  CLspServer::Settings settings;
  settings.threaded = false;
  settings.debounceMs = 0;
  CLspServer server([&](const std::string& body) { sent.push_back(body); }, settings);
  server.Handle(kInitialize);
  CFrameReader reader;
  size_t fed = 0;
  while (fed < input.size() && !server.Exited()) {
    const size_t n = step == 0 ? input.size() : std::min(step, input.size() - fed);
    reader.Feed(input.substr(fed, n));
    fed += n;
    server.HandleFrames(reader);
  }
  return sent;
}

// The input for a failure's report (made only then: it costs a pass).
CString Shown(std::string_view input) { return CString::FromUtf8(std::string(input)); }

void CheckMessage(const std::string& body, std::string_view input) {
  const nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
  FUZZ_CHECK(message.is_object(), Shown(input));
  FUZZ_CHECK(message.value("jsonrpc", "") == "2.0", Shown(input));
  if (message.contains("method")) {
    FUZZ_CHECK(message["method"].is_string(), Shown(input));
  } else {
    FUZZ_CHECK(message.contains("id"), Shown(input));
    FUZZ_CHECK(message.contains("result") != message.contains("error"), Shown(input));
  }
  const nlohmann::json* result = message.contains("result") ? &message["result"] : nullptr;
  if (result && result->is_object() && result->contains("data")) {
    const nlohmann::json& tokens = (*result)["data"];
    FUZZ_CHECK(tokens.is_array() && tokens.size() % 5 == 0, Shown(input));
    uint64_t lastLength = 0;
    for (size_t k = 0; k + 5 <= tokens.size(); k += 5) {
      const uint64_t line = tokens[k].get<uint64_t>(), start = tokens[k + 1].get<uint64_t>();
      FUZZ_CHECK(tokens[k + 2].get<uint64_t>() > 0, Shown(input));
      FUZZ_CHECK(line > 0 || k == 0 || start >= lastLength, Shown(input));
      lastLength = tokens[k + 2].get<uint64_t>();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The table of every document, wherever it claims to be.
  setenv("KQSCHECK_TABLE", KQS_EXAMPLE_TABLE, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> whole = Session(input, 0);
  for (const std::string& body : whole) CheckMessage(body, input);
  FUZZ_CHECK(Frames(input, 1) == Frames(input, input.size() + 1), CString::FromUtf8(std::string(input)));
  return 0;
}
