#include "script/TableLoader.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "script/Messages.h"
#include "script/XmlEncodings.h"

namespace kqscli {

namespace {

// ---------------------------------------------------------------------------
// The vocabulary of the table: element and attribute names, and the values
// of returnvalue, mode and nodetype.

struct NamedValue {
  const char16_t* name;
  int value;
};

const NamedValue kReturnTypes[] = {{u"return_void", return_void},       {u"return_bool", return_bool},
                                   {u"return_integer", return_integer}, {u"return_string", return_string},
                                   {u"return_float", return_float},     {u"return_double", return_double}};
const NamedValue kModes[] = {{u"ParamElement", ParamElement},
                             {u"ParamFormal", ParamFormal},
                             {u"ParamExpression", ParamExpression},
                             {u"ParamCondition", ParamCondition}};
const NamedValue kNodeTypes[] = {{u"e_filter_func", e_filter_func},        {u"e_const_string", e_const_string},
                                 {u"e_const_float", e_const_float},        {u"e_const_integer", e_const_integer},
                                 {u"e_const_keyword", e_const_keyword},    {u"e_const_member", e_const_member},
                                 {u"e_const_member_g", e_const_member_g},  {u"e_expression", e_expression},
                                 {u"e_const_secstring", e_const_secstring}};

// White space of XML: what names and values are trimmed of, and what may
// stand between elements.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A plain decimal number, at most max.
bool ParseNumber(std::u16string_view text, int max, int* value) {
  text = Trim(text);
  if (text.empty() || text.size() > 9) return false;
  int result = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    result = result * 10 + (c - u'0');
  }
  if (result > max) return false;
  *value = result;
  return true;
}

// A name of the vocabulary or a plain number up to max.
template <size_t N>
bool ParseNamed(std::u16string_view text, const NamedValue (&names)[N], int max, int* value) {
  text = Trim(text);
  for (const NamedValue& entry : names) {
    if (text == entry.name) {
      *value = entry.value;
      return true;
    }
  }
  return ParseNumber(text, max, value);
}

// Node types: names or numbers joined by "|".
bool ParseNodeTypes(std::u16string_view text, int* value) {
  int result = 0;
  size_t start = 0;
  while (true) {
    size_t bar = text.find(u'|', start);
    std::u16string_view part = text.substr(start, bar == std::u16string_view::npos ? bar : bar - start);
    int bits;
    if (!ParseNamed(part, kNodeTypes, 511, &bits)) return false;
    result |= bits;
    if (bar == std::u16string_view::npos) break;
    start = bar + 1;
  }
  *value = result;
  return true;
}

struct Attribute {
  std::u16string_view name;
  std::u16string_view value;  // references replaced, white space normalised
};

// Builds the table from the elements of the document as the XML reader
// meets them. The first fault of the vocabulary is kept and ends the
// building; the reader still goes on to the end, since a document that is
// not well formed is reported as such whatever else is wrong in it. The
// names are kept in document order and go into the table's maps only in
// Finish, once they are known not to be duplicates nor crowded.
class CTableBuilder {
 public:
  explicit CTableBuilder(FunctionTable* table) : m_table(table) {}

  const TableFault& Fault() const { return m_fault; }

  // An element opens; parent is the name of the element it stands in.
  void Start(std::u16string_view name, const std::vector<Attribute>& attributes, std::u16string_view parent, int line) {
    if (m_refused) return;
    const Kind in = m_open.empty() ? kDocument : m_open.back();
    Kind kind = kDocument;
    if (in == kDocument && name != u"kqs") return Fail(line, kMsgTableBadRoot.text, name);
    if (in == kDocument) {
      kind = kRoot;
      if (!CheckAttributes(attributes, name, nullptr, 0, line)) return;
    } else if (in == kRoot && name == u"setkeywordlist") {
      kind = kKeywords;
      if (!CheckAttributes(attributes, name, nullptr, 0, line)) return;
    } else if (in == kRoot && name == u"ext") {
      kind = kFunction;
      if (!StartFunction(attributes, line)) return;
    } else if (in == kKeywords && name == u"keyword") {
      kind = kKeyword;
      if (!Keyword(attributes, line)) return;
    } else if (in == kFunction && name == u"param") {
      kind = kParam;
      if (!Param(attributes, line)) return;
    } else {
      return Fail(line, kMsgTableUnknownElement.text, name, parent);
    }
    m_open.push_back(kind);
  }

