// The function table reader on documents of every kind: the XML forms a
// table may take, the faults that refuse one (with their line), and hostile
// shapes of several megabytes that must be read or refused in one pass.
#include <gtest/gtest.h>

#include <string>

#include "script/Decoding.h"
#include "script/TableLoader.h"

namespace {

using kqscli::FunctionTable;
using kqscli::LoadTable;
using kqscli::TableFault;

// When loaded is false, fault says why and where, and the table is expected to be empty.
struct Outcome {
  bool loaded;
  TableFault fault;
  FunctionTable table;
};

// Takes a std::string and not a C string because the UTF-16 documents contain zero bytes, at which
// a C string would end.
Outcome Load(const std::string& bytes) {
  Outcome outcome;
  outcome.loaded = LoadTable(bytes, &outcome.table, &outcome.fault);
  return outcome;
}

// Reserves the full size first, so that texts of several megabytes are built without repeated
// copying. times must not be negative, as it is multiplied into an unsigned size.
std::string Repeat(const std::string& piece, int times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Whether the system decodes GB18030: Windows does (code page 54936), wine 8
// does not, and says so.
bool SystemDecodesGb18030() {
  kqscli::CScriptDecoder decoder;
  std::u16string text;
  kqscli::Encoding used;
  kqscli::DecodeFault fault;
  // The input is a single ASCII letter, so the answer turns on whether the system has the decoder
  // and not on the bytes given. The decoded text is dropped.
  return decoder.Decode("a", kqscli::Encoding::kGb18030, text, &used, &fault);
}

// A complete function f with one parameter, matching its paramcount. It names its return value in
// words, while other documents here give a number such as "2"; both forms must load.
const char kExt[] = R"(<ext name="f" paramcount="1" returnvalue="return_bool"><param mode="0" nodetype="8"/></ext>)";

// --- forms of XML a table may take ------------------------------------------

struct Accepted {
  const char* title;
  std::string document;
  const char16_t* function;  // a function the table must hold, or null
  const char16_t* keyword;   // a keyword it must hold, or null
};

TEST(TableLoaderTest, ReadsTheFormsOfXml) {
  // A std::string copy, because a string literal and a char array cannot be joined with +.
  const std::string ext = kExt;
  // Values are checked after XML has resolved them: 0x43 is C and 68 is D, so
  // "A&amp;B&lt;&#x43;&#68;" must be stored as "A&B<CD". A "\r\n" counts as one line end and gives
  // one space, so "a\r\nb\tc\nd" becomes "a b c d", and the blanks around " K " are dropped from
  // the keyword.
  const Accepted cases[] = {
      {"empty root", "<kqs/>", nullptr, nullptr},
      {"declaration, comments and instructions",
       "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<!-- c -->\n<?pi data?>\n<kqs><!-- c --><?pi?>" + ext +
           "</kqs>\n<!-- end -->",
       u"f", nullptr},
      {"doctype with declarations but no entity",
       "<!DOCTYPE kqs SYSTEM \"kqs.dtd\" [\n<!ELEMENT kqs ANY>\n<!ATTLIST ext name CDATA \"a>b\">\n<!-- c -->\n]>\n"
       "<kqs>" +
           ext + "</kqs>",
       u"f", nullptr},
      {"single quotes, spaces around = and in end tags",
       "<kqs ><ext name = 'f' paramcount= \"0\" returnvalue ='2' ></ext ></kqs >", u"f", nullptr},
      {"character and predefined references in values",
       "<kqs><setkeywordlist><keyword name=\"A&amp;B&lt;&#x43;&#68;\"/></setkeywordlist>"
       "<ext name=\"&#x53D6;&#20540;\" paramcount=\"0\" returnvalue=\"2\"/></kqs>",
       u"取值", u"A&B<CD"},
      {"a character beyond the first plane by reference",
       "<kqs><ext name=\"&#x1F600;\" paramcount=\"0\" returnvalue=\"2\"/></kqs>", u"\U0001F600", nullptr},
      {"line ends and tabs in a value become spaces",
       "<kqs><setkeywordlist><keyword name=\"a\r\nb\tc\nd\"/></setkeywordlist></kqs>", nullptr, u"a b c d"},
      {"white space as text, CDATA and reference",
       "<kqs>\r\n\t<![CDATA[  ]]>&#32;&#x9;<setkeywordlist> <keyword name=\" K \"> </keyword></setkeywordlist></kqs>",
       nullptr, u"K"},
      {"UTF-8 byte order mark", "\xEF\xBB\xBF<kqs>" + ext + "</kqs>", u"f", nullptr},
      {"GB18030 by its declaration",
       "<?xml version=\"1.0\" encoding=\"GB18030\"?><kqs><ext name=\"\xC8\xA1\xD6\xB5\" paramcount=\"0\" "
       "returnvalue=\"2\"/></kqs>",
       u"取值", nullptr},
      {"ISO-8859-1 by its declaration",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><kqs><setkeywordlist><keyword name=\"\xC4\"/>"
       "</setkeywordlist></kqs>",
       nullptr, u"\u00C4"},
      {"namespace declarations passed over",
       "<kqs xmlns=\"urn:kqs\" xmlns:x=\"urn:x\"><ext name=\"f\" paramcount=\"0\" returnvalue=\"2\"/></kqs>", u"f",
       nullptr},
      {"GB2312 read as GBK",
       "<?xml version=\"1.0\" encoding=\"gb2312\"?><kqs><ext name=\"\xC8\xA1\" paramcount=\"0\" "
       "returnvalue=\"2\"/></kqs>",
       u"取", nullptr},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.title);
    // Passes over this one case where the system has no decoder for it. The case is picked by its
    // title, so a change to the title must be made here too. The std::string makes this a
    // comparison of text and not of pointers.
    if (std::string(c.title) == "GB18030 by its declaration" && !SystemDecodesGb18030()) continue;
    const Outcome outcome = Load(c.document);
    // A failed ASSERT leaves the whole test, so the cases after it are not run; the trace names
    // the one that failed.
    ASSERT_TRUE(outcome.loaded) << outcome.fault.line << ": " << outcome.fault.message.ToUtf8();
    if (c.function) {
      EXPECT_EQ(outcome.table.functions.count(c.function), 1u);
    }
    if (c.keyword) {
      EXPECT_EQ(outcome.table.keywords.count(c.keyword), 1u);
    }
  }
}

// UTF-16 with and without a byte order mark, in both byte orders.
TEST(TableLoaderTest, ReadsUtf16) {
  // The declaration names UTF-16 without a byte order, so without a mark the order can be told
  // only from the bytes themselves: "<" is 00 3C in big endian and 3C 00 in little endian.
  const std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<kqs><ext name=\"取值\" paramcount=\"0\" "
      u"returnvalue=\"2\"/></kqs>\n";
  for (bool big : {false, true}) {
    for (bool mark : {false, true}) {
      SCOPED_TRACE(std::string(big ? "big" : "little") + (mark ? " endian, marked" : " endian"));
      std::string bytes;
      if (mark) bytes = big ? "\xFE\xFF" : "\xFF\xFE";
      for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        // The braces build a string of these two bytes, whereas parentheses would select the
        // constructor that takes a count and a character. For 取, U+53D6, big endian writes 53 D6
        // and little endian D6 53.
        bytes += big ? std::string{high, low} : std::string{low, high};
      }
      const Outcome outcome = Load(bytes);
      ASSERT_TRUE(outcome.loaded) << outcome.fault.line << ": " << outcome.fault.message.ToUtf8();
      EXPECT_EQ(outcome.table.functions.count(u"取值"), 1u);
    }
  }
}

