// The script decoder on both systems: iconv on POSIX, the code pages on
// Windows. The same bytes must give the same text, or the same fault at the
// same byte.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/CString.h"
#include "script/Decoding.h"

namespace {

using kqscli::CScriptDecoder;
using kqscli::DecodeFault;
using kqscli::Encoding;

struct Decoded {
  bool ok;
  std::u16string text;
  DecodeFault fault;
  Encoding used;
};

Decoded Decode(const std::string& bytes, Encoding fallback) {
  CScriptDecoder decoder;
  Decoded d;
  d.ok = decoder.Decode(bytes, fallback, d.text, &d.used, &d.fault);
  return d;
}

// Windows has code page 54936 for GB18030; wine 8 has not, and the decoder
// then says that the system cannot decode it.
bool SystemDecodes(Encoding encoding) {
  const Decoded d = Decode("a", encoding);
  if (!d.ok) {
    EXPECT_EQ(d.fault.message.ToUtf8(), std::string("this system cannot decode ") + EncodingName(encoding));
  }
  return d.ok;
}

struct Case {
  const char* title;
  Encoding encoding;
  std::string bytes;
  const char16_t* text;  // the whole text, or what comes before the fault
  std::string fault;     // empty: decoded
};

void Expect(const Case& c) {
  SCOPED_TRACE(c.title);
  const Decoded d = Decode(c.bytes, c.encoding);
  EXPECT_EQ(d.ok, c.fault.empty()) << d.fault.message.ToUtf8();
  EXPECT_EQ(d.text, c.text);
  if (!c.fault.empty()) {
    EXPECT_EQ(d.fault.message.ToUtf8(), c.fault);
  }
}

// Faults are told at the first byte of the character that is not one, or
// that the text ends inside.
TEST(DecodingTest, Gb18030) {
  if (!SystemDecodes(Encoding::kGb18030)) GTEST_SKIP() << "this system has no GB18030 code page (wine 8)";
  const Case cases[] = {
      {"two-byte characters", Encoding::kGb18030, "\xC8\xA1\xD6\xB5", u"取值", ""},
      {"four-byte characters in and beyond the first plane", Encoding::kGb18030, "\x81\x30\x81\x30\x90\x30\x81\x30",
       u"\u0080\U00010000", ""},
      {"0x80 starts nothing", Encoding::kGb18030, "a\x80", u"a", "invalid GB18030: byte 0x80 at byte offset 1"},
      {"0xFF starts nothing", Encoding::kGb18030, "a\xFF", u"a", "invalid GB18030: byte 0xFF at byte offset 1"},
      {"a bad second byte", Encoding::kGb18030, "a\x81\x7F", u"a", "invalid GB18030: byte 0x81 at byte offset 1"},
      {"a bad third byte", Encoding::kGb18030, "a\x81\x30\x20\x30", u"a",
       "invalid GB18030: byte 0x81 at byte offset 1"},
      {"a four-byte code that maps to nothing", Encoding::kGb18030, "a\x84\x31\xA5\x30", u"a",
       "invalid GB18030: byte 0x84 at byte offset 1"},
      {"cut after one byte", Encoding::kGb18030, "a\x81", u"a",
       "invalid GB18030: the text ends inside a character that starts at byte offset 1"},
      {"cut inside a four-byte character", Encoding::kGb18030, "a\x81\x30\x81", u"a",
       "invalid GB18030: the text ends inside a character that starts at byte offset 1"},
      {"after a byte order mark, offsets count it", Encoding::kGb18030,
       "\xEF\xBB\xBF"
       "a\xFF",
       u"a", "invalid UTF-8: byte 0xFF at byte offset 4"},
  };
  for (const Case& c : cases) Expect(c);
}

// On Windows code page 936 also maps GBK's user-defined areas (AAA1-AFFE,
// F8A1-FEFE, A140-A7A0) to private-use characters, and a few codes iconv
// leaves unmapped (A2E3, D7FA-D7FE, ...); the cases keep to what both read
// alike.
TEST(DecodingTest, Gbk) {
  if (!SystemDecodes(Encoding::kGbk)) GTEST_SKIP() << "this system has no GBK code page";
  const Case cases[] = {
      {"two-byte characters and the euro sign", Encoding::kGbk, "\xC8\xA1\xD6\xB5\x80", u"取值€", ""},
      {"0xFF starts nothing", Encoding::kGbk, "a\xFF", u"a", "invalid GBK: byte 0xFF at byte offset 1"},
      {"no four-byte characters", Encoding::kGbk, "a\x81\x30\x81\x30", u"a", "invalid GBK: byte 0x81 at byte offset 1"},
      {"cut after one byte", Encoding::kGbk, "a\x81", u"a",
       "invalid GBK: the text ends inside a character that starts at byte offset 1"},
  };
  for (const Case& c : cases) Expect(c);
}

// A fault far into a long text is found at its byte, and all before it is
// decoded (the code pages convert a long text in parts).
TEST(DecodingTest, FaultFarIntoALongText) {
  for (Encoding encoding : {Encoding::kGbk, Encoding::kGb18030}) {
    if (!SystemDecodes(encoding)) continue;
    SCOPED_TRACE(EncodingName(encoding));
    std::string bytes;
    std::u16string text;
    for (int i = 0; i < 50000; ++i) bytes += "x\xD6\xB5", text += u"x值";
    const Decoded cut = Decode(bytes + "\xD6", encoding);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.fault.byteOffset, 150000u);
    EXPECT_EQ(cut.text, text);
    const Decoded bad = Decode(bytes + "\xFF" + bytes, encoding);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.fault.byteOffset, 150000u);
    EXPECT_EQ(bad.text, text);
    const Decoded whole = Decode(bytes + bytes, encoding);
    EXPECT_TRUE(whole.ok);
    EXPECT_EQ(whole.text, text + text);
  }
}

