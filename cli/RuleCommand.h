// kqscheck rule: a rule's explanation, or every rule with its summary, as
// text or JSON; and the nearest rule id to a mistyped one, for every place
// that takes ids.
#pragma once

#include <string_view>

namespace kqscli {

// "kqscheck rule ARGS...": argc and argv after "rule". Returns the exit
// status: 0, or 2 for a usage error or an unknown rule.
int RunRuleCommand(int argc, const char* const* argv);

// The id of the rule nearest to id in spelling, or null when none is near.
const char* NearestRule(std::string_view id);

}  // namespace kqscli
