// The base protocol of the language server: messages framed by a header
// block ("Content-Length: N", optionally "Content-Type: ...", then an empty
// line) and N bytes of JSON. The reader takes bytes as they come and hands
// on whole bodies, or a fault for a header block it cannot use; after a
// fault it goes on with the next header block, so a client's mistake costs
// one message, never the session.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kqslsp {

class CFrameReader {
 public:
  // Longest header block taken; a client sends two short lines.
  static constexpr size_t kMaxHeader = 8 * 1024;
  // Largest body taken: a message of a larger document is refused (its
  // bytes are passed over unread).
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
  Event ParseHeader(std::string* out);
  void Compact();

  std::string m_buffer;
  size_t m_start = 0;       // where unread bytes begin
  bool m_inBody = false;    // the header block is read, the body not yet
  size_t m_bodyLength = 0;  // of the body being read
  size_t m_skip = 0;        // bytes of a refused body still to pass over
  size_t m_searched = 0;    // bytes after m_start searched for the header's end
};

// A body framed for the client.
std::string Frame(std::string_view body);

}  // namespace kqslsp
