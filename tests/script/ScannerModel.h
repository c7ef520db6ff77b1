// A plain model of the file grammar (cli/README.md), read a character at a
// time: the reference that the file scanner is compared with, in the
// differential test and the scanner's fuzz target. It is slow and obvious
// on purpose and never used by the product.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "script/Diagnostic.h"
#include "script/FileScanner.h"
#include "script/Messages.h"
#include "script/Suppression.h"

namespace kqsmodel {

struct ModelFault {
  size_t offset = 0;
  size_t sequence = 0;
  kqscli::MessageId message{};
  bool hasText = false;
  std::u16string text;
  bool hasCharacter = false;
  char16_t character = 0;
};

struct ModelStatement {
  size_t start = 0;
  size_t end = 0;
  std::u16string function;
};

// What the grammar makes of a file.
struct ModelResult {
  std::u16string code;             // mended, NULs and comments blanked
  std::vector<ModelFault> faults;  // in the order they are met
  std::vector<ModelStatement> statements;
  std::vector<kqscli::Suppression> suppressions;
  std::vector<kqscli::Suppression> fileSuppressions;
  std::vector<kqscli::ScannedFunction> functions;
  std::vector<std::pair<uint32_t, uint32_t>> comments;
  std::vector<uint32_t> lineStarts;
};

// Reads text as the grammar does.
ModelResult ModelScan(const std::u16string& text, bool findSuppressions);

// Scans text with CFileScanner (in unit) and with the model, and tells the
// first difference found, or "" when they agree: the blanked text, every
// statement (view, function, line and column), every structural fault
// (message, arguments, line, column and order), the suppressions and the
// outline.
std::string CompareWithModel(const std::u16string& text, kqscli::ColumnUnit unit, bool findSuppressions);

// The place at every offset of text as the comment and string rule's
// cursor (script/CodeState.h) tells it, on the text and on its UTF-8 form,
// against the model's comments and blanked text: in a comment from after
// its "/*" to before its "*/" ends (to the file's end for one left open), in
// a string constant after an odd number of quotes of the blanked text on its
// line. The first difference found, or "".
std::string ComparePlacesWithModel(const std::u16string& text);

}  // namespace kqsmodel