  // The element opened last closes.
  void End() {
    if (m_refused) return;
    const Kind kind = m_open.back();
    m_open.pop_back();
    if (kind == kFunction) EndFunction();
  }

  // The document has been read whole and is well formed: the faults that
  // need every name are looked for, and the table filled. The fault that
  // stands first in the document is the one reported.
  bool Finish() {
    size_t again, first;
    const std::vector<size_t> functions = Distinct(m_functionNames, &again, &first);
    if (again != std::string_view::npos && (!m_refused || m_functionNames[again].line <= m_fault.line)) {
      // A duplicate and a fault of the same element: the duplicate, as it
      // is the first thing found wrong with that element.
      m_refused = false;
      Fail(m_functionNames[again].line, kMsgTableDuplicateFunction.text, m_functionNames[again].name,
           m_functionNames[first].line);
    }
    size_t keywordAgain, keywordFirst, at, with;
    const std::vector<size_t> keywords = Distinct(m_keywords, &keywordAgain, &keywordFirst);
    if (Crowded(m_table->functions, m_functionNames, functions, &at, &with))
      Crowd(m_functionNames[at].line, m_functionNames[with].name, m_functionNames[at].name);
    if (Crowded(m_table->keywords, m_keywords, keywords, &at, &with))
      Crowd(m_keywords[at].line, m_keywords[with].name, m_keywords[at].name);
    if (m_refused) return false;
    for (const FunctionDef& def : m_functions) m_table->functions.emplace(def.name, def);
    for (size_t index : keywords) m_table->keywords.emplace(m_keywords[index].name, 1);
    return true;
  }

  // Text that is not white space, inside the element named parent.
  void Text(std::u16string_view parent, int line) {
    if (!m_refused) Fail(line, kMsgTableUnexpectedText.text, parent);
  }

 private:
  enum Kind { kDocument, kRoot, kKeywords, kKeyword, kFunction, kParam };

  // Crowding is reported unless a fault stands before it.
  void Crowd(int line, const CString& first, const CString& name) {
    if (m_refused && m_fault.line <= line) return;
    m_refused = false;
    Fail(line, kMsgTableCrowdedNames.text, first, name, kMaxSharing);
  }

  template <class... Args>
  void Fail(int line, const char16_t* format, const Args&... args) {
    m_fault.line = line;
    m_fault.message.Format(format, args...);
    m_refused = true;
  }

  // Every attribute must be one of known.
  bool CheckAttributes(const std::vector<Attribute>& attributes, std::u16string_view element,
                       const std::u16string_view* known, size_t count, int line) {
    for (const Attribute& attribute : attributes) {
      if (std::find(known, known + count, attribute.name) == known + count) {
        Fail(line, kMsgTableUnknownAttribute.text, attribute.name, element);
        return false;
      }
    }
    return true;
  }

  // The values of the required attributes names, in that order, after
  // CheckAttributes has passed.
  template <size_t N>
  bool Required(const std::vector<Attribute>& attributes, std::u16string_view element,
                const std::u16string_view (&names)[N], std::u16string_view (&values)[N], int line) {
    if (!CheckAttributes(attributes, element, names, N, line)) return false;
    for (size_t i = 0; i < N; ++i) {
      auto found = std::find_if(attributes.begin(), attributes.end(),
                                [&](const Attribute& attribute) { return attribute.name == names[i]; });
      if (found == attributes.end()) {
        Fail(line, kMsgTableMissingAttribute.text, element, names[i]);
        return false;
      }
      values[i] = found->value;
    }
    return true;
  }

  bool Keyword(const std::vector<Attribute>& attributes, int line) {
    static const std::u16string_view kNames[] = {u"name"};
    std::u16string_view values[1];
    if (!Required(attributes, u"keyword", kNames, values, line)) return false;
    const std::u16string_view name = Trim(values[0]);
    if (name.empty()) {
      Fail(line, kMsgTableEmptyName.text, u"keyword");
      return false;
    }
    m_keywords.push_back({CString(name), line});
    return true;
  }

