#include "script/Notes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "checker/ElementRules.h"
#include "common/EditDistance.h"
#include "script/Calls.h"
#include "script/Signature.h"

namespace kqscli {

namespace {

// The rules whose messages are about the arguments a function's
// parameters take, without saying how many or of which kinds.
bool AboutArguments(std::string_view rule) { return rule == "argument-count" || rule == "argument-element"; }

const FunctionDef* Find(const FunctionTable& table, std::u16string_view name) {
  auto found = table.functions.find(CString(name));
  return found == table.functions.end() ? nullptr : &found->second;
}

// The names the checker's message quotes as functions: "函数[NAME]" and
// "[NAME]函数", in order, each once.
std::vector<std::u16string_view> QuotedFunctions(std::u16string_view message) {
  std::vector<std::u16string_view> names;
  auto add = [&](std::u16string_view name) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (size_t at = 0; (at = message.find(u'[', at)) != std::u16string_view::npos; ++at) {
    const size_t end = message.find(u']', at + 1);
    if (end == std::u16string_view::npos) break;
    const bool before = at >= 2 && message.substr(at - 2, 2) == u"函数";
    const bool after = message.substr(end + 1, 2) == u"函数";
    if (before || after) add(message.substr(at + 1, end - at - 1));
  }
  return names;
}

// c with an ASCII capital as its small letter: a name mistyped in its case
// is near the right one.
char16_t Folded(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// The table's name nearest to name, or null when none is near.
const FunctionDef* Nearest(const FunctionTable& table, std::u16string_view name) {
  const FunctionDef* nearest = nullptr;
  size_t best = std::max<size_t>(2, name.size() / 3) + 1;
  for (const auto& [key, def] : table.functions) {
    const size_t d = textscan::EditDistance(name, key.View(), best + 1,
                                            [](char16_t x, char16_t y) { return Folded(x) == Folded(y); });
    if (d < best || (d == best && nearest && def.name < nearest->name)) best = d, nearest = &def;
  }
  return nearest;
}

CString ArgumentsNote(const FunctionDef& def) {
  std::string text = def.name.ToUtf8();
  if (def.paramCount == 0) {
    text += " takes any arguments: ";
  } else {
    text += " takes " + std::to_string(def.paramCount) + (def.paramCount == 1 ? " argument: " : " arguments: ");
  }
  return CString::FromUtf8(text + Signature(def));
}

constexpr size_t kMaxNotes = 3;

std::string DidYouMean(const FunctionDef& near) { return "did you mean " + near.name.ToUtf8() + "?"; }

// The notes of a call of a name the table lacks.
void UnknownNameNotes(const FunctionTable& table, std::u16string_view statement, Diagnostic* d);

}  // namespace

void CNoteMaker::AddNotes(std::u16string_view statement, Diagnostic* d) {
  const std::string_view rule = d->rule;
  if (!AboutArguments(rule)) {
    if (rule == "unknown-operand" || rule == "statement") UnknownNameNotes(m_table, statement, d);
    return;
  }
  for (std::u16string_view name : QuotedFunctions(d->message.View())) {
    if (d->notes.size() == kMaxNotes) return;
    const CString key(name);
    auto known = m_signatures.find(key);
    if (known == m_signatures.end()) {
      const FunctionDef* def = Find(m_table, name);
      if (!def) continue;
      if (m_signatures.size() == kKept) m_signatures.clear();
      known = m_signatures.emplace(key, ArgumentsNote(*def)).first;
    }
    d->notes.push_back(known->second);
  }
}

void CNoteMaker::AddNearestName(std::u16string_view name, Diagnostic* d) const {
  if (const FunctionDef* near = Nearest(m_table, name)) d->notes.push_back(CString::FromUtf8(DidYouMean(*near)));
}

namespace {

void UnknownNameNotes(const FunctionTable& table, std::u16string_view statement, Diagnostic* d) {
  // Each call of a plain name the table lacks, outside strings; any other
  // name calls a script function, which the table does not hold.
  std::vector<CallSite> calls;
  FindCalls(statement, 0, statement.size(), &calls);
  for (const CallSite& call : calls) {
    if (d->notes.size() == kMaxNotes) break;
    const std::u16string_view name = statement.substr(call.start, call.end - call.start);
    if (!rules::PlainIdentifier(name) || Find(table, name)) continue;
    std::string text = CString(name).ToUtf8() + " is not in the function table";
    if (const FunctionDef* near = Nearest(table, name)) text += "; " + DidYouMean(*near);
    d->notes.push_back(CString::FromUtf8(text));
  }
}

}  // namespace

}  // namespace kqscli
