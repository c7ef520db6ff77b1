// JSON string constants of UTF-8 text: the characters JSON escapes are
// escaped, valid sequences go over as they are, and a byte that starts no
// valid sequence is written as the lone surrogate that stands for it.
#include <gtest/gtest.h>

#include <string>

#include "common/CString.h"
#include "script/JsonText.h"
#include "tests/common/RandomTexts.h"

namespace {

TEST(JsonText, StringConstants) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t\x01\x1F", "\"\\n\\r\\t\\u0001\\u001F\""},
      {"中文 é \U0001F600", "\"中文 é \U0001F600\""},
      {"\xE4\xB8", "\"\\uDCE4\\uDCB8\""},
      {"x\xFFy\x80", "\"x\\uDCFFy\\uDC80\""},
      {"\xED\xA0\x80", "\"\\uDCED\\uDCA0\\uDC80\""},
      {"\x7F", "\"\x7F\""},
  };
  for (const auto& [text, json] : cases) {
    std::string out = "[";
    kqscli::AppendJsonString(out, text);
    EXPECT_EQ(out, "[" + json) << json;
  }
}

// A UTF-16 text is written as its UTF-8 would be: the two agree on random
// texts of every kind of unit (controls, quotes, CJK, pairs and lone
// surrogates).
TEST(JsonText, StringConstantsOfUtf16AsOfTheirUtf8) {
  const char16_t kUnits[] = {u'a',  u'"',   u'\\',  u'\n',  u'\r',  u'\t',  0x01,   0x1F,   0x7F,   0x80,  0x7FF,
                             0x800, 0x4E2D, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFEFF, 0xFFFF};
  for (const std::u16string& text : kqstest::RandomTexts(kUnits, 20000, 777)) {
    std::string fromUnits = "x", fromUtf8 = "x";
    kqscli::AppendJsonString(fromUnits, std::u16string_view(text));
    kqscli::AppendJsonString(fromUtf8, CString(text).ToUtf8());
    EXPECT_EQ(fromUnits, fromUtf8);
  }
}

}  // namespace