// --- faults -----------------------------------------------------------------

struct Refused {
  const char* title;
  std::string document;
  // Counted from 1, unlike the script lines of the suppression tests, which count from 0.
  int line;
  std::string message;  // empty: any message
};

// Each document is refused with its fault on its line.
template <size_t N>
void ExpectRefused(const Refused (&cases)[N]) {
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.title);
    const Outcome outcome = Load(c.document);
    // ASSERT needs a function that returns void, and on failure it leaves only this one: the
    // calling test goes on.
    ASSERT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.fault.line, c.line);
    EXPECT_EQ(outcome.fault.message.ToUtf8(), c.message);
  }
}

// Goes before the messages of the XML parser. Faults of the vocabulary, and the reader's own
// refusals of entities and of too many attributes, come without it, so the prefix tells the two
// kinds apart.
const char kNotXml[] = "not well-formed XML: ";

TEST(TableLoaderTest, RefusesWithLineAndFault) {
  const std::string notXml = kNotXml;
  const Refused cases[] = {
      {"entity declaration", "<?xml version=\"1.0\"?>\n<!DOCTYPE kqs [\n<!ENTITY q \"x\">\n]>\n<kqs/>", 3,
       "tables may not declare entities"},
      {"parameter entity declaration", "<!DOCTYPE kqs [<!ELEMENT kqs ANY>\n\n<!ENTITY % p \"x\">]><kqs/>", 3,
       "tables may not declare entities"},
      {"unparsed entity declaration",
       "<!DOCTYPE kqs [\n<!NOTATION n SYSTEM \"n\">\n<!ENTITY u SYSTEM \"file:///etc/passwd\" NDATA n>]><kqs/>", 3,
       "tables may not declare entities"},
      {"unparsed entity before its notation", "<!DOCTYPE kqs [<!ENTITY u PUBLIC \"-//x\" \"u.bin\" NDATA n>]><kqs/>", 1,
       "tables may not declare entities"},
      {"entity never declared", "<kqs>\n<keyword name=\"&q;\"/></kqs>", 2, "Entity 'q' not defined"},
      {"parameter entity reference", "<!DOCTYPE kqs [%p;]><kqs/>", 1, "PEReference: %p; not found"},
      {"reference to no character", "<kqs>\n\n<keyword name=\"&#0;\"/></kqs>", 3,
       "xmlParseCharRef: invalid xmlChar value 0"},
      {"reference to a surrogate", "<kqs><keyword name=\"&#xD800;\"/></kqs>", 1,
       "xmlParseCharRef: invalid xmlChar value 55296"},
      {"reference beyond Unicode", "<kqs><keyword name=\"&#99999999999999999999;\"/></kqs>", 1,
       "xmlParseCharRef: character reference out of bounds"},
      {"reference without digits", "<kqs><keyword name=\"&#x;\"/></kqs>", 1,
       "xmlParseCharRef: invalid xmlChar value 0"},
      {"attribute given twice", "<kqs>\n<ext name=\"a\" paramcount=\"0\" name=\"b\"/></kqs>", 2,
       "Attribute name redefined"},
      {"end tag not matching", "<kqs>\n<ext name=\"a\">\n</kqs>\n", 3,
       "Opening and ending tag mismatch: ext line 0 and kqs"},
      {"element not closed", "<kqs>\n<setkeywordlist>\n", 3, "Premature end of data in tag setkeywordlist line 2"},
      {"start tag not closed", "<kqs>\n<ext name=\"a\"", 2, "attributes construct error"},
      {"value not closed", "<kqs>\n<ext name=\"a/></kqs>", 2, "Unescaped '<' not allowed in attributes values"},
      {"value not closed at the end", "<kqs>\n<ext name='a", 2, "AttValue: ' expected"},
      {"value not quoted", "<kqs name=a/>", 1, "AttValue: \" or ' expected"},
      {"attributes not apart", "<kqs a='1'b='2'/>", 1, "attributes construct error"},
      {"comment not closed", "<kqs>\n<!-- x\n</kqs>", 3, "Comment not terminated"},
      {"double hyphen in a comment", "<kqs>\n<!-- a -- b -->\n</kqs>", 2, "Double hyphen within comment: <!-- a"},
      {"CDATA not closed", "<kqs><![CDATA[ ", 1, "Unregistered error message"},
      {"instruction not closed", "<kqs><?pi ", 1, "ParsePI: PI pi never end ..."},
      {"]]> in text", "<kqs>\n ]]> </kqs>", 2, "Sequence ']]>' not allowed in content"},
      {"control character", "<kqs>\x01</kqs>", 1, "PCDATA invalid Char value 1"},
      {"declaration not at the start", "\n<?xml version=\"1.0\"?><kqs/>", 2,
       "XML declaration allowed only at the start of the document"},
      {"bad version", "<?xml version=\"2.0\"?><kqs/>", 1, "Unsupported version '2.0'"},
      {"content after the root", "<kqs/>\n<kqs/>", 2, "Extra content at the end of the document"},
      {"text before the root", "x<kqs/>", 1, "Start tag expected, '<' not found"},
      {"no root", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", 3, "Start tag expected, '<' not found"},
      {"empty document", "", 1, "Document is empty"},
      {"doctype not closed", "<!DOCTYPE kqs [\n<!ELEMENT kqs ANY>", 2,
       "internal error: xmlParseInternalSubset: error detected in Markup declaration"},
      {"invalid UTF-8", "<kqs>\n<ext name=\"\xFF\"/></kqs>", 2,
       "Input is not proper UTF-8, indicate encoding !\nBytes: 0xFF 0x22 0x2F 0x3E"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.title);
    const Outcome outcome = Load(c.document);
    ASSERT_FALSE(outcome.loaded);
    // A refused document must leave nothing in the table, even when the fault comes after elements
    // that were read.
    EXPECT_TRUE(outcome.table.functions.empty() && outcome.table.keywords.empty());
    EXPECT_EQ(outcome.fault.line, c.line);
    const std::string message = outcome.fault.message.ToUtf8();
    // Entity refusals are the reader's own and carry no prefix. They are recognised by their exact
    // text, so this string must match the one in the cases. The other cases store only the part
    // after the prefix: "Document is empty" is compared as "not well-formed XML: Document is
    // empty".
    const bool entity = c.message == "tables may not declare entities";
    EXPECT_EQ(message, entity ? c.message : notXml + c.message);
  }
}

TEST(TableLoaderTest, RefusesAnEncodingItCannotRead) {
  const Outcome outcome = Load("<?xml version=\"1.0\" encoding=\"KQS-NO-SUCH\"?>\n<kqs/>");
  ASSERT_FALSE(outcome.loaded);
  EXPECT_EQ(outcome.fault.line, 1);
  EXPECT_EQ(outcome.fault.message.ToUtf8(), std::string(kNotXml) + "Unsupported encoding KQS-NO-SUCH");
}

// A document that is not well formed is reported as such, even where a
// fault of the vocabulary comes first; text is refused wherever it stands.
TEST(TableLoaderTest, XmlFaultsBeforeTableFaults) {
  Outcome outcome = Load("<kqs><oops/>\n<ext></kqs>");
  ASSERT_FALSE(outcome.loaded);
  EXPECT_EQ(outcome.fault.line, 2);
  EXPECT_EQ(outcome.fault.message.ToUtf8(),
            std::string(kNotXml) + "Opening and ending tag mismatch: ext line 0 and kqs");

  // The same fault reached in three ways: plain text, a CDATA section and a character given by
  // reference. White space in these forms is accepted, as ReadsTheFormsOfXml shows, so the check
  // must look at the resolved characters and not at the form.
  const char* texts[] = {"<kqs>\n<ext name='f' paramcount='0' returnvalue='2'>x</ext></kqs>",
                         "<kqs>\n<ext name='f' paramcount='0' returnvalue='2'><![CDATA[x]]></ext></kqs>",
                         "<kqs>\n<ext name='f' paramcount='0' returnvalue='2'>&lt;</ext></kqs>"};
  for (const char* text : texts) {
    outcome = Load(text);
    ASSERT_FALSE(outcome.loaded) << text;
    EXPECT_EQ(outcome.fault.line, 2) << text;
    EXPECT_EQ(outcome.fault.message.ToUtf8(), "unexpected text in <ext>") << text;
  }
}

// Of the faults of the vocabulary, the one that stands first is reported,
// duplicates (found once the document is read) among them.
TEST(TableLoaderTest, FirstTableFaultInDocumentOrder) {
  const char kA[] = "<ext name='a' paramcount='0' returnvalue='2'/>\n";
  const Refused cases[] = {
      {"a duplicate before another fault", std::string("<kqs>\n") + kA + kA + "<oops/>\n</kqs>", 3,
       "duplicate function name a (first defined on line 2)"},
      {"another fault before a duplicate", std::string("<kqs>\n") + kA + "<oops/>\n" + kA + "</kqs>", 3,
       "unknown element <oops> in <kqs>"},
      {"a duplicate with a bad paramcount",
       std::string("<kqs>\n") + kA + "<ext name='a' paramcount='x' returnvalue='2'/>\n</kqs>", 3,
       "duplicate function name a (first defined on line 2)"},
  };
  ExpectRefused(cases);
}

// --- hostile shapes ---------------------------------------------------------
//
// Each is up to a few megabytes, generated here. Read by libxml2 without
// the guards, the entity case took 46 s and a gigabyte and was accepted,
// the attribute cases ran for minutes, and the namespace and default
// attribute cases cost each element a walk of thousands of declarations:
// the test's time limit catches a return of such a cost.

TEST(TableLoaderTest, EntityExpansionIsRefusedUnexpanded) {
  // The document is some 620 KB, but its 200,000 references to a text of 20,000 characters would
  // expand to 4,000,000,000 characters.
  const std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE kqs [<!ENTITY q \"" + std::string(20000, 'x') +
                               "\">]>\n<kqs><ext name=\"" + Repeat("&q;", 200000) +
                               "\" paramcount=\"0\" returnvalue=\"2\"/></kqs>\n";
  const Outcome outcome = Load(document);
  ASSERT_FALSE(outcome.loaded);
  EXPECT_EQ(outcome.fault.line, 2);
  EXPECT_EQ(outcome.fault.message.ToUtf8(), "tables may not declare entities");
}

TEST(TableLoaderTest, HostileShapes) {
  std::string distinct, some, xmlns, nested, defaults;
  for (int i = 0; i < 200000; ++i) distinct += " a" + std::to_string(i) + "='1'";
  // The case that uses this adds a7 a second time at the end. It expects the message about the
  // limit and not the one about a redefined attribute, so counting must come before any search for
  // duplicates.
  for (int i = 0; i < 20000; ++i) some += " a" + std::to_string(i) + "='1'";
  for (int i = 0; i < 100000; ++i) xmlns += " xmlns:p" + std::to_string(i) + "='u" + std::to_string(i) + "'";
  // 250 levels of 64 namespaces each, all in scope at the innermost.
  for (int level = 0; level < 250; ++level) {
    // Each level has exactly 64 attributes, which the limit still allows, and 250 levels with the
    // root and the innermost element stay below the depth limit of 256. Larger numbers would have
    // the document refused for another reason and the namespace lookup would go untested.
    nested += "<n";
    // level * 64 + i runs from 0 to 15999, so no prefix repeats. p0 is declared on the outermost
    // level, the farthest from the 200,000 elements that use it.
    for (int i = 0; i < 64; ++i) nested += " xmlns:p" + std::to_string(level * 64 + i) + "='u'";
    nested += ">";
  }
  for (int i = 0; i < 10000; ++i) defaults += " d" + std::to_string(i) + " CDATA 'x'";
  const std::string tooMany = "more than 64 attributes on one element";
  const Refused cases[] = {
      {"200,000 attributes on one element", "<kqs>\n<ext" + distinct + "/></kqs>", 2, tooMany},
      {"20,000 attributes, the last one given twice", "<kqs>\n<ext" + some + " a7='2'/></kqs>", 2, tooMany},
      {"100,000 namespaces and 100,000 elements using the first",
       "<kqs>\n<ext xmlns:p='u'" + xmlns + ">" + Repeat("<p:x/>", 100000) + "</ext></kqs>", 2, tooMany},
      {"16,000 namespaces in scope and 200,000 elements using the first",
       "<kqs>\n" + nested + Repeat("<p0:x/>", 200000) + Repeat("</n>", 250) + "</kqs>", 2,
       "unknown element <n> in <kqs>"},
      {"10,000 default attributes and 200,000 elements they apply to",
       "<!DOCTYPE kqs [<!ATTLIST a" + defaults + ">]>\n<kqs>\n" + Repeat("<a/>", 200000) + "</kqs>", 3,
       "unknown element <a> in <kqs>"},
      {"300,000 levels, never closed", "<kqs>\n" + Repeat("<a>", 300000), 2,
       "not well-formed XML: Excessive depth in document: 256 use XML_PARSE_HUGE option"},
      {"300,000 levels, closed", "<kqs>\n" + Repeat("<a>", 300000) + Repeat("</a>", 300000) + "</kqs>", 2,
       "not well-formed XML: Excessive depth in document: 256 use XML_PARSE_HUGE option"},
      {"a name of 1 MB", "<kqs>\n<" + std::string(1000000, 'n') + "/></kqs>", 2, ""},
      {"a value of 1 MB", "<kqs>\n<ext name='" + std::string(1000000, 'v') + "' paramcount='9' returnvalue='2'/></kqs>",
       2, "paramcount \"9\" of function " + std::string(1000000, 'v') + " is not a whole number from 0 to 8"},
      {"300,000 comments, then a fault",
       "<kqs>" + Repeat("<!-- c -->", 300000) + "\n<ext name='a' paramcount='0'/></kqs>", 2,
       "<ext> lacks the attribute returnvalue"},
      {"300,000 references in one value",
       "<kqs>\n<ext name='" + Repeat("&amp;", 300000) + "' paramcount='9' returnvalue='2'/></kqs>", 2, ""},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.title);
    const Outcome outcome = Load(c.document);
    ASSERT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.fault.line, c.line);
    // Two shapes, the name of 1 MB and the 300,000 references, leave the wording open. For them it
    // is enough that some message is given on the right line.
    if (!c.message.empty()) {
      EXPECT_EQ(outcome.fault.message.ToUtf8(), c.message);
    } else {
      EXPECT_FALSE(outcome.fault.message.IsEmpty());
    }
  }
}

