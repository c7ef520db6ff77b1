// Notes beside a refused statement's diagnostic, which tell what its
// message does not: for a wrong count or kind of arguments, the signature
// of each function it names, as the function table declares it ("SetValue takes 2 arguments:
// SetValue(member, expression string|integer|member) -> void"), and, for a
// call of a name that the table lacks, the table's name nearest to it.
#pragma once

#include <string_view>

#include "script/Diagnostic.h"
#include "script/TableLoader.h"

namespace kqscli {

// Adds the notes of d, a diagnostic of the statement text, to d.notes.
void AddNotes(const FunctionTable& table, std::u16string_view statement, Diagnostic* d);

}  // namespace kqscli
