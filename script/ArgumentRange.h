// The part of a statement that a diagnostic's message names, so that an
// editor can underline it: kqscheck's own column stays the statement's
// start.
#pragma once

#include <cstddef>
#include <string_view>

namespace kqscli {

// For a message that names an argument, "函数[NAME]参数[N]...",
// "函数[NAME]参数元素[N]..." or "函数[NAME]形参参数[N]...", the N-th argument
// of the call of NAME in statement, trimmed, as [*start, *end) from the
// statement's start. A message that names calls within calls ("函数[A]参数
// [2]错误,出错提示： 函数[B]参数元素[1]...") is followed inward, each call
// looked for inside the argument before. False when the message names no
// argument or the statement holds no such call or argument. Time grows with
// the statement's length times the calls the message names.
bool NamedArgument(std::u16string_view statement, std::u16string_view message, size_t* start, size_t* end);

}  // namespace kqscli