// The count of attributes that refuses an element before libxml2 reads it:
// exact at the limit, in every layout of the bytes libxml2 may read and in
// an encoding whose markup is not its ASCII bytes, and blind to '=' signs
// outside start tags.
TEST(TableLoaderTest, AttributeLimit) {
  // The names a0, a1 and so on are all different, so the count is the only thing that can be wrong
  // with the attributes as XML.
  auto attributes = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "='1'";
    return text;
  };
  // Widens ASCII to two bytes a character by adding a zero byte, before it for big endian and
  // after it for little: "=" becomes 00 3D or 3D 00. It adds no byte order mark; the cases that
  // want one write it themselves.
  auto utf16 = [](const std::string& ascii, bool big) {
    std::string bytes;
    for (char c : ascii) bytes += big ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
  };
  const std::string tooMany = "more than 64 attributes on one element";
  // Far above the limit of 64, so counting even one of these runs as attributes would change the
  // message.
  const std::string equals(1000, '=');
  // Single bytes that announce two-byte text after them. One of the two cases that use it adds a
  // blank, which shifts the UTF-16 part by one byte, so together they cover both alignments of its
  // units.
  const std::string declared = "<?xml version='1.0' encoding='UTF-16LE'?>";
  std::string utf7;  // each '=' written as "+AD0-"
  // 65 attributes, one more than allowed. A count of "=" bytes would miss them, since in this form
  // that byte does not occur.
  for (int i = 0; i < 65; ++i) utf7 += " a" + std::to_string(i) + "+AD0-'1'";
  const Refused cases[] = {
      {"64 attributes: the vocabulary's fault", "<kqs>\n<ext" + attributes(64) + "/></kqs>", 2,
       "unknown attribute a0 on <ext>"},
      {"65 attributes, on the line of the tag's '<'", "<kqs>\n\n<ext\n" + attributes(65) + "\n/></kqs>", 3, tooMany},
      {"'=' signs in a comment, an instruction, a CDATA section and a doctype",
       "<!DOCTYPE kqs [<!-- " + equals + " --><!ATTLIST ext a CDATA '" + equals + "'>]>\n<kqs><!--" + equals +
           "--><?pi " + equals + "?><![CDATA[" + equals + "]]></kqs>",
       2, "unexpected text in <kqs>"},
      {"65 attributes in UTF-16, little endian", "\xFF\xFE" + utf16("<kqs>\n<ext" + attributes(65) + "/></kqs>", false),
       2, tooMany},
      {"65 attributes in UTF-16, big endian", "\xFE\xFF" + utf16("<kqs>\n<ext" + attributes(65) + "/></kqs>", true), 2,
       tooMany},
      {"65 attributes in UTF-16 after a declaration in single bytes, at an even offset",
       declared + utf16("<kqs>\n<ext" + attributes(65) + "/></kqs>", false), 2, tooMany},
      {"65 attributes in UTF-16 after a declaration in single bytes, at an odd offset",
       declared + " " + utf16("<kqs>\n<ext" + attributes(65) + "/></kqs>", false), 2, tooMany},
#ifdef _WIN32
      // libxml2 on Windows has no converter for UTF-7 (it is built without
      // iconv): such a table is refused as it starts.
      {"UTF-7, which is not read", "<?xml version='1.0' encoding='UTF-7'?>\n<kqs>\n<ext" + utf7 + "/></kqs>", 1,
       "not well-formed XML: Unsupported encoding UTF-7"},
#elif defined(__EMSCRIPTEN__)
      // emscripten's iconv reads no UTF-7: the WebAssembly build refuses
      // such a document for its encoding, before any attribute.
      {"65 attributes in UTF-7, an encoding the WebAssembly build cannot read",
       "<?xml version='1.0' encoding='UTF-7'?>\n<kqs>\n<ext" + utf7 + "/></kqs>", 1,
       "not well-formed XML: Unsupported encoding UTF-7"},
#else
      {"65 attributes in UTF-7, where '=' need not be its byte",
       "<?xml version='1.0' encoding='UTF-7'?>\n<kqs>\n<ext" + utf7 + "/></kqs>", 3, tooMany},
#endif
  };
  ExpectRefused(cases);
}

