// The language features that the function table and the outline make
// possible: completion, hover, signature help, document symbols, folding
// ranges and the code action that adds the inline ignore comment. Each is
// a function from the document's text (and what was found in it) to the
// JSON of the answer; none keeps state.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "checker/SyntaxChecker.h"
#include "lsp/Analysis.h"
#include "lsp/Document.h"
#include "lsp/Tables.h"

namespace kqslsp {

using Json = nlohmann::json;

Json ToJson(Position position);
Json ToJson(const Range& range);

// The name around byte offset of text, [*start, *end): a run of
// characters that are no name breaks. False when there is none.
bool NameAt(std::string_view text, size_t offset, size_t* start, size_t* end);

// "round(element integer|float) -> float": a system function's signature.

// Completion: the system functions with their signatures, the keywords and
// the script's own functions, as the text of the answer. The script's part
// (ScriptCompletionItems) is made once per check, on the checking thread,
// so that an answer in a big script is a copy of it.
// Nothing inside a comment or a string constant; in a branch's condition
// only the functions that return a truth value or an integer. With
// snippets, a system function is written as a call with a placeholder for
// each parameter. After a "$" (a call of a script function by any name),
// the script's functions alone, written with it.
std::string Completion(const CDocument& document, size_t offset, const LoadedTable* table,
                       const std::string& scriptItems, bool snippets, const std::vector<OutlineFunction>& functions);
// The script's functions as completion items, comma-separated JSON.
std::string ScriptCompletionItems(const std::vector<OutlineFunction>& functions);

// Hover on the name at offset: a system function's parameters and return
// type, a keyword, or where a script function is defined. Null for none.
Json Hover(const CDocument& document, size_t offset, PositionEncoding encoding, const LoadedTable* table,
           const std::vector<OutlineFunction>& functions);

// Signature help inside the call that holds offset, with its active
// parameter. Null outside every call of a system function.
Json SignatureHelp(const CDocument& document, size_t offset, const LoadedTable* table);

Json DocumentSymbols(const std::vector<OutlineFunction>& functions);
Json FoldingRanges(const std::vector<Fold>& folds);

// The quick fixes that silence each of kqscheck's diagnostics given: the
// inline ignore comment and the one of its rule alone, at the end of its
// line, or on a line of their own above it where the line ends inside a
// string constant or a comment; none where that line starts inside one too.
Json IgnoreActions(const CDocument& document, const std::string& uri, const Json& diagnostics,
                   PositionEncoding encoding);

// kqscheck's safe fixes (as --fix makes them) of the diagnostics given: a
// quick fix for each, and, where one is offered or all asks for it, one
// action that makes every fix of the document. The document is checked
// afresh against table, so that each fix stands where its fault is now.
Json FixActions(const CDocument& document, const std::string& uri, const Json& diagnostics, PositionEncoding encoding,
                const LoadedTable& table, bool fastPath, bool all);

// The inline ignore comment that silences a statement's diagnostics, in
// UTF-8 (script/Suppression.h declares it).
extern const std::string kIgnoreComment;

}  // namespace kqslsp