  bool StartFunction(const std::vector<Attribute>& attributes, int line) {
    static const std::u16string_view kNames[] = {u"name", u"paramcount", u"returnvalue"};
    std::u16string_view values[3];
    if (!Required(attributes, u"ext", kNames, values, line)) return false;
    const std::u16string_view name = Trim(values[0]);
    if (name.empty()) {
      Fail(line, kMsgTableEmptyName.text, u"ext");
      return false;
    }
    m_def = FunctionDef();
    m_def.name = CString(name);
    m_defLine = line;
    m_seen = 0;
    // Duplicates are found once the document is read, as if here.
    m_functionNames.push_back({m_def.name, line});
    if (!ParseNumber(values[1], FunctionDef::kMaxParams, &m_declared)) {
      Fail(line, kMsgTableBadParamCount.text, values[1], m_def.name);
      return false;
    }
    int returnValue;
    if (!ParseNamed(values[2], kReturnTypes, 63, &returnValue)) {
      Fail(line, kMsgTableUnknownReturn.text, values[2]);
      return false;
    }
    m_def.returnValue = returnValue;
    return true;
  }

  bool Param(const std::vector<Attribute>& attributes, int line) {
    static const std::u16string_view kNames[] = {u"mode", u"nodetype"};
    std::u16string_view values[2];
    if (!Required(attributes, u"param", kNames, values, line)) return false;
    ParamDef param;
    int value;
    if (!ParseNamed(values[0], kModes, 3, &value)) {
      Fail(line, kMsgTableUnknownMode.text, values[0]);
      return false;
    }
    param.mode = value;
    if (!ParseNodeTypes(values[1], &value)) {
      Fail(line, kMsgTableUnknownNodeType.text, values[1]);
      return false;
    }
    param.nodeTypes = value;
    if (m_seen < FunctionDef::kMaxParams) m_def.params[m_seen] = param;
    ++m_seen;
    return true;
  }

  void EndFunction() {
    if (m_seen != m_declared) return Fail(m_defLine, kMsgTableParamCountMismatch.text, m_def.name, m_declared, m_seen);
    m_def.paramCount = m_declared;
    m_functions.push_back(m_def);
  }

  struct Named {
    CString name;
    int line;
  };

  // The first of each name in document order, and the first name met a
  // second time (its index, and that of its first; none: npos). Sorting,
  // not hashing: no choice of names can make it cost more than n log n
  // comparisons.
  static std::vector<size_t> Distinct(const std::vector<Named>& names, size_t* again, size_t* first) {
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return names[a].name.View() < names[b].name.View(); });
    std::vector<bool> isFirst(names.size(), false);
    *again = *first = std::string_view::npos;
    for (size_t run = 0; run < order.size();) {
      size_t end = run + 1;
      while (end < order.size() && names[order[end]].name == names[order[run]].name) ++end;
      isFirst[order[run]] = true;
      if (end - run > 1 && order[run + 1] < *again) *again = order[run + 1], *first = order[run];
      run = end;
    }
    std::vector<size_t> distinct;
    for (size_t i = 0; i < names.size(); ++i)
      if (isFirst[i]) distinct.push_back(i);
    return distinct;
  }

  // A hash map looks a name up by walking the names that share its slot,
  // so names chosen to share slots would make every lookup, and the
  // filling itself, cost the square of their number. Honest names hardly
  // ever put more than ten in one slot; more than kMaxSharing refuses the
  // table. map is reserved for the names, so that the slots counted are the
  // ones it will use. True when crowded: *at is the name that overfills a
  // slot and *with the first name in it.
  static constexpr int kMaxSharing = 64;
  template <class Map>
  static bool Crowded(Map& map, const std::vector<Named>& names, const std::vector<size_t>& distinct, size_t* at,
                      size_t* with) {
    map.reserve(distinct.size());
    std::vector<int> count(map.bucket_count(), 0);
    std::vector<size_t> firstIn(map.bucket_count(), std::string_view::npos);
    for (size_t index : distinct) {
      const size_t slot = map.bucket(names[index].name);
      if (firstIn[slot] == std::string_view::npos) firstIn[slot] = index;
      if (++count[slot] > kMaxSharing) {
        *at = index;
        *with = firstIn[slot];
        return true;
      }
    }
    return false;
  }

  FunctionTable* m_table;
  TableFault m_fault;
  bool m_refused = false;
  std::vector<Kind> m_open;  // the kinds of the open elements, outermost first
  FunctionDef m_def;         // the <ext> being read
  int m_defLine = 0;
  int m_declared = 0;  // its paramcount
  int m_seen = 0;      // and the <param> elements met so far
  // What the table will hold, in document order, until the document has
  // been read: the name of each <ext> with its line, each <ext> read whole,
  // each keyword with its line.
  std::vector<Named> m_functionNames;
  std::vector<FunctionDef> m_functions;
  std::vector<Named> m_keywords;
};