// Names chosen to fall into one slot of the table's hash map would make
// every lookup walk all of them: such a table is refused. The names are
// found with the map's own slot function, whatever the hash.
TEST(TableLoaderTest, RefusesNamesCrowdedIntoOneSlot) {
  const size_t kNames = 200;
  // Taken from the table's own member, so the probe keeps the same hash and slot function if the
  // type of the map changes.
  decltype(FunctionTable::functions) probe;
  // Fixes the number of slots as for a map made ready for 200 names. No name is ever inserted, so
  // the slots do not change during the search.
  probe.reserve(kNames);
  for (bool keywords : {false, true}) {
    SCOPED_TRACE(keywords ? "keywords" : "functions");
    std::string document = keywords ? "<kqs><setkeywordlist>\n" : "<kqs>\n";
    size_t found = 0;
    // The loop is bounded by the names found and not by i, since how many must be tried depends on
    // the hash.
    for (int i = 0; found < kNames; ++i) {
      const std::string name = "n" + std::to_string(i);
      // Keeps only names that fall into slot 0, a slot that exists whatever their number.
      if (probe.bucket(CString::FromUtf8(name)) != 0) continue;
      ++found;
      document +=
          keywords ? "<keyword name='" + name + "'/>\n" : "<ext name='" + name + "' paramcount='0' returnvalue='2'/>\n";
    }
    const Outcome outcome = Load(document + (keywords ? "</setkeywordlist></kqs>" : "</kqs>"));
    ASSERT_FALSE(outcome.loaded);
    EXPECT_GT(outcome.fault.line, 2);
    EXPECT_NE(outcome.fault.message.ToUtf8().find("share one slot of the lookup table"), std::string::npos)
        << outcome.fault.message.ToUtf8();
  }
}

