// kqscheck's message texts, from the one table in Messages.def.
#pragma once

namespace kqscli {

struct Message {
  const char* rule;      // the kind of a script diagnostic; "" for program messages
  const char16_t* text;  // a CString::Format format
};

#define KQS_CLI_MESSAGE(name, rule, text) inline constexpr Message name{rule, text};
#include "cli/Messages.def"
#undef KQS_CLI_MESSAGE

// Every message in table order, for the SARIF rule list.
inline constexpr Message kAllMessages[] = {
#define KQS_CLI_MESSAGE(name, rule, text) {rule, text},
#include "cli/Messages.def"
#undef KQS_CLI_MESSAGE
};

// The rules of script diagnostics in words, in Rules.def order.
struct RuleText {
  const char* rule;
  const char* description;  // plain English, no placeholders
};

inline constexpr RuleText kAllRules[] = {
#define KQS_CLI_RULE(rule, description) {rule, description},
#include "cli/Rules.def"
#undef KQS_CLI_RULE
};

}  // namespace kqscli