// ---------------------------------------------------------------------------
// Elements with many attributes, refused before libxml2 reads the document.
//
// libxml2 compares each attribute of a start tag with every one before it,
// so one element with n attributes costs n * n / 2 comparisons: 200,000 of
// them take about a minute. The format needs three at most; more than
// kMaxAttributes on one element refuses the table. Each attribute has its
// '=' between the '<' that opens its tag and the next '<' (a value may not
// hold a '<'), so the '=' counted there bound the attributes from above
// whatever the rest of the document holds. Tags opened by "<!", "<?" and
// "</" are not counted, so a comment of '=' signs is no fault.

constexpr int kMaxAttributes = 64;

// How the markup characters stand in the bytes: units of width bytes, the
// character in the byte at offset of each unit and the other bytes zero
// (UTF-16 and UCS-4 in any order, or single bytes); lt, eq, lf and the
// three after '<' that open no start tag are their bytes (EBCDIC has its
// own).
struct Layout {
  int width, offset;
  const char* bytes = "<=\n/!?";
};

// The layouts the bytes are scanned in. libxml2 may read a document in
// single bytes, UTF-16 or UCS-4, told by its first bytes or switched to by
// its declaration, at any offset: each layout that can hold one is
// scanned. A wide layout finds nothing without zero bytes, so it is only
// scanned where there are some. Single bytes are always scanned: in a wide
// document they see each markup character too, and no more than the
// document's units and the bytes of other characters that happen to look
// like one. EBCDIC only where the document starts as it does.
const Layout kLayouts[] = {{1, 0}, {1, 0, "\x4C\x7E\x25\x61\x5A\x6F"}, {2, 0}, {2, 1}, {4, 0}, {4, 1}, {4, 2}, {4, 3}};

// The line of the first start tag with more than kMaxAttributes attributes
// in one layout, or 0 when there is none.
int CrowdedTagLine(std::string_view bytes, const Layout& layout) {
  const size_t width = static_cast<size_t>(layout.width);
  const size_t offset = static_cast<size_t>(layout.offset);
  const unsigned char lt = layout.bytes[0], eq = layout.bytes[1], lf = layout.bytes[2];
  // The unit at index as the byte of its character; 0 when it is not one
  // of a single byte.
  auto unit = [&](size_t index) -> unsigned char {
    for (size_t i = 0; i < width; ++i)
      if (i != offset && bytes[index + i] != 0) return 0;
    return static_cast<unsigned char>(bytes[index + offset]);
  };
  const size_t end = bytes.size() - bytes.size() % width;
  int line = 1, tagLine = 0, count = 0;
  bool inTag = false;
  for (size_t index = 0; index < end; index += width) {
    const unsigned char c = unit(index);
    if (c == lf) {
      ++line;
    } else if (c == lt) {
      // The character after '<': in single bytes, the next byte that is
      // not zero, so that a wide comment is seen as one.
      size_t next = index + width;
      if (width == 1)
        while (next < end && bytes[next] == 0) ++next;
      const unsigned char after = next < end ? unit(next) : 0;
      inTag = after == 0 || strchr(layout.bytes + 3, after) == nullptr;
      tagLine = line;
      count = 0;
    } else if (c == eq && inTag && ++count > kMaxAttributes) {
      return tagLine;
    }
  }
  return 0;
}

