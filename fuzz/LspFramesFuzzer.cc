// Fuzz target: the language server's input stream made of frames, good and
// bad, fed in pieces split and joined at random, then a request that must
// be answered.
//
// The input is a seed of four bytes for the pieces, then records of a kind
// byte, a byte k and a payload of two length bytes and that many bytes. A
// record is one frame of its payload: framed as it should be, its length
// k bytes short or long, its length not a number, past 32 bits or over the
// limit, bare-LF headers, no length at all, or the payload as raw bytes.
// No payload holds a run of more than two digits, so no length found in one
// after a fault claims more than 99 bytes: after the last record, 256 line
// breaks finish what any frame may still claim.
//
// What must hold for every input:
//   - the server does not crash and sends only JSON-RPC 2.0 objects;
//   - unless a frame told it to exit, it answers the request after the line
//     breaks;
//   - the frames of the stream are the same whole and in the pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/Framing.h"
#include "lsp/Server.h"
#include "fuzz/FuzzCheck.h"

namespace {

using kqslsp::CFrameReader;
using kqslsp::CLspServer;
using kqslsp::Frame;

const char kInitialize[] = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{}}})";
const char kOpen[] =
    R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///w/probe.kqs",)"
    R"("languageId":"kqs","version":1,"text":"BEGIN: f\n${\n  round(-2)\n}\n"}}})";
const char kProbe[] =
    R"({"jsonrpc":"2.0","id":"probe","method":"textDocument/documentSymbol","params":{"textDocument":)"
    R"({"uri":"file:///w/probe.kqs"}}})";

// Reads the records of the input.
class CRecords {
 public:
  CRecords(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool AtEnd() const { return m_pos >= m_size; }
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  std::string Take(size_t n) {
    n = std::min(n, m_size - m_pos);
    std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return s;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// The payload with every digit after two in a row made an 'x'.
std::string FewDigits(std::string s) {
  int run = 0;
  for (char& c : s) {
    const bool digit = c >= '0' && c <= '9';
    run = digit ? run + 1 : 0;
    if (run > 2) c = 'x';
  }
  return s;
}

std::string Header(const std::string& length) { return "Content-Length: " + length + "\r\n\r\n"; }

// The stream of the input's records, then the line breaks and the probe.
std::string Stream(CRecords& records) {
  std::string stream;
  for (int count = 0; !records.AtEnd() && count < 64; ++count) {
    const int kind = records.Byte() % 9;
    const size_t k = records.Byte() % 65;
    size_t length = records.Byte();
    length |= static_cast<size_t>(records.Byte()) << 8;
    const std::string payload = FewDigits(records.Take(length));
    const size_t n = payload.size();
    switch (kind) {
      case 0:
        stream += Frame(payload);
        break;
      case 1:
        stream += Header(std::to_string(n > k ? n - k : 0)) + payload;
        break;
      case 2:
        stream += Header(std::to_string(n + k)) + payload;
        break;
      case 3:
        stream += Header("abc") + payload;
        break;
      case 4:
        stream += Header("4294967396") + payload;
        break;
      case 5:
        stream += Header(std::to_string(CFrameReader::kMaxBody + 1)) + payload;
        break;
      case 6:
        stream += "Content-Length: " + std::to_string(n) + "\n\n" + payload;
        break;
      case 7:
        stream += "Content-Type: x\r\n\r\n" + payload;
        break;
      default:
        stream += payload;
        break;
    }
  }
  stream.append(256, '\n');
  stream += Frame(kProbe);
  return stream;
}

// What the framing makes of the stream fed in the given pieces: each body,
// and "!" for each fault.
std::vector<std::string> Frames(std::string_view stream, const std::vector<size_t>& pieces) {
  std::vector<std::string> out;
  CFrameReader reader;
  std::string body;
  size_t fed = 0;
  for (size_t piece : pieces) {
    reader.Feed(stream.substr(fed, piece));
    fed += piece;
    for (CFrameReader::Event e; (e = reader.Next(&body)) != CFrameReader::kNone;) {
      out.push_back(e == CFrameReader::kBody ? body : "!");
    }
  }
  return out;
}

CString Shown(std::string_view input) { return CString::FromUtf8(std::string(input)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KQSCHECK_TABLE", KQS_EXAMPLE_TABLE, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CRecords records(data, size);
  uint32_t seed = 0;
  for (int i = 0; i < 4; ++i) seed = seed << 8 | records.Byte();
  const std::string stream = Stream(records);

  // Pieces of 1 to 4096 bytes, most of them short: a frame split, or
  // several joined in one.
  std::minstd_rand random(seed);
  std::vector<size_t> pieces;
  for (size_t fed = 0; fed < stream.size();) {
    const size_t piece = std::min<size_t>(stream.size() - fed, (size_t{1} << (random() % 13)) + random() % 7);
    pieces.push_back(piece);
    fed += piece;
  }

  std::vector<std::string> sent;
  CLspServer::Settings settings;
  settings.threaded = false;
  settings.debounceMs = 0;
  CLspServer server([&](const std::string& body) { sent.push_back(body); }, settings);
  server.Handle(kInitialize);
  server.Handle(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
  server.Handle(kOpen);
  CFrameReader reader;
  size_t fed = 0;
  for (size_t piece : pieces) {
    if (server.Exited()) break;
    reader.Feed(std::string_view(stream).substr(fed, piece));
    fed += piece;
    server.HandleFrames(reader);
  }

  bool answered = false;
  for (const std::string& body : sent) {
    const nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
    FUZZ_CHECK(message.is_object(), Shown(stream));
    FUZZ_CHECK(message.value("jsonrpc", "") == "2.0", Shown(stream));
    if (message.contains("id") && message["id"] == "probe") answered = true;
  }
  FUZZ_CHECK(answered || server.Exited(), Shown(stream));
  FUZZ_CHECK(Frames(stream, pieces) == Frames(stream, {stream.size()}), Shown(stream));
  return 0;
}
