// Semantic tokens: what the names, constants and comments of a script are,
// so that an editor colours them by what the checker makes of them. A call
// of a function of the table is a "function" of the "defaultLibrary"; a call
// of a script function, and a function's name in its "BEGIN:" header (a
// "declaration"), a "function"; a call of a system-style name that the table
// lacks an "unresolvedReference"; the table's keywords and "BEGIN" a
// "keyword"; members a "property"; and string constants, numbers and
// comments are what they are.
//
// The tokens are made from a check's scan: its statements with their
// comments blanked, its functions and its comments, so that they follow the
// scanner's rule and cost no scan of their own. A statement the scan found
// faulty (a bracket left open) has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/Analysis.h"
#include "lsp/Document.h"
#include "lsp/Features.h"
#include "script/FileScanner.h"
#include "script/TableLoader.h"

namespace kqslsp {

// The legend's token types and modifiers, in its order.
enum TokenType : uint8_t {
  kTokenFunction,
  kTokenKeyword,
  kTokenProperty,
  kTokenString,
  kTokenNumber,
  kTokenComment,
  kTokenUnresolved,
};
enum TokenModifier : uint8_t {
  kModifierDeclaration = 1 << 0,
  kModifierDefaultLibrary = 1 << 1,
};

// The legend as the initialize result announces it.
Json TokenLegend();

// Most tokens of a document: the first ones by position. A larger script
// shows the rest as its editor's syntax colours it.
inline constexpr size_t kMaxTokens = 1000000;

// Gathers a document's tokens while its scan goes on; each document checker
// has one.
class CTokenCollector {
 public:
  // Starts a document's tokens; table (null: none) tells the calls and the
  // keywords, which without one have none.
  void Start(const kqscli::FunctionTable* table);
  // The tokens of a statement of code (the scanned text), in order.
  void Statement(std::u16string_view code, const kqscli::StatementShape& statement);
  // Every token of the document, with those of the functions' headers and
  // of the comments of file, as the protocol's data: five numbers a token,
  // each placed relative to the one before, in encoding. text is the
  // document's own (UTF-8), lineStarts its lines.
  void Finish(const kqscli::ScannedFile& file, std::u16string_view code, std::string_view text,
              const std::vector<uint32_t>& lineStarts, PositionEncoding encoding, std::vector<uint32_t>* data);

 private:
  struct Token {
    uint32_t start = 0;  // in UTF-16 units of the scanned text
    uint32_t end = 0;
    uint8_t type = 0;
    uint8_t modifiers = 0;
    bool toLineEnd = false;  // a comment's line cut at its line feed
  };
  void Add(std::vector<Token>& to, uint32_t start, uint32_t end, uint8_t type, uint8_t modifiers = 0,
           bool toLineEnd = false);

  const kqscli::FunctionTable* m_table = nullptr;
  std::vector<Token> m_statements;  // the statements' tokens, in order
  CString m_key;                    // a name looked up
};

// The answer to a full request: {"data":[...]}.
std::string TokensJson(const std::vector<uint32_t>& data);
// The answer to a range request: the tokens of data that the range meets.
std::string TokensJson(const std::vector<uint32_t>& data, const Range& range);

}  // namespace kqslsp
