#include "lsp/Document.h"

#include <algorithm>
#include <cstring>

namespace kqslsp {

namespace {

// The length of the UTF-8 sequence that starts with byte b (1 for a byte
// that cannot start one: the text was valid JSON, so it is valid UTF-8).
size_t SequenceLength(unsigned char b) {
  if (b < 0xC0) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  return 4;
}

uint32_t UnitsOf(size_t sequence, PositionEncoding encoding) {
  switch (encoding) {
    case PositionEncoding::kUtf8:
      return static_cast<uint32_t>(sequence);
    case PositionEncoding::kUtf16:
      return sequence == 4 ? 2 : 1;
    case PositionEncoding::kUtf32:
      return 1;
  }
  return 1;
}

}  // namespace

const char* PositionEncodingName(PositionEncoding encoding) {
  switch (encoding) {
    case PositionEncoding::kUtf8:
      return "utf-8";
    case PositionEncoding::kUtf32:
      return "utf-32";
    case PositionEncoding::kUtf16:
      break;
  }
  return "utf-16";
}

bool ParsePositionEncoding(std::string_view name, PositionEncoding* encoding) {
  if (name == "utf-16") return *encoding = PositionEncoding::kUtf16, true;
  if (name == "utf-8") return *encoding = PositionEncoding::kUtf8, true;
  if (name == "utf-32") return *encoding = PositionEncoding::kUtf32, true;
  return false;
}

uint32_t CountUnits(std::string_view line, size_t to, PositionEncoding encoding) {
  to = std::min(to, line.size());
  if (encoding == PositionEncoding::kUtf8) return static_cast<uint32_t>(to);
  uint32_t units = 0;
  for (size_t i = 0; i < to;) {
    const size_t n = SequenceLength(static_cast<unsigned char>(line[i]));
    units += UnitsOf(n, encoding);
    i += n;
  }
  return units;
}

// A surrogate pair is one character of four bytes; every other unit one
// character, of as many bytes as UTF-8 takes for it.
uint32_t CountUnits(std::u16string_view text, PositionEncoding encoding) {
  if (encoding == PositionEncoding::kUtf16) return static_cast<uint32_t>(text.size());
  uint32_t units = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    if (pair) ++i;
    units += encoding == PositionEncoding::kUtf32 ? 1 : pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  }
  return units;
}

size_t ByteOfUnits(std::string_view line, uint32_t units, PositionEncoding encoding) {
  size_t i = 0;
  uint32_t counted = 0;
  while (i < line.size()) {
    const size_t n = std::min(SequenceLength(static_cast<unsigned char>(line[i])), line.size() - i);
    const uint32_t u = UnitsOf(n, encoding);
    if (counted + u > units) break;
    counted += u;
    i += n;
  }
  return i;
}

void IndexLines(std::string_view text, std::vector<uint32_t>* lineStarts) {
  lineStarts->clear();
  // Counted first: a document of short lines has an index twice its size,
  // which is not doubled again by the vector's growth.
  lineStarts->reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  lineStarts->push_back(0);
  const char* base = text.data();
  const char* end = base + text.size();
  for (const char* p = base; p < end;) {
    const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (!lf) break;
    p = static_cast<const char*>(lf) + 1;
    lineStarts->push_back(static_cast<uint32_t>(p - base));
  }
}

CDocument::CDocument(std::string text, int64_t version)
    : m_text(std::make_shared<std::string>(std::move(text))), m_version(version) {
  IndexLines();
}

// A new index for each text: a check may be reading the one before.
void CDocument::IndexLines() {
  auto lines = std::make_shared<std::vector<uint32_t>>();
  kqslsp::IndexLines(*m_text, lines.get());
  m_lines = std::move(lines);
}

std::string_view CDocument::Line(size_t index) const {
  const std::string& text = *m_text;
  const size_t start = (*m_lines)[index];
  size_t end = index + 1 < m_lines->size() ? (*m_lines)[index + 1] - 1 : text.size();
  if (end > start && text[end - 1] == '\r') --end;
  return std::string_view(text).substr(start, end - start);
}

size_t CDocument::LineOf(size_t offset) const {
  return static_cast<size_t>(std::upper_bound(m_lines->begin(), m_lines->end(), offset) - m_lines->begin()) - 1;
}

size_t CDocument::Offset(Position position, PositionEncoding encoding) const {
  if (position.line >= m_lines->size()) return m_text->size();
  return (*m_lines)[position.line] + ByteOfUnits(Line(position.line), position.character, encoding);
}

Position CDocument::PositionOf(size_t offset, PositionEncoding encoding) const {
  offset = std::min(offset, m_text->size());
  const size_t line = LineOf(offset);
  Position p;
  p.line = static_cast<uint32_t>(line);
  p.character = CountUnits(Line(line), offset - (*m_lines)[line], encoding);
  return p;
}

void CDocument::Replace(size_t from, size_t to, std::string_view text) {
  from = std::min(from, m_text->size());
  to = std::clamp(to, from, m_text->size());
  // A check may be reading the text: the edit makes a new one, and the
  // check keeps the old. (Asking the pointer whether it is shared would not
  // order our write after the check's reads.)
  auto edited = std::make_shared<std::string>();
  edited->reserve(m_text->size() - (to - from) + text.size());
  edited->append(*m_text, 0, from).append(text).append(*m_text, to, std::string::npos);
  m_text = std::move(edited);
  ++m_revision;
  IndexLines();
}

void CDocument::SetText(std::string text) {
  m_text = std::make_shared<std::string>(std::move(text));
  ++m_revision;
  IndexLines();
}

Position CPositionSweep::At(uint32_t line, uint32_t column) {
  if (line >= m_lineStarts.size()) line = static_cast<uint32_t>(m_lineStarts.size() - 1);
  if (line != m_line || column < m_column) {
    m_line = line;
    m_column = 1;
    m_byte = m_lineStarts[line];
    m_units = 0;
  }
  const size_t lineEnd = line + 1 < m_lineStarts.size() ? m_lineStarts[line + 1] - 1 : m_text.size();
  while (m_column < column && m_byte < lineEnd) {
    const size_t n = std::min(SequenceLength(static_cast<unsigned char>(m_text[m_byte])), lineEnd - m_byte);
    m_units += UnitsOf(n, m_encoding);
    m_byte += n;
    ++m_column;
  }
  return Position{line, m_units};
}

}  // namespace kqslsp
