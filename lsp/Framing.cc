#include "lsp/Framing.h"

#include <algorithm>
#include <cctype>

namespace kqslsp {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A decimal length of at most 18 digits, nothing else.
bool ParseLength(std::string_view s, size_t* value) {
  if (s.empty() || s.size() > 18) return false;
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  *value = static_cast<size_t>(v);
  return true;
}

}  // namespace

// Drops the bytes handed on once they make up most of the buffer, so that
// the buffer never holds more than the message being read and what follows.
void CFrameReader::Compact() {
  if (m_start == m_buffer.size()) {
    m_buffer.clear();
    m_start = 0;
  } else if (m_start > 64 * 1024 && m_start > m_buffer.size() / 2) {
    m_buffer.erase(0, m_start);
    m_start = 0;
  }
}

CFrameReader::Event CFrameReader::Next(std::string* out) {
  for (;;) {
    if (m_skip > 0) {
      const size_t n = std::min(m_skip, m_buffer.size() - m_start);
      m_start += n;
      m_skip -= n;
      Compact();
      if (m_skip > 0) return kNone;
    }
    if (m_inBody) {
      if (m_buffer.size() - m_start < m_bodyLength) return kNone;
      out->assign(m_buffer, m_start, m_bodyLength);
      m_start += m_bodyLength;
      m_inBody = false;
      Compact();
      return kBody;
    }
    const Event event = ParseHeader(out);
    if (event != kNone || !m_inBody) return event;
  }
}

// Reads one header block if it is all there. A block without a usable
// Content-Length is a fault, and so is one too long to be a header.
CFrameReader::Event CFrameReader::ParseHeader(std::string* out) {
  // Blank lines between messages are passed over.
  while (m_start < m_buffer.size() && (m_buffer[m_start] == '\r' || m_buffer[m_start] == '\n')) ++m_start;
  // The end of the block is looked for within the longest block taken
  // only, so that where a fault is found depends on the bytes alone, not on
  // how they arrived.
  // The bytes searched before are not searched again (less the three that
  // may start the terminator), so a header that comes a byte at a time
  // costs its length, not its square.
  const size_t limit = std::min(m_buffer.size(), m_start + kMaxHeader + 4);
  const size_t from = m_start + (m_searched > 3 ? m_searched - 3 : 0);
  const size_t end = std::string_view(m_buffer.data(), limit).find("\r\n\r\n", from);
  if (end == std::string::npos) {
    m_searched = limit - m_start;
    if (m_buffer.size() - m_start < kMaxHeader + 4) {
      Compact();
      return kNone;
    }
    m_searched = 0;
    // No header is this long: pass over it up to its last line break (a
    // header block may start after it).
    const std::string_view head(m_buffer.data() + m_start, kMaxHeader);
    const size_t lf = head.rfind('\n');
    m_start += lf == std::string_view::npos ? kMaxHeader : lf + 1;
    Compact();
    *out = "header block longer than 8192 bytes";
    return kFault;
  }
  m_searched = 0;
  const std::string_view block(m_buffer.data() + m_start, end - m_start);
  m_start = end + 4;
  bool haveLength = false;
  size_t length = 0;
  std::string fault;
  // Lines end at LF (a CR before it is dropped): a line of noise left by
  // a fault before stays a line of its own.
  size_t lineStart = 0;
  while (lineStart <= block.size()) {
    size_t lineEnd = block.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = block.size();
    std::string_view line = block.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      fault = "header line without a colon";
      continue;
    }
    const std::string_view name = Trimmed(line.substr(0, colon));
    const std::string_view value = Trimmed(line.substr(colon + 1));
    if (EqualsNoCase(name, "Content-Length")) {
      if (!ParseLength(value, &length)) {
        fault = "Content-Length is not a whole number";
      } else {
        haveLength = true;
      }
    }
  }
  if (!haveLength && fault.empty()) fault = "header block without Content-Length";
  if (!fault.empty() && !haveLength) {
    Compact();
    *out = fault;
    return kFault;
  }
  if (length > kMaxBody) {
    m_skip = length;
    *out = "message of " + std::to_string(length) + " bytes is larger than the limit of " + std::to_string(kMaxBody);
    return kFault;
  }
  m_inBody = true;
  m_bodyLength = length;
  return kNone;
}

std::string Frame(std::string_view body) {
  std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  framed.append(body);
  return framed;
}

}  // namespace kqslsp
