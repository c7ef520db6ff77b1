#include "cli/lsp/Framing.h"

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
  const size_t end = m_buffer.find("\r\n\r\n", m_start);
  if (end == std::string::npos) {
    if (m_buffer.size() - m_start <= kMaxHeader) {
      Compact();
      return kNone;
    }
    // No header is this long: pass over what came, up to its last line break
    // (a header block may still start after it).
    const size_t lf = m_buffer.rfind('\n');
    m_start = lf == std::string::npos || lf < m_start ? m_buffer.size() : lf + 1;
    Compact();
    *out = "header block longer than 8192 bytes";
    return kFault;
  }
  const std::string_view block(m_buffer.data() + m_start, end - m_start);
  m_start = end + 4;
  bool haveLength = false;
  size_t length = 0;
  std::string fault;
  size_t lineStart = 0;
  while (lineStart <= block.size()) {
    size_t lineEnd = block.find("\r\n", lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = block.size();
    const std::string_view line = block.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 2;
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
