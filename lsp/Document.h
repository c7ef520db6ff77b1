// An open document of the language server: its text as UTF-8, the offsets
// of its lines, and the conversion between byte offsets and the client's
// positions (line, character) in the negotiated encoding: UTF-16 code
// units, UTF-8 bytes or code points (UTF-32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kqslsp {

enum class PositionEncoding { kUtf16, kUtf8, kUtf32 };

// "utf-16", "utf-8", "utf-32".
const char* PositionEncodingName(PositionEncoding encoding);
bool ParsePositionEncoding(std::string_view name, PositionEncoding* encoding);

struct Position {
  uint32_t line = 0;
  uint32_t character = 0;
};

struct Range {
  Position start;
  Position end;
};

// The characters of one line in the negotiated encoding, counted from the
// line's start up to byte offset to (not past the line).
uint32_t CountUnits(std::string_view line, size_t to, PositionEncoding encoding);
// The characters of UTF-16 text in the negotiated encoding.
uint32_t CountUnits(std::u16string_view text, PositionEncoding encoding);
// The byte offset in line of a character count; a count beyond the line's
// end gives its end, one inside a character gives that character's start.
size_t ByteOfUnits(std::string_view line, uint32_t units, PositionEncoding encoding);

class CDocument {
 public:
  CDocument(std::string text, int64_t version);

  const std::string& Text() const { return *m_text; }
  // The text shared with a check that reads it while the document changes:
  // a text once made is never changed, an edit makes a new one.
  std::shared_ptr<const std::string> Snapshot() const { return m_text; }
  int64_t Version() const { return m_version; }
  // Counts the texts the document had: a result made from the text of a
  // revision holds for the document while its revision is the same.
  uint64_t Revision() const { return m_revision; }
  void SetVersion(int64_t version) { m_version = version; }

  size_t LineCount() const { return m_lines->size(); }
  // The start of each line, shared with a check as the text is.
  const std::vector<uint32_t>& LineStarts() const { return *m_lines; }
  std::shared_ptr<const std::vector<uint32_t>> LinesSnapshot() const { return m_lines; }
  // [start, end) of line index without its line break (LF or CRLF).
  std::string_view Line(size_t index) const;
  size_t LineStart(size_t index) const { return (*m_lines)[index]; }
  // The line that holds byte offset.
  size_t LineOf(size_t offset) const;

  // Byte offset of a client position: a line past the end is the end of
  // the text; a character past the line's end is the line's end.
  size_t Offset(Position position, PositionEncoding encoding) const;
  Position PositionOf(size_t offset, PositionEncoding encoding) const;

  // Replaces [from, to) by text and counts the lines anew.
  void Replace(size_t from, size_t to, std::string_view text);
  void SetText(std::string text);

 private:
  void IndexLines();

  std::shared_ptr<std::string> m_text;
  std::shared_ptr<const std::vector<uint32_t>> m_lines;
  int64_t m_version = 0;
  uint64_t m_revision = 0;
};

// Converts the positions of one text in increasing order, each in the time
// of the distance from the one before: the positions of many diagnostics on
// one long line cost one walk over it. lineStarts are the byte offsets of
// the text's lines.
class CPositionSweep {
 public:
  CPositionSweep(std::string_view text, const std::vector<uint32_t>& lineStarts, PositionEncoding encoding)
      : m_text(text), m_lineStarts(lineStarts), m_encoding(encoding) {}
  // line from 0, column in code points from 1 (as the checker reports).
  Position At(uint32_t line, uint32_t column);

 private:
  std::string_view m_text;
  const std::vector<uint32_t>& m_lineStarts;
  PositionEncoding m_encoding;
  uint32_t m_line = UINT32_MAX;
  uint32_t m_column = 1;  // of the cursor, in code points
  size_t m_byte = 0;      // of the cursor
  uint32_t m_units = 0;   // of the cursor, in the encoding
};

// The byte offsets of the lines of text (LF ends a line; a CR before it
// belongs to the break).
void IndexLines(std::string_view text, std::vector<uint32_t>* lineStarts);

}  // namespace kqslsp