// The encoding the XML declaration names, or empty: read from its ASCII
// characters, whatever their width, as far as the declaration's "?>".
std::string DeclaredEncoding(std::string_view bytes) {
  std::string head;
  for (char c : bytes) {
    if (c == '\0') continue;
    if (c == '>') break;
    head += c;
  }
  const size_t start = head.find("<?xml");
  if (start == std::string::npos || start > 3) return "";  // a byte order mark may stand before it
  size_t at = head.find("encoding", start);
  if (at == std::string::npos) return "";
  at += 8;
  auto skipSpace = [&] {
    while (at < head.size() && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n')) ++at;
  };
  skipSpace();
  if (at >= head.size() || head[at] != '=') return "";
  ++at;
  skipSpace();
  if (at >= head.size() || (head[at] != '"' && head[at] != '\'')) return "";
  const size_t close = head.find(head[at], at + 1);
  return close == std::string::npos ? "" : head.substr(at + 1, close - at - 1);
}

// The bytes in UTF-8 as libxml2's decoder for the named encoding reads
// them, as far as they can be read. False when there is no such decoder.
bool DecodeAs(const std::string& encoding, std::string_view bytes, std::string* utf8) {
  xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding.c_str());
  if (!handler) return false;
  xmlBufferPtr in = xmlBufferCreateSize(bytes.size() + 1);
  xmlBufferPtr out = xmlBufferCreate();
  const bool made =
      in && out &&
      xmlBufferAdd(in, reinterpret_cast<const xmlChar*>(bytes.data()), static_cast<int>(bytes.size())) == 0;
  // Each call decodes what fits in twice its input; it stops at bytes
  // that are not of the encoding, as libxml2's reading does.
  while (made && xmlBufferLength(in) > 0) {
    const int left = xmlBufferLength(in);
    if (xmlCharEncInFunc(handler, out, in) < 0 || xmlBufferLength(in) == left) break;
  }
  if (made) utf8->assign(reinterpret_cast<const char*>(xmlBufferContent(out)), xmlBufferLength(out));
  if (in) xmlBufferFree(in);
  if (out) xmlBufferFree(out);
  xmlCharEncCloseFunc(handler);
  if (!made) throw std::bad_alloc();
  return true;
}

// False, with the fault, for a document with an element of too many
// attributes. A document that names an encoding other than UTF-8 is also
// scanned as its decoder reads it, since in some encodings (ISO-2022,
// UTF-7, EBCDIC, ...) markup need not stand as its ASCII bytes.
bool CheckAttributeCounts(std::string_view bytes, TableFault* fault) {
  const bool ebcdic = bytes.substr(0, 4) == "\x4C\x6F\xA7\x94";
  const bool wide = bytes.find('\0') != std::string_view::npos;
  int line = 0;
  for (const Layout& layout : kLayouts) {
    if ((layout.width > 1 && !wide) || (layout.bytes[0] != '<' && !ebcdic)) continue;
    if ((line = CrowdedTagLine(bytes, layout)) != 0) break;
  }
  std::string encoding = DeclaredEncoding(bytes), decoded;
  for (char& c : encoding) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (line == 0 && !encoding.empty() && encoding != "UTF-8" && encoding != "UTF8" &&
      DecodeAs(encoding, bytes, &decoded))
    line = CrowdedTagLine(decoded, kLayouts[0]);
  if (line == 0) return true;
  fault->line = line;
  fault->message.Format(kMsgTableTooManyAttributes.text, kMaxAttributes);
  return false;
}

// ---------------------------------------------------------------------------
// The document read by libxml2's SAX parser, its events handed to the
// builder as they come; no tree is built. The parser is run in its SAX1
// mode, which takes names as they are written and does no namespace
// processing: the format uses none, and SAX2's lookups of prefixes among
// the declarations in scope, and its defaulted attributes from the doctype,
// would cost every element a walk of them. The callbacks never store an
// entity, so none can be expanded; the first entity declaration stops the
// parser and refuses the table.

class CSaxReader {
 public:
  CSaxReader(xmlParserCtxtPtr context, CTableBuilder* builder) : m_context(context), m_builder(builder) {}

  // Set when the parse was stopped: an entity declaration, or memory that
  // ran out inside a callback.
  bool Entity() const { return m_entity; }
  int EntityLine() const { return m_entityLine; }
  bool OutOfMemory() const { return m_outOfMemory; }

  static void Install(xmlSAXHandler* sax) {
    memset(sax, 0, sizeof *sax);
    // A handler of the first version: the parser reads in SAX1 mode. Its
    // errors still reach the structured handler of the thread.
    sax->initialized = 1;
    sax->startElement = &CSaxReader::OnStartElement;
    sax->endElement = &CSaxReader::OnEndElement;
    sax->characters = &CSaxReader::OnCharacters;
    sax->ignorableWhitespace = &CSaxReader::OnCharacters;
    sax->cdataBlock = &CSaxReader::OnCData;
    sax->reference = &CSaxReader::OnReference;
    sax->comment = &CSaxReader::OnComment;
    sax->processingInstruction = &CSaxReader::OnInstruction;
    sax->entityDecl = &CSaxReader::OnEntityDecl;
    // An unparsed entity (<!ENTITY u SYSTEM "..." NDATA n>) is told apart.
    sax->unparsedEntityDecl = &CSaxReader::OnUnparsedEntityDecl;
  }

