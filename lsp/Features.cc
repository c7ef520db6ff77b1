#include "lsp/Features.h"

#include <algorithm>

#include "checker/Grammar.h"
#include "lsp/Messages.h"
#include "script/Calls.h"
#include "script/CodeState.h"
#include "script/Fixes.h"
#include "script/Rules.h"
#include "script/ScriptCheck.h"
#include "script/Signature.h"
#include "script/Suppression.h"

namespace kqslsp {

const std::string kIgnoreComment = CString(kqscli::kIgnoreComment).ToUtf8();

namespace {

// LSP's kinds of completion items and symbols that we use.
constexpr int kItemFunction = 3;
constexpr int kItemKeyword = 14;
constexpr int kSymbolFunction = 12;
constexpr int kSnippet = 2;  // an insertTextFormat

bool IsBreakByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  // Bytes of characters beyond ASCII are name characters; the breaks are
  // all ASCII.
  return u < 0x80 && kqscli::IsNameBreak(static_cast<char16_t>(u));
}

const FunctionDef* FindFunction(const LoadedTable* table, std::string_view name) {
  if (!table || !table->ok) return nullptr;
  auto found = table->table.functions.find(CString::FromUtf8(name));
  return found == table->table.functions.end() ? nullptr : &found->second;
}

// What completion asks of the place at offset: whether it stands in code
// (script/CodeState.h decides, outside comments and string constants), and
// whether in a branch's condition: after a "->" in code and before a ":",
// ";", "{" or "}" in code, on its line.
struct CompletionPlace {
  bool inCode = true;
  bool inCondition = false;
};
CompletionPlace PlaceForCompletion(const CDocument& document, size_t offset) {
  const std::string& text = document.Text();
  kqscli::CCodeCursor<char> cursor(text);
  CompletionPlace place;
  for (size_t i = document.LineStart(document.LineOf(offset)); i < offset; ++i) {
    // None of these characters opens a comment or a string constant: each
    // is code when the place before it is.
    if (!cursor.At(i).InCode()) continue;
    const char c = text[i];
    if (c == '-' && i + 1 < offset && text[i + 1] == '>') {
      place.inCondition = true;
      ++i;
    } else if (c == ':' || c == ';' || c == '{' || c == '}') {
      place.inCondition = false;
    }
  }
  place.inCode = cursor.At(offset).InCode();
  return place;
}

// Where each of the given lines (sorted, unique) starts and ends: in code,
// or inside a block comment or a string constant. One walk from the
// document's start to the last line asked for.
struct LineEdges {
  bool startsInCode = true;
  bool endsInCode = true;
};
std::vector<LineEdges> EdgesOf(const CDocument& document, const std::vector<uint32_t>& lines) {
  std::vector<LineEdges> edges(lines.size());
  kqscli::CCodeCursor<char> cursor(document.Text());
  for (size_t k = 0; k < lines.size(); ++k) {
    const size_t start = document.LineStart(lines[k]);
    edges[k].startsInCode = cursor.At(start).InCode();
    edges[k].endsInCode = cursor.At(start + document.Line(lines[k]).size()).InCode();
  }
  return edges;
}

}  // namespace

Json ToJson(Position position) { return Json{{"line", position.line}, {"character", position.character}}; }

Json ToJson(const Range& range) { return Json{{"start", ToJson(range.start)}, {"end", ToJson(range.end)}}; }