// UTF-8 against the plain reading of one character at a time
// (CString::FromUtf8, which makes U+FFFD of what is ill-formed), over texts
// made of well-formed characters of every length and of the forms that are
// not: a text that decodes reads as the plain reading has it, and one that
// does not decodes up to a character that the plain reading refuses too.
TEST(DecodingTest, Utf8AgreesWithThePlainReading) {
  const char* const pieces[] = {
      "a",
      "\n",
      " ",
      "\xE4\xB8\xAD",
      "\xE5\xAE\xA2\xE6\x88\xB7",
      "\xE0\xA0\x80",
      "\xEF\xBF\xBF",
      "\xED\x9F\xBF",
      "\xEE\x80\x80",
      "\xEF\xBF\xBD",
      "\xC2\x80",
      "\xDF\xBF",
      "\xF0\x9F\x98\x80",
      "\xF4\x8F\xBF\xBF",
      "\xE0\x9F\xBF",  // overlong
      "\xED\xA0\x80",  // a surrogate
      "\xC0\x80",
      "\xF4\x90\x80\x80",
      "\x80",
      "\xBF",
      "\xE4",
      "\xE4\xB8",
      "\xE4\x41\x80",
      "\xE4\xB8\x41",
      "\xFF",
  };
  const size_t count = sizeof pieces / sizeof pieces[0];
  std::mt19937 random(8);
  for (int trial = 0; trial < 20000; ++trial) {
    // Mostly well formed, as files are; "a" first, so that no byte order
    // mark starts it.
    std::string bytes = "a";
    const size_t length = random() % 40;
    for (size_t k = 0; k < length; ++k) bytes += pieces[random() % 4 == 0 ? random() % count : 3 + random() % 2];
    const Decoded d = Decode(bytes, Encoding::kUtf8);
    const std::u16string plain(CString::FromUtf8(bytes).View());
    if (d.ok) {
      ASSERT_EQ(d.text, plain);
      continue;
    }
    const size_t at = d.fault.byteOffset;
    ASSERT_LT(at, bytes.size());
    ASSERT_EQ(d.text, std::u16string(CString::FromUtf8(std::string_view(bytes).substr(0, at)).View()));
    ASSERT_EQ(CString::FromUtf8(std::string_view(bytes).substr(at))[0], u'\xFFFD');
    ASSERT_NE(std::string_view(bytes).substr(at, 3), "\xEF\xBF\xBD");
  }
}

// The encoding a file read as UTF-8 for want of -e most likely is: UTF-16
// only where its NUL bytes stand as UTF-16 holds them, a few NULs in UTF-8
// text are no sign of it, and GB18030 only for text that is not UTF-8.
TEST(DecodingTest, LikelyEncodingOfAFileReadAsUtf8) {
  struct Case {
    const char* title;
    std::string bytes;
    bool utf8Valid;
    bool found;
    Encoding likely;
  };
  const std::string le("B\0E\0G\0I\0N\0:\0 \0f\0\n\0", 18);
  std::string be(le.size(), '\0');
  for (size_t i = 0; i + 1 < le.size(); i += 2) be[i] = le[i + 1], be[i + 1] = le[i];
  const Case cases[] = {
      {"ASCII in UTF-16LE", le, true, true, Encoding::kUtf16LE},
      {"ASCII in UTF-16BE", be, true, true, Encoding::kUtf16BE},
      {"UTF-8 with a run of NULs", std::string("BEGIN: f\n${\n  x.a\0\0;\n}\n", 20), true, false, Encoding::kUtf8},
      {"UTF-8 with NULs in every other place for a while", std::string("BEGIN: f\n${\n  x\0a\0b\0;\n}\n", 22), true,
       false, Encoding::kUtf8},
      {"UTF-16LE cut to an odd length", le.substr(0, 17), true, false, Encoding::kUtf8},
      {"Chinese in UTF-16LE, one ASCII character", std::string("\x7D\x51\x70\x65\x0A\x00", 6), false, true,
       Encoding::kUtf16LE},
      {"UTF-16LE with an unpaired surrogate", le + std::string("\x00\xD8", 2), false, false, Encoding::kUtf8},
      // Where GB18030 cannot be decoded (wine 8), GBK, which can; where
      // neither can (WebAssembly), no guess.
      {"GB18030 without NULs", "\xD6\xD0\xCE\xC4", false,
       SystemDecodes(Encoding::kGb18030) || SystemDecodes(Encoding::kGbk),
       SystemDecodes(Encoding::kGb18030) ? Encoding::kGb18030 : Encoding::kGbk},
  };
  CScriptDecoder decoder;
  for (const Case& c : cases) {
    std::u16string out(CScriptDecoder::Capacity(c.bytes), u'\0');
    Encoding likely = Encoding::kUtf8;
    EXPECT_EQ(decoder.LikelyEncoding(c.bytes, c.utf8Valid, &out[0], &likely), c.found) << c.title;
    if (c.found) {
      EXPECT_EQ(likely, c.likely) << c.title;
    }
  }
}

}  // namespace