// Many functions and keywords load; a duplicate name at the end is found
// with the line of the first.
TEST(TableLoaderTest, ManyFunctions) {
  std::string document = "<kqs>\n<setkeywordlist>";
  for (int i = 0; i < 10000; ++i) document += "<keyword name='k" + std::to_string(i) + "'/>";
  document += "</setkeywordlist>\n";
  for (int i = 0; i < 10000; ++i)
    document +=
        "<ext name='f" + std::to_string(i) + "' paramcount='1' returnvalue='4'><param mode='0' nodetype='8'/></ext>\n";
  Outcome outcome = Load(document + "</kqs>");
  ASSERT_TRUE(outcome.loaded) << outcome.fault.message.ToUtf8();
  EXPECT_EQ(outcome.table.functions.size(), 10000u);
  EXPECT_EQ(outcome.table.keywords.size(), 10000u);
  // The last function is looked up to show that entries keep their own data at this size, not only
  // that the count is right.
  EXPECT_EQ(outcome.table.functions.at(u"f9999").paramCount, 1);

  outcome = Load(document + "<ext name='f5' paramcount='0' returnvalue='4'/></kqs>");
  ASSERT_FALSE(outcome.loaded);
  EXPECT_EQ(outcome.fault.line, 10003);
  EXPECT_EQ(outcome.fault.message.ToUtf8(), "duplicate function name f5 (first defined on line 8)");
}

}  // namespace