bool NameAt(std::string_view text, size_t offset, size_t* start, size_t* end) {
  offset = std::min(offset, text.size());
  size_t s = offset, e = offset;
  while (s > 0 && text[s - 1] != '\n' && !IsBreakByte(text[s - 1])) --s;
  while (e < text.size() && text[e] != '\n' && text[e] != '\r' && !IsBreakByte(text[e])) ++e;
  // A name holds no line break and no blank at either end.
  while (s < e && (text[s] == ' ' || text[s] == '\t' || text[s] == '\r')) ++s;
  while (e > s && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
  if (s >= e) return false;
  *start = s;
  *end = e;
  return true;
}

namespace {

// A system function as a call to complete: "Compute(${1:member}, ?${2:expression})",
// a placeholder for each parameter and the "?" its mode asks for.
std::string CallSnippet(const FunctionDef& def) {
  std::string out = def.name.ToUtf8() + "(";
  if (def.paramCount == 0) return out + "$1)";
  for (int i = 0; i < def.paramCount && i < FunctionDef::kMaxParams; ++i) {
    if (i > 0) out += ", ";
    if (kqscli::ParameterTakesPrefix(def.params[i])) out += "?";
    out += "${" + std::to_string(i + 1) + ":" + kqscli::ParameterPlaceholder(def.params[i]) + "}";
  }
  return out + ")";
}

}  // namespace

// After "$", where a name calls a script function whatever its characters:
// the script's functions, written with the "$".
std::string DollarCompletion(const std::vector<OutlineFunction>& functions, bool snippets) {
  std::vector<std::string> names;
  for (const OutlineFunction& f : functions) {
    if (!f.name.empty()) names.push_back(f.name[0] == '$' ? f.name : "$" + f.name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  Json items = Json::array();
  for (const std::string& name : names) {
    Json item{{"label", name}, {"kind", kItemFunction}, {"detail", kLspScriptFunction}};
    if (snippets) {
      item["insertText"] = name + "($1)";
      item["insertTextFormat"] = kSnippet;
    }
    items.push_back(std::move(item));
  }
  return Json{{"isIncomplete", false}, {"items", std::move(items)}}.dump(-1, ' ', false,
                                                                         Json::error_handler_t::replace);
}

std::string Completion(const CDocument& document, size_t offset, const LoadedTable* table,
                       const std::string& scriptItems, bool snippets, const std::vector<OutlineFunction>& functions) {
  const std::string& source = document.Text();
  offset = std::min(offset, source.size());
  const CompletionPlace place = PlaceForCompletion(document, offset);
  // Nothing to write in a comment or a string constant.
  if (!place.inCode) return "{\"isIncomplete\":false,\"items\":[]}";
  size_t word = offset;
  while (word > 0 && source[word - 1] != '\n' && !IsBreakByte(source[word - 1])) --word;
  if (word < offset && source[word] == '$') return DollarCompletion(functions, snippets);
  // In a condition, only the functions that can stand there.
  const bool condition = place.inCondition;
  Json items = Json::array();
  if (table && table->ok) {
    std::vector<const FunctionDef*> defs;
    for (const auto& entry : table->table.functions) {
      if (!condition || (entry.second.returnValue & grammar::kTruthReturnTypes)) defs.push_back(&entry.second);
    }
    std::sort(defs.begin(), defs.end(), [](const FunctionDef* a, const FunctionDef* b) { return a->name < b->name; });
    for (const FunctionDef* def : defs) {
      Json item{{"label", def->name.ToUtf8()}, {"kind", kItemFunction}, {"detail", kqscli::Signature(*def)}};
      if (snippets) {
        item["insertText"] = CallSnippet(*def);
        item["insertTextFormat"] = kSnippet;
      }
      items.push_back(std::move(item));
    }
    std::vector<std::string> keywords;
    if (!condition) {
      for (const auto& entry : table->table.keywords) keywords.push_back(entry.first.ToUtf8());
    }
    std::sort(keywords.begin(), keywords.end());
    for (const std::string& keyword : keywords) {
      items.push_back(Json{{"label", keyword}, {"kind", kItemKeyword}, {"detail", kLspKeyword}});
    }
  }
  if (!condition) items.push_back(Json{{"label", "BEGIN:"}, {"kind", kItemKeyword}, {"detail", kLspKeyword}});
  std::string text = items.dump(-1, ' ', false, Json::error_handler_t::replace);
  text.pop_back();  // the "]", to add the script's own
  if (!condition && !scriptItems.empty()) text += (items.empty() ? "" : ",") + scriptItems;
  return "{\"isIncomplete\":false,\"items\":" + text + "]}";
}

std::string ScriptCompletionItems(const std::vector<OutlineFunction>& functions) {
  std::vector<std::string> names;
  for (const OutlineFunction& f : functions) {
    if (!f.name.empty()) names.push_back(f.name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // Written out directly: one item costs a copy of its name.
  const std::string head = std::string("{\"detail\":") + Json(kLspScriptFunction).dump() +
                           ",\"kind\":" + std::to_string(kItemFunction) + ",\"label\":";
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ',';
    out += head;
    out += Json(name).dump(-1, ' ', false, Json::error_handler_t::replace);
    out += '}';
  }
  return out;
}

Json Hover(const CDocument& document, size_t offset, PositionEncoding encoding, const LoadedTable* table,
           const std::vector<OutlineFunction>& functions) {
  size_t start, end;
  const std::string& text = document.Text();
  if (!NameAt(text, offset, &start, &end)) return nullptr;
  const std::string name = text.substr(start, end - start);
  std::string value;
  if (const FunctionDef* def = FindFunction(table, name)) {
    value = "```\n" + kqscli::Signature(*def) + "\n```\n\n" + kLspSystemFunction + "\n\n";
    if (def->paramCount == 0) {
      value += std::string(kLspUnchecked) + "\n\n";
    } else {
      for (int i = 0; i < def->paramCount && i < FunctionDef::kMaxParams; ++i) {
        value += std::to_string(i + 1) + ". " + kqscli::ParameterWords(def->params[i]) + "\n";
      }
      value += "\n";
    }
    value += std::string(kLspReturns) + " " + kqscli::ReturnText(def->returnValue);
  } else if (table && table->ok && table->table.keywords.count(CString::FromUtf8(name))) {
    value = "`" + name + "`: " + kLspKeyword;
  } else {
    auto found =
        std::find_if(functions.begin(), functions.end(), [&](const OutlineFunction& f) { return f.name == name; });
    if (found == functions.end()) return nullptr;
    value =
        "`" + name + "`: " + kLspScriptFunction + ", " + kLspDefinedAt + std::to_string(found->range.start.line + 1);
  }
  Range range{document.PositionOf(start, encoding), document.PositionOf(end, encoding)};
  return Json{{"contents", {{"kind", "markdown"}, {"value", value}}}, {"range", ToJson(range)}};
}

// The innermost call open at offset, from the start of its line: its name
// and the number of commas that separate its arguments before offset
// (in code, outside nested calls and braces, as arguments are split).
Json SignatureHelp(const CDocument& document, size_t offset, const LoadedTable* table) {
  const std::string& text = document.Text();
  offset = std::min(offset, text.size());
  const size_t line = document.LineOf(offset);
  struct Open {
    size_t nameStart, nameEnd;
    int commas;
    int braces;
  };
  std::vector<Open> open;
  kqscli::CCodeCursor<char> cursor(text);
  for (size_t i = document.LineStart(line); i < offset; ++i) {
    // None of the characters below opens a comment or a string constant.
    if (!cursor.At(i).InCode()) continue;
    switch (text[i]) {
      case '(': {
        size_t s = 0, e = 0;
        if (i > 0 && NameAt(text, i - 1, &s, &e) && e <= i) {
          open.push_back(Open{s, e, 0, 0});
        } else {
          open.push_back(Open{i, i, 0, 0});
        }
        break;
      }
      case ')':
        if (!open.empty()) open.pop_back();
        break;
      case '{':
        if (!open.empty()) ++open.back().braces;
        break;
      case '}':
        if (!open.empty()) --open.back().braces;
        break;
      case ',':
        if (!open.empty() && open.back().braces == 0) ++open.back().commas;
        break;
      default:
        break;
    }
  }
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    const FunctionDef* def =
        FindFunction(table, std::string_view(text).substr(it->nameStart, it->nameEnd - it->nameStart));
    if (!def) continue;
    // Each parameter labelled by where it stands in the signature: two of
    // one type ("Mid(string|member, integer, integer)") are told apart.
    std::vector<std::pair<uint32_t, uint32_t>> places;
    const std::string label = kqscli::Signature(*def, &places);
    Json parameters = Json::array();
    for (size_t i = 0; i < places.size(); ++i) {
      parameters.push_back(Json{{"label", Json::array({places[i].first, places[i].second})},
                                {"documentation", std::string(kLspParameter) + std::to_string(i + 1) + ": " +
                                                      kqscli::ParameterWords(def->params[i])}});
    }
    Json signature{{"label", label}, {"parameters", std::move(parameters)}};
    if (def->paramCount == 0) signature["documentation"] = kLspUnchecked;
    const int active = def->paramCount == 0 ? 0 : std::min(it->commas, def->paramCount - 1);
    signature["activeParameter"] = active;
    return Json{
        {"signatures", Json::array({std::move(signature)})}, {"activeSignature", 0}, {"activeParameter", active}};
  }
  return nullptr;
}

Json DocumentSymbols(const std::vector<OutlineFunction>& functions) {
  Json symbols = Json::array();
  for (const OutlineFunction& f : functions) {
    symbols.push_back(Json{{"name", f.name.empty() ? std::string("BEGIN:") : f.name},
                           {"kind", kSymbolFunction},
                           {"range", ToJson(f.range)},
                           {"selectionRange", ToJson(f.selection)}});
  }
  return symbols;
}

Json FoldingRanges(const std::vector<Fold>& folds) {
  Json ranges = Json::array();
  for (const Fold& f : folds) {
    Json range{{"startLine", f.startLine}, {"endLine", f.endLine}};
    if (f.comment) range["kind"] = "comment";
    ranges.push_back(std::move(range));
  }
  return ranges;
}

namespace {

// The rule-specific suppression of rule, "/* kqscheck: ignore[RULE] */", or
// "" for a code that is no rule of kqscheck (such a list would itself be a
// mistyped suppression).
std::string RuleIgnoreComment(const std::string& rule) {
  const bool known = std::any_of(std::begin(kqscli::kAllRules) + 1, std::end(kqscli::kAllRules),
                                 [&](const kqscli::Rule& r) { return rule == r.id; });
  if (!known) return "";
  std::string comment = kIgnoreComment;
  comment.insert(comment.size() - 3, "[" + rule + "]");  // before " */"
  return comment;
}

}  // namespace

// A diagnostic stands on the line of its statement's first character, and a
// suppression silences the line it ends or, on a line of its own, the next
// one. So the comment is appended to the line when the line ends in code;
// when it ends inside a string constant or a comment that goes on below
// (where an appended one would be text or nest), it goes on a line of its
// own above, if that line starts in code; else nothing is offered.
Json IgnoreActions(const CDocument& document, const std::string& uri, const Json& diagnostics,
                   PositionEncoding encoding) {
  struct Wanted {
    uint32_t line;
    std::string rule;
    const Json* diagnostic;
  };
  std::vector<Wanted> wanted;
  std::vector<uint32_t> lines;
  for (const Json& d : diagnostics) {
    if (!d.is_object() || d.value("source", "") != "kqscheck") continue;
    // A diagnostic without a rule (a document not checked) is silenced by
    // no comment.
    if (!d.contains("code") || !d["code"].is_string() || d["code"].get<std::string>().empty()) continue;
    const Json* line = nullptr;
    if (d.contains("range") && d["range"].is_object() && d["range"].contains("start") &&
        d["range"]["start"].is_object() && d["range"]["start"].contains("line")) {
      line = &d["range"]["start"]["line"];
    }
    if (!line || !line->is_number_unsigned()) continue;
    const uint64_t index = line->get<uint64_t>();
    if (index >= document.LineCount()) continue;
    const uint32_t at = static_cast<uint32_t>(index);
    if (document.Line(at).find(kIgnoreComment) != std::string_view::npos) continue;  // already silenced
    wanted.push_back(Wanted{at, d["code"].get<std::string>(), &d});
    lines.push_back(at);
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  const std::vector<LineEdges> edges = EdgesOf(document, lines);

  Json actions = Json::array();
  std::vector<std::pair<uint32_t, std::string>> offered;  // a line's comments, each once
  auto offer = [&](const Wanted& w, const std::string& title, const std::string& comment) {
    if (comment.empty()) return;
    if (std::find(offered.begin(), offered.end(), std::make_pair(w.line, comment)) != offered.end()) return;
    const LineEdges& edge = edges[std::lower_bound(lines.begin(), lines.end(), w.line) - lines.begin()];
    const std::string_view text = document.Line(w.line);
    Json edit;
    if (edge.endsInCode) {
      const Position end{w.line, CountUnits(text, text.size(), encoding)};
      edit = Json{{"range", ToJson(Range{end, end})}, {"newText", " " + comment}};
    } else if (edge.startsInCode) {
      // On a line of its own above, indented as the line, ended as it is.
      const size_t indent = text.find_first_not_of(" \t");
      const std::string_view blanks = text.substr(0, indent == std::string_view::npos ? text.size() : indent);
      const size_t lineEnd = document.LineStart(w.line) + text.size();
      const bool crlf = lineEnd < document.Text().size() && document.Text()[lineEnd] == '\r';
      const Position start{w.line, 0};
      edit = Json{{"range", ToJson(Range{start, start})},
                  {"newText", std::string(blanks) + comment + (crlf ? "\r\n" : "\n")}};
    } else {
      return;  // inside a comment from the line above to the line below
    }
    offered.emplace_back(w.line, comment);
    Json changes;
    changes[uri] = Json::array({std::move(edit)});
    actions.push_back(Json{{"title", title},
                           {"kind", "quickfix"},
                           {"diagnostics", Json::array({*w.diagnostic})},
                           {"edit", {{"changes", std::move(changes)}}}});
  };
  for (const Wanted& w : wanted) {
    offer(w, kLspIgnoreAction, kIgnoreComment);
    offer(w, std::string(kLspIgnoreRuleAction) + w.rule + ")", RuleIgnoreComment(w.rule));
  }
  return actions;
}

namespace {

// The byte offsets in utf8 of the given UTF-16 offsets (sorted, unique) of
// its decoded text, skipped holds the bytes before that text (a byte order
// mark the decoding dropped).
std::vector<size_t> BytesOfUnits(std::string_view utf8, size_t skipped, const std::vector<size_t>& units) {
  std::vector<size_t> bytes;
  bytes.reserve(units.size());
  size_t byte = skipped, unit = 0;
  for (size_t wanted : units) {
    while (unit < wanted && byte < utf8.size()) {
      const unsigned char lead = static_cast<unsigned char>(utf8[byte]);
      const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      unit += length == 4 ? 2 : 1;  // beyond the BMP: a surrogate pair
      byte = std::min(utf8.size(), byte + length);
    }
    bytes.push_back(byte);
  }
  return bytes;
}

}  // namespace

Json FixActions(const CDocument& document, const std::string& uri, const Json& diagnostics, PositionEncoding encoding,
                const LoadedTable& table, bool fastPath, bool all) {
  Json actions = Json::array();
  if (!table.ok || (diagnostics.empty() && !all)) return actions;
  const std::string& text = document.Text();
  kqscli::CScriptCheck check(table.table, fastPath);
  kqscli::FileReport report;
  check.Check(text, kqscli::Encoding::kUtf8, &report);
  if (!report.decoded) return actions;
  std::u16string decoded;
  kqscli::Encoding used;
  kqscli::DecodeFault fault;
  kqscli::CScriptDecoder decoder;
  if (!decoder.Decode(text, kqscli::Encoding::kUtf8, decoded, &used, &fault)) return actions;
  std::vector<kqscli::TextEdit> edits;
  kqscli::CScriptFixer fixer(table.table);
  fixer.Fixes(decoded, report.diagnostics, &edits);
  if (edits.empty()) return actions;

  // Each edit's range, and the span of its fault: from the diagnostic's
  // place (its statement's start) to the edit's end.
  std::vector<size_t> units;
  for (const kqscli::TextEdit& e : edits) units.insert(units.end(), {e.start, e.end, e.diagnostic});
  std::sort(units.begin(), units.end());
  units.erase(std::unique(units.begin(), units.end()), units.end());
  const bool bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0 && (decoded.empty() || decoded[0] != 0xFEFF);
  const std::vector<size_t> bytes = BytesOfUnits(text, bom ? 3 : 0, units);
  auto at = [&](size_t unit) {
    return document.PositionOf(bytes[std::lower_bound(units.begin(), units.end(), unit) - units.begin()], encoding);
  };
  auto editJson = [&](const kqscli::TextEdit& e) {
    return Json{{"range", ToJson(Range{at(e.start), at(e.end)})}, {"newText", CString(e.text).ToUtf8()}};
  };
  auto before = [](Position a, Position b) {
    return a.line < b.line || (a.line == b.line && a.character <= b.character);
  };

  bool offered = false;
  for (const Json& d : diagnostics) {
    if (!d.is_object() || !d.contains("code") || !d["code"].is_string()) continue;
    Range range;
    try {
      range.start = Position{d.at("range").at("start").at("line").get<uint32_t>(),
                             d.at("range").at("start").at("character").get<uint32_t>()};
    } catch (const Json::exception&) {
      continue;  // no position to match
    }
    const std::string rule = d["code"].get<std::string>();
    for (const kqscli::TextEdit& e : edits) {
      if (rule != e.rule || !before(at(e.diagnostic), range.start) || !before(range.start, at(e.end))) continue;
      Json changes;
      changes[uri] = Json::array({editJson(e)});
      actions.push_back(Json{{"title", std::string(kLspFixAction) + rule + ")"},
                             {"kind", "quickfix"},
                             {"isPreferred", true},
                             {"diagnostics", Json::array({d})},
                             {"edit", {{"changes", std::move(changes)}}}});
      offered = true;
      break;
    }
  }
  if (offered || all) {
    Json every = Json::array();
    for (const kqscli::TextEdit& e : edits) every.push_back(editJson(e));
    Json changes;
    changes[uri] = std::move(every);
    actions.push_back(
        Json{{"title", kLspFixAllAction}, {"kind", "source.fixAll"}, {"edit", {{"changes", std::move(changes)}}}});
  }
  return actions;
}

}  // namespace kqslsp
