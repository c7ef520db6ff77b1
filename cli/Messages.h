// kqscheck's message texts, from the one table in Messages.def.
#pragma once

#include <cstdint>

namespace kqscli {

// A message's place in the table: what a record that must stay small keeps
// in place of the message.
enum class MessageId : uint8_t {
#define KQS_CLI_MESSAGE(name, rule, text) name,
#include "cli/Messages.def"
#undef KQS_CLI_MESSAGE
};

struct Message {
  const char* rule;      // the kind of a script diagnostic; "" for program messages
  const char16_t* text;  // a CString::Format format
  MessageId id;
};

#define KQS_CLI_MESSAGE(name, rule, text) inline constexpr Message name{rule, text, MessageId::name};
#include "cli/Messages.def"
#undef KQS_CLI_MESSAGE

// Every message in table order, for the SARIF rule list; kAllMessages[id]
// is the message with that id.
inline constexpr Message kAllMessages[] = {
#define KQS_CLI_MESSAGE(name, rule, text) {rule, text, MessageId::name},
#include "cli/Messages.def"
#undef KQS_CLI_MESSAGE
};
static_assert(sizeof(kAllMessages) / sizeof(kAllMessages[0]) <= 256, "a MessageId is one byte");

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