 private:
  static CSaxReader* From(void* data) {
    return static_cast<CSaxReader*>(static_cast<xmlParserCtxtPtr>(data)->_private);
  }

  int Line() const { return m_context->input ? m_context->input->line : 0; }

  // Runs one event; running out of memory in it stops the parser, so that
  // no exception passes through libxml2.
  template <class Event>
  void Guarded(Event&& event) {
    try {
      event();
    } catch (const std::bad_alloc&) {
      m_outOfMemory = true;
      xmlStopParser(m_context);
    }
  }

  static std::u16string_view View(const std::u16string& text) { return text; }

  // xmlns attributes declare namespaces and carry nothing of the table's:
  // they are passed over.
  static bool IsNamespaceDeclaration(const char* name) {
    return strncmp(name, "xmlns", 5) == 0 && (name[5] == '\0' || name[5] == ':');
  }

  // An attribute's value. Without entity substitution libxml2 hands each
  // '&' on as "&#38;", for a tree builder to read again: it is made '&'
  // here.
  static std::u16string Value(const xmlChar* value) {
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    size_t to = 0;
    for (size_t from = 0; from < text.size(); ++to) {
      text[to] = text[from];
      from += text.compare(from, 5, "&#38;") == 0 ? 5 : 1;
    }
    text.resize(to);
    return std::u16string(CString::FromUtf8(text).View());
  }

  static void OnStartElement(void* data, const xmlChar* name, const xmlChar** attributes) {
    CSaxReader* self = From(data);
    self->Guarded([&] {
      self->m_textLine = 0;
      self->m_strings.clear();
      for (const xmlChar** pair = attributes; pair && pair[0]; pair += 2) {
        const char* attribute = reinterpret_cast<const char*>(pair[0]);
        if (IsNamespaceDeclaration(attribute)) continue;
        self->m_strings.emplace_back(CString::FromUtf8(attribute).View());
        self->m_strings.emplace_back(Value(pair[1]));
      }
      self->m_attributes.clear();
      for (size_t i = 0; i < self->m_strings.size(); i += 2)
        self->m_attributes.push_back({self->m_strings[i], self->m_strings[i + 1]});
      const std::u16string element(CString::FromUtf8(reinterpret_cast<const char*>(name)).View());
      const std::u16string_view parent = self->m_open.empty() ? std::u16string_view() : View(self->m_open.back());
      self->m_builder->Start(element, self->m_attributes, parent, self->Line());
      self->m_open.push_back(element);
    });
  }

  static void OnEndElement(void* data, const xmlChar*) {
    CSaxReader* self = From(data);
    self->m_textLine = 0;
    if (self->m_open.empty()) return;
    self->m_open.pop_back();
    self->Guarded([&] { self->m_builder->End(); });
  }

  // Text that is not white space, at the line its run of text began on.
  void Text(bool blank) {
    if (m_textLine == 0) m_textLine = Line();
    if (!blank && !m_open.empty()) Guarded([&] { m_builder->Text(View(m_open.back()), m_textLine); });
  }

  static bool IsBlank(const xmlChar* text, int length) {
    for (int i = 0; i < length; ++i)
      if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') return false;
    return true;
  }

  static void OnCharacters(void* data, const xmlChar* text, int length) { From(data)->Text(IsBlank(text, length)); }

  static void OnCData(void* data, const xmlChar* text, int length) {
    CSaxReader* self = From(data);
    self->m_textLine = 0;
    self->Text(IsBlank(text, length));
    self->m_textLine = 0;
  }

  // A reference to an entity that was never declared, where libxml2 lets
  // it stand (a doctype that names an external subset): text like any.
  static void OnReference(void* data, const xmlChar*) {
    CSaxReader* self = From(data);
    self->m_textLine = 0;
    self->Text(false);
  }

  static void OnComment(void* data, const xmlChar*) { From(data)->m_textLine = 0; }
  static void OnInstruction(void* data, const xmlChar*, const xmlChar*) { From(data)->m_textLine = 0; }

  static void OnEntityDecl(void* data, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    CSaxReader* self = From(data);
    self->m_entity = true;
    self->m_entityLine = self->Line();
    xmlStopParser(self->m_context);
  }

