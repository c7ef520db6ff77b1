// The message texts of the checks of KQS script files, from the one table
// in Messages.def, and the shape that every message table of the programs
// on them shares.
#pragma once

#include <cstdint>

#include "script/Rules.h"

namespace kqscli {

// A script message's place in the table: what a record that must stay
// small keeps in place of the message.
enum class MessageId : uint8_t {
#define KQS_SCRIPT_MESSAGE(name, rule, text) name,
#include "script/Messages.def"
#undef KQS_SCRIPT_MESSAGE
};

struct Message {
  const char* rule;      // the kind of a script diagnostic; "" for the faults of reading
  const char16_t* text;  // a CString::Format format
  MessageId id;
};

// A message of a program on the library: a text alone, no rule.
struct ProgramMessage {
  const char16_t* text;  // a CString::Format format
};

#define KQS_SCRIPT_MESSAGE(name, rule, text) \
  inline constexpr Message name{RuleOf(RuleId::k##rule).id, text, MessageId::name};
#include "script/Messages.def"
#undef KQS_SCRIPT_MESSAGE

// Every script message in table order: kAllMessages[id] is the message
// with that id.
inline constexpr Message kAllMessages[] = {
#define KQS_SCRIPT_MESSAGE(name, rule, text) {RuleOf(RuleId::k##rule).id, text, MessageId::name},
#include "script/Messages.def"
#undef KQS_SCRIPT_MESSAGE
};
static_assert(sizeof(kAllMessages) / sizeof(kAllMessages[0]) <= 256, "a MessageId is one byte");

}  // namespace kqscli
