// The base protocol of the language server: messages framed by a header
// block ("Content-Length: N", optionally "Content-Type: ...", then an empty
// line) and N bytes of JSON. The reader takes bytes as they come and hands
// on whole bodies, or a fault for a header block it cannot use; after a
// fault it looks for the next "Content-Length:" wherever it starts and
// goes on from there, so a client's mistake costs one message, never the
// session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kqslsp {

class CFrameReader {
 public:
  // Longest header block taken; a client sends two short lines.
  static constexpr size_t kMaxHeader = 8 * 1024;
  // Largest body taken: a message of a larger document is refused (its
  // bytes are passed over, unkept, to the next header).
  static constexpr size_t kMaxBody = 256u << 20;

  enum Event { kNone, kBody, kFault };

  // Appends bytes to what is buffered.
  void Feed(std::string_view bytes) { m_buffer.append(bytes); }

  // The next event from what was fed: kBody (the body in *out), kFault (the
  // fault in words in *out) or kNone when more bytes are needed.
  Event Next(std::string* out);

  // Bytes fed but not yet handed on (a partial message).
  size_t Pending() const { return m_buffer.size() - m_start; }

 private:
  // Reading a header block, a body, or passing over bytes to the next
  // "Content-Length:" after a fault.
  enum class State { kHeader, kBody, kResync };

  Event ParseHeader(std::string* out);
  Event Fault(std::string what, std::string* out);
  bool Resync();
  size_t FindLineEnd(size_t from, size_t limit);
  void Compact();

  std::string m_buffer;
  size_t m_start = 0;  // where unread bytes begin
  State m_state = State::kHeader;
  size_t m_bodyLength = 0;  // of the body being read
  // The header block being read, from m_start: where its current line
  // starts and how far it was searched for the line's end.
  size_t m_lineStart = 0;
  size_t m_scanned = 0;
  // A stretch of the buffer known to hold no LF.
  size_t m_noLineEndFrom = 0;
  size_t m_noLineEndTo = 0;
};

// A body framed for the client.
std::string Frame(std::string_view body);

}  // namespace kqslsp