  static void OnUnparsedEntityDecl(void* data, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {
    OnEntityDecl(data, nullptr, 0, nullptr, nullptr, nullptr);
  }

  xmlParserCtxtPtr m_context;
  CTableBuilder* m_builder;
  bool m_entity = false;
  int m_entityLine = 0;
  bool m_outOfMemory = false;
  int m_textLine = 0;                     // where the current run of text began; 0: none
  std::vector<std::u16string> m_open;     // names of the open elements, outermost first
  std::vector<std::u16string> m_strings;  // the names and values of the current tag's attributes
  std::vector<Attribute> m_attributes;
};

// The errors of one parse: the first, as later ones are as a rule its
// echoes, and whether memory ran out at any point.
struct ParseErrors {
  xmlError first;
  bool outOfMemory = false;
};

void KeepFirstError(void* data, xmlErrorPtr error) {
  ParseErrors* errors = static_cast<ParseErrors*>(data);
  if (!error) return;
  if (error->code == XML_ERR_NO_MEMORY) errors->outOfMemory = true;
  if (errors->first.code == XML_ERR_OK && error->level >= XML_ERR_ERROR) xmlCopyError(error, &errors->first);
}

std::string_view TrimAscii(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

void OutOfMemory(TableFault* fault) {
  fault->line = 0;
  fault->message = kMsgTableOutOfMemory.text;
}

// A parser context and libxml2's error handler of this thread, given back
// however the parse ends.
struct ParseScope {
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  ParseErrors errors;
  ParseScope() {
    memset(&errors.first, 0, sizeof errors.first);
    xmlSetStructuredErrorFunc(&errors, KeepFirstError);
  }
  ~ParseScope() {
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlResetError(&errors.first);
    if (context) xmlFreeParserCtxt(context);
  }
  ParseScope(const ParseScope&) = delete;
  ParseScope& operator=(const ParseScope&) = delete;
};

bool Load(std::string_view bytes, FunctionTable* table, TableFault* fault) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    fault->line = 0;
    fault->message.Format(kMsgTableNotXml.text, u"document too large");
    return false;
  }
  xmlInitParser();
  RegisterSystemEncodings();
  if (!CheckAttributeCounts(bytes, fault)) return false;
  ParseScope scope;
  xmlParserCtxtPtr context = scope.context;
  if (!context) {
    OutOfMemory(fault);
    return false;
  }
  CTableBuilder builder(table);
  CSaxReader reader(context, &builder);
  CSaxReader::Install(context->sax);
  context->_private = &reader;
  // No network, no messages of libxml2's own on stderr. Entities are not
  // substituted, no DTD is loaded and nothing is included. No tree is
  // built, but libxml2 keeps an entity declared in a document of its own
  // (for expat's sake), which is given back when the parse stopped there.
  // No entity is looked up there once the document is known not to be
  // well formed, and its first declaration while it still may be ends the
  // parse: none is ever used.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
  if (xmlDocPtr doc =
          xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), "table.xml", nullptr, options))
    xmlFreeDoc(doc);
  const ParseErrors& errors = scope.errors;
  if (reader.OutOfMemory() || errors.outOfMemory || context->errNo == XML_ERR_NO_MEMORY) {
    OutOfMemory(fault);
    return false;
  }
  if (reader.Entity()) {
    fault->line = reader.EntityLine();
    fault->message = kMsgTableEntity.text;
    return false;
  }
  if (!context->wellFormed) {
    const xmlError* error = errors.first.code != XML_ERR_OK ? &errors.first : xmlCtxtGetLastError(context);
    fault->line = error ? error->line : 0;
    std::string_view text = error && error->message ? TrimAscii(error->message) : std::string_view("unreadable");
    fault->message.Format(kMsgTableNotXml.text, CString::FromUtf8(text));
    return false;
  }
  if (!builder.Finish()) {
    *fault = builder.Fault();
    return false;
  }
  return true;
}

}  // namespace

bool LoadTable(std::string_view bytes, FunctionTable* table, TableFault* fault) {
  *table = FunctionTable();
  bool ok;
  try {
    ok = Load(bytes, table, fault);
  } catch (const std::bad_alloc&) {
    // Whatever was read so far goes, which gives the memory back.
    *table = FunctionTable();
    OutOfMemory(fault);
    return false;
  }
  if (!ok) *table = FunctionTable();
  return ok;
}

}  // namespace kqscli
