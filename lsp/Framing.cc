#include "lsp/Framing.h"

#include <algorithm>
#include <cctype>

namespace kqslsp {

namespace {

// The header a frame starts with, and where the reader takes up again
// after a fault.
constexpr std::string_view kLengthHeader = "content-length:";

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

// A decimal length of at most 18 digits, nothing else: it fits 64 bits
// whatever the width of size_t, and is compared with the limit as it is.
bool ParseLength(std::string_view s, uint64_t* value) {
  if (s.empty() || s.size() > 18) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

// Drops the bytes handed on once they make up most of the buffer, so that
// the buffer never holds more than the message being read and what follows.
void CFrameReader::Compact() {
  if (m_start == m_buffer.size()) {
    // The room a large message took is given back once it is read.
    if (m_buffer.capacity() > 1024 * 1024) {
      std::string().swap(m_buffer);
    } else {
      m_buffer.clear();
    }
    m_start = m_noLineEndFrom = m_noLineEndTo = 0;
  } else if (m_start > 64 * 1024 && m_start > m_buffer.size() / 2) {
    m_buffer.erase(0, m_start);
    m_noLineEndFrom = m_noLineEndFrom > m_start ? m_noLineEndFrom - m_start : 0;
    m_noLineEndTo = m_noLineEndTo > m_start ? m_noLineEndTo - m_start : 0;
    m_start = 0;
  }
}

CFrameReader::Event CFrameReader::Next(std::string* out) {
  for (;;) {
    Compact();
    if (m_state == State::kResync && !Resync()) return kNone;
    if (m_state == State::kBody) {
      if (m_buffer.size() - m_start < m_bodyLength) return kNone;
      out->assign(m_buffer, m_start, m_bodyLength);
      m_start += m_bodyLength;
      m_state = State::kHeader;
      Compact();
      return kBody;
    }
    const Event event = ParseHeader(out);
    if (event != kNone || m_state == State::kHeader) return event;
  }
}

// A fault in the frame that starts at m_start: its bytes are passed over up
// to the next "Content-Length:" after its first byte, where a frame may
// start (a body cut short or run long, garbage before a header).
CFrameReader::Event CFrameReader::Fault(std::string what, std::string* out) {
  ++m_start;
  m_state = State::kResync;
  m_lineStart = m_scanned = 0;
  *out = std::move(what);
  return kFault;
}

// Passes over bytes up to the next "Content-Length:" (in any case); true
// when one starts at m_start. Without one, only the bytes that may begin
// it are kept, so the search costs the bytes' length however they come.
bool CFrameReader::Resync() {
  const std::string_view rest(m_buffer.data() + m_start, m_buffer.size() - m_start);
  for (size_t i = 0; i < rest.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(rest[i])) != kLengthHeader[0]) continue;
    const std::string_view candidate = rest.substr(i, kLengthHeader.size());
    if (!EqualsNoCase(candidate, kLengthHeader.substr(0, candidate.size()))) continue;
    m_start += i;
    if (candidate.size() < kLengthHeader.size()) return false;  // its end still to come
    m_state = State::kHeader;
    return true;
  }
  m_start = m_buffer.size();
  Compact();
  return false;
}

// The first LF in [from, limit), or npos. The stretch known to hold none is
// kept, so that the headers a resync tries one after another in a long line
// do not search it again each.
size_t CFrameReader::FindLineEnd(size_t from, size_t limit) {
  const bool known = from >= m_noLineEndFrom && from <= m_noLineEndTo;
  const size_t searchFrom = known ? std::max(from, m_noLineEndTo) : from;
  if (searchFrom >= limit) return std::string::npos;
  const size_t lf = std::string_view(m_buffer.data(), limit).find('\n', searchFrom);
  if (!known) m_noLineEndFrom = from;
  m_noLineEndTo = lf == std::string::npos ? limit : lf;
  return lf;
}

// Reads one header block if it is all there. A block without a usable
// Content-Length is a fault, and so is one too long to be a header. Lines
// end at LF, a CR before it dropped; the block ends at an empty line.
CFrameReader::Event CFrameReader::ParseHeader(std::string* out) {
  // Blank lines between messages are passed over.
  if (m_scanned == 0) {
    while (m_start < m_buffer.size() && (m_buffer[m_start] == '\r' || m_buffer[m_start] == '\n')) ++m_start;
  }
  // The end of the block is looked for within the longest block taken
  // only, so that where a fault is found depends on the bytes alone, not on
  // how they arrived. Bytes searched before are not searched again, so a
  // header that comes a byte at a time costs its length, not its square.
  const size_t limit = std::min(m_buffer.size(), m_start + kMaxHeader + 4);
  size_t blockEnd = std::string::npos;
  while (blockEnd == std::string::npos) {
    const size_t lf = FindLineEnd(m_start + m_scanned, limit);
    if (lf == std::string::npos) {
      m_scanned = limit - m_start;
      if (m_buffer.size() - m_start < kMaxHeader + 4) return kNone;
      return Fault("header block longer than 8192 bytes", out);
    }
    const size_t lineLength = lf - (m_start + m_lineStart);
    if (lineLength == 0 || (lineLength == 1 && m_buffer[lf - 1] == '\r')) blockEnd = m_start + m_lineStart;
    m_lineStart = m_scanned = lf + 1 - m_start;
  }
  const std::string_view block(m_buffer.data() + m_start, blockEnd - m_start);
  const size_t bodyStart = m_start + m_lineStart;
  m_lineStart = m_scanned = 0;
  bool haveLength = false;
  uint64_t length = 0;
  std::string fault;
  size_t lineStart = 0;
  while (lineStart < block.size()) {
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
  if (!fault.empty() && !haveLength) return Fault(fault, out);
  if (length > kMaxBody) {
    return Fault(
        "message of " + std::to_string(length) + " bytes is larger than the limit of " + std::to_string(kMaxBody), out);
  }
  m_start = bodyStart;
  m_state = State::kBody;
  m_bodyLength = static_cast<size_t>(length);
  return kNone;
}

std::string Frame(std::string_view body) {
  std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  framed.append(body);
  return framed;
}

}  // namespace kqslsp
