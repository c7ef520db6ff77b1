#include "lsp/SemanticTokens.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "checker/ElementRules.h"
#include "common/TextScan.h"

namespace kqslsp {

Json TokenLegend() {
  // In the order of TokenType and TokenModifier. "unresolvedReference" is
  // no type of the protocol's own; editors colour it by its name.
  return Json{{"tokenTypes", {"function", "keyword", "property", "string", "number", "comment", "unresolvedReference"}},
              {"tokenModifiers", {"declaration", "defaultLibrary"}}};
}

void CTokenCollector::Start(const kqscli::FunctionTable* table) {
  m_table = table;
  std::vector<Token>().swap(m_statements);
}

void CTokenCollector::Add(std::vector<Token>& to, uint32_t start, uint32_t end, uint8_t type, uint8_t modifiers,
                          bool toLineEnd) {
  if (end > start) to.push_back(Token{start, end, type, modifiers, toLineEnd});
}

// A string constant is a string; a call is a function of the table, of the
// script (a name that is no system-style one, as the checker tells them
// apart), or one the table lacks; of the other names, a keyword, a number
// or a member is what its element check accepts.
void CTokenCollector::Statement(std::u16string_view code, const kqscli::StatementShape& statement) {
  if (m_statements.size() >= kMaxTokens) return;
  auto has = [this](const auto& map, std::u16string_view name) {
    m_key.SetText(name);
    return map.find(m_key) != map.end();
  };
  EachPiece(code, statement.start, statement.end, [&](const StatementPiece& piece) {
    if (piece.string) {
      Add(m_statements, piece.start, piece.end, kTokenString);
      return;
    }
    const std::u16string_view name = code.substr(piece.start, piece.end - piece.start);
    if (piece.paren != StatementPiece::kNoCall) {
      // Looked up as the checker looks up a call: by all of the text before
      // its "(", blanks included.
      if (m_table && has(m_table->functions, code.substr(piece.start, piece.paren - piece.start))) {
        Add(m_statements, piece.start, piece.end, kTokenFunction, kModifierDefaultLibrary);
      } else if (!rules::PlainIdentifier(name)) {
        Add(m_statements, piece.start, piece.end, kTokenFunction);
      } else if (m_table) {
        Add(m_statements, piece.start, piece.end, kTokenUnresolved);
      }
    } else if (m_table && has(m_table->keywords, name)) {
      Add(m_statements, piece.start, piece.end, kTokenKeyword);
    } else if (rules::IsNumberConstant(name)) {
      Add(m_statements, piece.start, piece.end, kTokenNumber);
    } else if (rules::IsMemberText(name) || rules::IsGlobalMemberText(name)) {
      Add(m_statements, piece.start, piece.end, kTokenProperty);
    }
  });
}

// The three kinds come in order each, apart from one another (a statement
// holds no header and its comments are blanks), and are merged by place.
// A token never spans lines: a comment has one a line, and a name in a
// header one between each two blanks.
void CTokenCollector::Finish(const kqscli::ScannedFile& file, std::u16string_view code, std::string_view text,
                             const std::vector<uint32_t>& lineStarts, PositionEncoding encoding,
                             std::vector<uint32_t>* data) {
  std::vector<Token> heads;
  for (const kqscli::ScannedFunction& f : file.functions) {
    if (heads.size() >= kMaxTokens) break;
    Add(heads, f.begin, f.begin + 5, kTokenKeyword);  // "BEGIN"
    for (uint32_t i = f.nameStart; i < f.nameEnd;) {
      uint32_t j = i;
      while (j < f.nameEnd && !textscan::IsSpace(code[j])) ++j;
      Add(heads, i, j, kTokenFunction, kModifierDeclaration);
      while (j < f.nameEnd && textscan::IsSpace(code[j])) ++j;
      i = j;
    }
  }
  std::vector<Token> comments;
  for (const auto& [start, end] : file.comments) {
    if (comments.size() >= kMaxTokens) break;
    for (uint32_t i = start; i < end;) {
      const uint32_t lineFeed = static_cast<uint32_t>(textscan::FindUnit(code.data(), i, end, u'\n'));
      Add(comments, i, lineFeed, kTokenComment, 0, lineFeed < end);
      i = lineFeed + 1;
    }
  }
  auto before = [](const Token& a, const Token& b) { return a.start < b.start; };
  std::vector<Token> some, all;
  some.reserve(heads.size() + comments.size());
  std::merge(heads.begin(), heads.end(), comments.begin(), comments.end(), std::back_inserter(some), before);
  std::vector<Token>().swap(heads);
  std::vector<Token>().swap(comments);
  all.reserve(some.size() + m_statements.size());
  std::merge(some.begin(), some.end(), m_statements.begin(), m_statements.end(), std::back_inserter(all), before);
  std::vector<Token>().swap(some);
  std::vector<Token>().swap(m_statements);
  if (all.size() > kMaxTokens) all.resize(kMaxTokens);

  data->clear();
  data->reserve(all.size() * 5);
  CPlacer placer(file, code, text, lineStarts, encoding);
  Position last;
  for (const Token& t : all) {
    const Position start = placer.At(t.start);
    Position end;
    if (t.type == kTokenComment) {
      // Its units are blanks now: placed by the original text.
      end = placer.At(t.end);
      // A comment's line ends before the carriage return of its CRLF.
      if (t.toLineEnd && end.line + 1 < lineStarts.size() && lineStarts[end.line + 1] >= 2 &&
          text[lineStarts[end.line + 1] - 2] == '\r' && end.character > 0) {
        --end.character;
      }
    } else {
      // Its units are those of the original text.
      end = Position{start.line, start.character + CountUnits(code.substr(t.start, t.end - t.start), encoding)};
    }
    if (end.line != start.line || end.character <= start.character) continue;
    data->insert(data->end(),
                 {start.line - last.line, start.line == last.line ? start.character - last.character : start.character,
                  end.character - start.character, t.type, t.modifiers});
    last = start;
  }
}

namespace {

void Write(std::string& out, const std::vector<uint32_t>& data) {
  out += "{\"data\":[";
  char number[12];
  for (size_t i = 0; i < data.size(); ++i) {
    if (i > 0) out += ',';
    out.append(number, std::to_chars(number, number + sizeof number, data[i]).ptr);
  }
  out += "]}";
}

}  // namespace

std::string TokensJson(const std::vector<uint32_t>& data) {
  std::string out;
  out.reserve(data.size() * 3 + 16);
  Write(out, data);
  return out;
}

// The tokens are read back to their places in order; those that the range
// meets are placed again, the first relative to the start.
std::string TokensJson(const std::vector<uint32_t>& data, const Range& range) {
  std::vector<uint32_t> met;
  Position at, last;
  auto after = [](Position a, Position b) {
    return a.line > b.line || (a.line == b.line && a.character > b.character);
  };
  for (size_t k = 0; k + 5 <= data.size(); k += 5) {
    at.character = data[k] == 0 ? at.character + data[k + 1] : data[k + 1];
    at.line += data[k];
    const Position end{at.line, at.character + data[k + 2]};
    if (!after(range.end, at)) break;  // from the range's end on
    if (!after(end, range.start)) continue;
    met.insert(met.end(), {at.line - last.line, at.line == last.line ? at.character - last.character : at.character,
                           data[k + 2], data[k + 3], data[k + 4]});
    last = at;
  }
  std::string out;
  Write(out, met);
  return out;
}

}  // namespace kqslsp
