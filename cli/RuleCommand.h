// kqscheck rule: a rule's explanation, or every rule with its summary, as
// text or JSON.
#pragma once

namespace kqscli {

// "kqscheck rule ARGS...": argc and argv after "rule". Returns the exit
// status: 0, or 2 for a usage error or an unknown rule.
int RunRuleCommand(int argc, const char* const* argv);

}  // namespace kqscli
