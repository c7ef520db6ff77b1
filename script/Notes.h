// Notes beside a refused statement's diagnostic, which tell what its
// message does not: for a wrong count or kind of arguments, the signature
// of each function it names, as the function table declares it ("SetValue takes 2 arguments:
// SetValue(member, expression string|integer|member) -> void"), and, for a
// call of a plain name that the table lacks, the table's name nearest to it
// (beside the warning about such a call in an accepted statement too).
#pragma once

#include <string_view>
#include <unordered_map>

#include "script/Diagnostic.h"
#include "script/TableLoader.h"

namespace kqscli {

// Makes the notes of the diagnostics of one table's statements, with the
// signature notes of the functions met last kept: a file's faults name the
// same few functions again and again. Keyed on the function's name,
// compared in full. One per thread and table.
class CNoteMaker {
 public:
  explicit CNoteMaker(const FunctionTable& table) : m_table(table) {}
  // Adds the notes of d, a diagnostic of the statement text, to d.notes.
  void AddNotes(std::u16string_view statement, Diagnostic* d);
  // Adds to d.notes the table's name nearest to name, one the table lacks,
  // when one is near: "did you mean Trim?".
  void AddNearestName(std::u16string_view name, Diagnostic* d) const;

 private:
  static constexpr size_t kKept = 256;
  const FunctionTable& m_table;
  std::unordered_map<CString, CString> m_signatures;  // by the function's name
};

}  // namespace kqscli
