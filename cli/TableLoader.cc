#include "cli/TableLoader.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <vector>

#include "cli/Decoding.h"
#include "cli/Messages.h"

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

bool IsBlank(std::u16string_view text) { return Trim(text).empty(); }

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
// The XML reader: one pass over the decoded text, each construct read by a
// small function at the character that opens it. Nothing is read twice and
// nothing is looked up among earlier content, so time and memory grow with
// the size of the document alone. Open elements are kept on a stack, never
// in recursion, so depth costs no machine stack. No entity may be declared,
// so a reference only ever stands for one character.

// XML 1.0 characters, given as UTF-16 units: surrogates arrive paired from
// the decoder, so a unit of a pair stands for a character of planes 1 to 16.
bool IsXmlChar(char16_t c) { return c >= 0x20 ? c != 0xFFFE && c != 0xFFFF : c == u'\t' || c == u'\n' || c == u'\r'; }

bool IsNameStart(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':';
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || c == 0x200C || c == 0x200D ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xDB7F) ||
         (c >= 0xDC00 && c <= 0xDFFF) || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD);
}

bool IsNameChar(char16_t c) {
  return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

CString Hex(unsigned value) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  char16_t text[8];
  int length = 0;
  do {
    text[7 - length++] = kDigits[value & 15];
    value >>= 4;
  } while (value != 0 || length < 4);
  return CString(text + 8 - length, length);
}

class CXmlReader {
 public:
  CXmlReader(std::u16string_view text, CTableBuilder* builder) : m_text(text), m_builder(builder) {}

  // Reads the whole document. False: it is not well formed (or declares an
  // entity), and fault tells where and why.
  bool Read(TableFault* fault) {
    m_fault = fault;
    if (Starts(u"<?xml") && m_text.size() > 5 && IsSpace(m_text[5]) && !Declaration()) return false;
    bool doctype = false, root = false;
    while (true) {
      SkipSpace();
      if (m_pos >= m_text.size()) break;
      if (Starts(u"<?")) {
        if (!Instruction()) return false;
      } else if (Starts(u"<!--")) {
        if (!Comment()) return false;
      } else if (Starts(u"<!DOCTYPE") && !doctype && !root) {
        doctype = true;
        if (!Doctype()) return false;
      } else if (Starts(u"<") && !root) {
        root = true;
        if (!Elements()) return false;
      } else {
        return Fail(m_pos, kMsgXmlOutsideRoot.text);
      }
    }
    if (!root) return Fail(m_pos, kMsgXmlNoRoot.text);
    return true;
  }

  // The encoding named by the declaration at the start of text, empty when
  // it names none. False when the declaration is not well formed.
  static bool DeclaredEncoding(std::u16string_view text, std::u16string* name) {
    CXmlReader reader(text, nullptr);
    TableFault ignored;
    reader.m_fault = &ignored;
    if (!reader.Declaration()) return false;
    *name = reader.m_encoding;
    return true;
  }

 private:
  struct Open {
    std::u16string_view name;
  };

  bool Starts(std::u16string_view prefix) const { return m_text.substr(m_pos, prefix.size()) == prefix; }
  char16_t At(size_t pos) const { return pos < m_text.size() ? m_text[pos] : u'\0'; }
  bool AtEnd() const { return m_pos >= m_text.size(); }

  // Skips white space; true when there was some.
  bool SkipSpace() {
    const size_t start = m_pos;
    while (m_pos < m_text.size() && IsSpace(m_text[m_pos])) ++m_pos;
    return m_pos > start;
  }

  // The line of pos. Asked for at positions that as a rule only grow, so
  // the line ends are counted once from where the last answer stopped.
  int LineAt(size_t pos) {
    if (pos < m_linePos) m_linePos = 0, m_line = 1;
    for (; m_linePos < pos && m_linePos < m_text.size(); ++m_linePos) {
      const char16_t c = m_text[m_linePos];
      if (c == u'\n' || (c == u'\r' && At(m_linePos + 1) != u'\n')) ++m_line;
    }
    return m_line;
  }

  template <class... Args>
  bool Fail(size_t pos, const char16_t* format, const Args&... args) {
    m_fault->line = LineAt(pos);
    m_fault->message.Format(kMsgTableNotXml.text, CString::Formatted(format, args...));
    return false;
  }

  bool Expect(std::u16string_view token) {
    if (!Starts(token)) return Fail(m_pos, kMsgXmlExpected.text, u"'" + CString(token) + u"'");
    m_pos += token.size();
    return true;
  }

  // Every character of [from, to) must be one XML allows.
  bool CheckChars(size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      if (!IsXmlChar(m_text[i])) return Fail(i, kMsgXmlBadChar.text, Hex(m_text[i]));
    return true;
  }

  bool Name(std::u16string_view* name) {
    const size_t start = m_pos;
    if (AtEnd() || !IsNameStart(m_text[m_pos])) return Fail(m_pos, kMsgXmlExpectedName.text);
    while (m_pos < m_text.size() && IsNameChar(m_text[m_pos])) ++m_pos;
    *name = m_text.substr(start, m_pos - start);
    return true;
  }

  // S? "=" S?
  bool Equals() {
    SkipSpace();
    if (!Expect(u"=")) return false;
    SkipSpace();
    return true;
  }

  // A quoted literal without references, as the declarations have.
  bool Literal(std::u16string_view* value) {
    const char16_t quote = At(m_pos);
    if (quote != u'"' && quote != u'\'') return Fail(m_pos, kMsgXmlExpectedValue.text);
    const size_t end = m_text.find(quote, m_pos + 1);
    if (end == std::u16string_view::npos) return Fail(m_pos, kMsgXmlNotClosed.text, CString(&quote, 1));
    if (!CheckChars(m_pos + 1, end)) return false;
    *value = m_text.substr(m_pos + 1, end - m_pos - 1);
    m_pos = end + 1;
    return true;
  }

  // <?xml version="1.x" encoding="..." standalone="yes|no"?>, at the very
  // start of the document.
  bool Declaration() {
    m_pos = 5;
    std::u16string_view value;
    SkipSpace();
    if (!Expect(u"version") || !Equals() || !Literal(&value)) return false;
    if (value.size() < 3 || value.substr(0, 2) != u"1." ||
        !std::all_of(value.begin() + 2, value.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
      return Fail(m_pos, kMsgXmlExpected.text, u"version=\"1.0\"");
    bool encoding = false, standalone = false;
    while (true) {
      const bool space = SkipSpace();
      if (Starts(u"?>")) break;
      if (space && !encoding && !standalone && Starts(u"encoding")) {
        m_pos += 8;
        if (!Equals() || !Literal(&value)) return false;
        if (value.empty() || !std::all_of(value.begin(), value.end(), [](char16_t c) {
              return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
                     c == u'_' || c == u'-';
            }))
          return Fail(m_pos, kMsgTableUnknownEncoding.text, value);
        m_encoding = std::u16string(value);
        encoding = true;
      } else if (space && !standalone && Starts(u"standalone")) {
        m_pos += 10;
        if (!Equals() || !Literal(&value)) return false;
        if (value != u"yes" && value != u"no") return Fail(m_pos, kMsgXmlExpected.text, u"standalone=\"yes\"");
        standalone = true;
      } else {
        return Fail(m_pos, kMsgXmlExpected.text, u"'?>'");
      }
    }
    m_pos += 2;
    return true;
  }

  // <?target ...?>; the target xml is the declaration's, at the start only.
  bool Instruction() {
    const size_t start = m_pos;
    m_pos += 2;
    std::u16string_view target;
    if (!Name(&target)) return false;
    if (target.size() == 3 && (target[0] | 0x20) == u'x' && (target[1] | 0x20) == u'm' && (target[2] | 0x20) == u'l')
      return Fail(start, kMsgXmlMisplacedDeclaration.text);
    if (!SkipSpace() && !Starts(u"?>")) return Fail(m_pos, kMsgXmlExpected.text, u"'?>'");
    const size_t end = m_text.find(u"?>", m_pos);
    if (end == std::u16string_view::npos) return Fail(start, kMsgXmlNotClosed.text, u"<?");
    if (!CheckChars(m_pos, end)) return false;
    m_pos = end + 2;
    return true;
  }

  // <!-- ... -->, with no "--" inside.
  bool Comment() {
    const size_t start = m_pos;
    const size_t end = m_text.find(u"--", m_pos + 4);
    if (end == std::u16string_view::npos) return Fail(start, kMsgXmlNotClosed.text, u"<!--");
    if (At(end + 2) != u'>') return Fail(end, kMsgXmlDoubleHyphen.text);
    if (!CheckChars(start + 4, end)) return false;
    m_pos = end + 3;
    return true;
  }

  // <!DOCTYPE name (SYSTEM "..." | PUBLIC "..." "...")? [internal subset]? >
  // The external subset is never read. In the internal subset an entity
  // declaration refuses the table; the other declarations are passed over.
  bool Doctype() {
    const size_t start = m_pos;
    m_pos += 9;
    std::u16string_view name, literal;
    if (!SkipSpace()) return Fail(m_pos, kMsgXmlExpected.text, u"' '");
    if (!Name(&name)) return false;
    SkipSpace();
    if (Starts(u"SYSTEM") || Starts(u"PUBLIC")) {
      const bool isPublic = Starts(u"PUBLIC");
      m_pos += 6;
      SkipSpace();
      if (!Literal(&literal)) return false;
      if (isPublic) {
        SkipSpace();
        if (!Literal(&literal)) return false;
      }
      SkipSpace();
    }
    if (At(m_pos) == u'[') {
      ++m_pos;
      while (true) {
        SkipSpace();
        if (AtEnd()) return Fail(start, kMsgXmlNotClosed.text, u"<!DOCTYPE");
        if (At(m_pos) == u']') {
          ++m_pos;
          break;
        }
        if (Starts(u"<!ENTITY")) {
          m_fault->line = LineAt(m_pos);
          m_fault->message = kMsgTableEntity.text;
          return false;
        }
        if (Starts(u"<!--")) {
          if (!Comment()) return false;
        } else if (Starts(u"<?")) {
          if (!Instruction()) return false;
        } else if (Starts(u"<!")) {
          if (!MarkupDeclaration(start)) return false;
        } else if (At(m_pos) == u'%') {
          // A parameter entity reference: none can have been declared.
          const size_t ref = m_pos++;
          if (!Name(&name) || !Expect(u";")) return false;
          return Fail(ref, kMsgXmlUnknownEntity.text, m_text.substr(ref, m_pos - ref));
        } else {
          return Fail(m_pos, kMsgXmlExpected.text, u"']'");
        }
      }
      SkipSpace();
    }
    return Expect(u">");
  }

  // <!ELEMENT ...>, <!ATTLIST ...> or <!NOTATION ...> in the internal
  // subset, passed over up to its ">", quoted literals and all.
  bool MarkupDeclaration(size_t doctype) {
    m_pos += 2;
    std::u16string_view name;
    if (!Name(&name)) return false;
    while (!AtEnd() && m_text[m_pos] != u'>') {
      const char16_t c = m_text[m_pos];
      if (c == u'"' || c == u'\'') {
        std::u16string_view literal;
        if (!Literal(&literal)) return false;
      } else {
        if (!IsXmlChar(c)) return Fail(m_pos, kMsgXmlBadChar.text, Hex(c));
        ++m_pos;
      }
    }
    if (AtEnd()) return Fail(doctype, kMsgXmlNotClosed.text, u"<!DOCTYPE");
    ++m_pos;
    return true;
  }

  // &name; or &#...; at m_pos, appended to out as the one character it
  // stands for.
  bool Reference(std::u16string* out) {
    const size_t start = m_pos++;
    if (At(m_pos) == u'#') {
      const bool hex = At(++m_pos) == u'x';
      if (hex) ++m_pos;
      const size_t digits = m_pos;
      unsigned long value = 0;
      for (; !AtEnd(); ++m_pos) {
        const char16_t c = m_text[m_pos];
        int digit;
        if (c >= u'0' && c <= u'9')
          digit = c - u'0';
        else if (hex && (c | 0x20) >= u'a' && (c | 0x20) <= u'f')
          digit = (c | 0x20) - u'a' + 10;
        else
          break;
        value = std::min(value * (hex ? 16 : 10) + digit, 0x110000ul);
      }
      const std::u16string_view number = m_text.substr(digits, m_pos - digits);
      if (number.empty()) return Fail(start, kMsgXmlBadCharRef.text, m_text.substr(start + 2, hex));
      if (!Expect(u";")) return false;
      const bool valid = value >= 0x10000
                             ? value < 0x110000
                             : IsXmlChar(static_cast<char16_t>(value)) && (value < 0xD800 || value > 0xDFFF);
      if (!valid) return Fail(start, kMsgXmlBadCharRef.text, m_text.substr(start + 2, number.size() + hex));
      if (value >= 0x10000) {
        out->push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
      } else {
        out->push_back(static_cast<char16_t>(value));
      }
      return true;
    }
    std::u16string_view name;
    if (!Name(&name) || !Expect(u";")) return false;
    static const struct {
      std::u16string_view name;
      char16_t c;
    } kPredefined[] = {{u"lt", u'<'}, {u"gt", u'>'}, {u"amp", u'&'}, {u"apos", u'\''}, {u"quot", u'"'}};
    for (const auto& entry : kPredefined) {
      if (name == entry.name) {
        out->push_back(entry.c);
        return true;
      }
    }
    return Fail(start, kMsgXmlUnknownEntity.text, m_text.substr(start, m_pos - start));
  }

  // A quoted attribute value into m_values: references replaced, each line
  // end and other white space character made one space.
  bool Value(std::u16string_view attribute) {
    const char16_t quote = At(m_pos);
    if (quote != u'"' && quote != u'\'') return Fail(m_pos, kMsgXmlExpectedValue.text);
    const size_t start = m_pos++;
    while (true) {
      if (AtEnd()) return Fail(start, kMsgXmlValueNotClosed.text, attribute);
      const char16_t c = m_text[m_pos];
      if (c == quote) break;
      if (c == u'<') return Fail(m_pos, kMsgXmlLessThanInValue.text);
      if (c == u'&') {
        if (!Reference(&m_values)) return false;
        continue;
      }
      if (!IsXmlChar(c)) return Fail(m_pos, kMsgXmlBadChar.text, Hex(c));
      if (c == u'\r' && At(m_pos + 1) == u'\n') ++m_pos;
      m_values.push_back(IsSpace(c) ? u' ' : c);
      ++m_pos;
    }
    ++m_pos;
    return true;
  }

  // A start tag at m_pos: its name and attributes, handed to the builder.
  bool StartTag() {
    const size_t start = m_pos++;
    std::u16string_view name;
    if (!Name(&name)) return false;
    m_pending.clear();
    m_values.clear();
    bool empty = false;
    while (true) {
      const bool space = SkipSpace();
      if (AtEnd()) return Fail(start, kMsgXmlElementNotClosed.text, name);
      if (Starts(u">")) break;
      if (Starts(u"/>")) {
        empty = true;
        break;
      }
      if (!space) return Fail(m_pos, kMsgXmlExpected.text, u"'>'");
      std::u16string_view attribute;
      if (!Name(&attribute) || !Equals()) return false;
      const size_t from = m_values.size();
      if (!Value(attribute)) return false;
      m_pending.push_back({attribute, from, m_values.size()});
    }
    m_pos += empty ? 2 : 1;
    m_attributes.clear();
    for (const auto& pending : m_pending)
      m_attributes.push_back(
          {pending.name, std::u16string_view(m_values).substr(pending.from, pending.to - pending.from)});
    if (!Unique(start, name)) return false;
    const std::u16string_view parent = m_open.empty() ? std::u16string_view() : m_open.back().name;
    m_builder->Start(name, m_attributes, parent, LineAt(start));
    if (empty)
      m_builder->End();
    else
      m_open.push_back({name});
    return true;
  }

  // No attribute may be given twice on one element. Beyond a few, the
  // names are sorted, so that an element with a great many attributes does
  // not cost their square.
  bool Unique(size_t tag, std::u16string_view element) {
    const size_t count = m_attributes.size();
    if (count <= 8) {
      for (size_t i = 1; i < count; ++i)
        for (size_t j = 0; j < i; ++j)
          if (m_attributes[i].name == m_attributes[j].name)
            return Fail(tag, kMsgXmlDuplicateAttribute.text, m_attributes[i].name, element);
      return true;
    }
    m_names.clear();
    for (const Attribute& attribute : m_attributes) m_names.push_back(attribute.name);
    std::sort(m_names.begin(), m_names.end());
    auto twice = std::adjacent_find(m_names.begin(), m_names.end());
    if (twice != m_names.end()) return Fail(tag, kMsgXmlDuplicateAttribute.text, *twice, element);
    return true;
  }

  // </name>, closing the element opened last.
  bool EndTag() {
    const size_t start = m_pos;
    m_pos += 2;
    std::u16string_view name;
    if (!Name(&name)) return false;
    SkipSpace();
    if (!Expect(u">")) return false;
    if (name != m_open.back().name) return Fail(start, kMsgXmlEndTagMismatch.text, name, m_open.back().name);
    m_open.pop_back();
    m_builder->End();
    return true;
  }

  // Character data up to the next markup; text that is not white space is
  // handed to the builder.
  bool Text() {
    const size_t start = m_pos;
    bool blank = true;
    for (; !AtEnd(); ++m_pos) {
      const char16_t c = m_text[m_pos];
      if (c == u'<') break;
      if (c == u'&') {
        m_values.clear();
        if (!Reference(&m_values)) return false;
        blank = blank && IsBlank(m_values);
        --m_pos;
        continue;
      }
      if (c == u']' && m_text.substr(m_pos, 3) == u"]]>") return Fail(m_pos, kMsgXmlCdataEndInText.text);
      if (!IsXmlChar(c)) return Fail(m_pos, kMsgXmlBadChar.text, Hex(c));
      blank = blank && IsSpace(c);
    }
    if (!blank) m_builder->Text(m_open.back().name, LineAt(start));
    return true;
  }

  // <![CDATA[ ... ]]>, text like any other.
  bool CData() {
    const size_t start = m_pos;
    const size_t end = m_text.find(u"]]>", m_pos + 9);
    if (end == std::u16string_view::npos) return Fail(start, kMsgXmlNotClosed.text, u"<![CDATA[");
    if (!CheckChars(start + 9, end)) return false;
    if (!IsBlank(m_text.substr(start + 9, end - start - 9))) m_builder->Text(m_open.back().name, LineAt(start));
    m_pos = end + 3;
    return true;
  }

  // The root element and everything in it.
  bool Elements() {
    if (!StartTag()) return false;
    while (!m_open.empty()) {
      if (AtEnd()) return Fail(m_pos, kMsgXmlElementNotClosed.text, m_open.back().name);
      bool ok;
      if (m_text[m_pos] != u'<') {
        ok = Text();
      } else {
        switch (At(m_pos + 1)) {
          case u'/':
            ok = EndTag();
            break;
          case u'?':
            ok = Instruction();
            break;
          case u'!':
            if (Starts(u"<!--"))
              ok = Comment();
            else if (Starts(u"<![CDATA["))
              ok = CData();
            else
              ok = Fail(m_pos + 1, kMsgXmlExpectedName.text);
            break;
          default:
            ok = StartTag();
        }
      }
      if (!ok) return false;
    }
    return true;
  }

  std::u16string_view m_text;
  CTableBuilder* m_builder;
  TableFault* m_fault = nullptr;
  size_t m_pos = 0;
  size_t m_linePos = 0;  // line ends counted up to here
  int m_line = 1;
  std::u16string m_encoding;  // as the declaration names it
  std::vector<Open> m_open;   // the open elements, outermost first
  // The attributes of the start tag being read, kept between tags so that
  // their room is reused: names, and their values as offsets into m_values
  // (which may move while it grows) until the tag is read.
  struct PendingAttribute {
    std::u16string_view name;
    size_t from, to;
  };
  std::vector<PendingAttribute> m_pending;
  std::u16string m_values;
  std::vector<Attribute> m_attributes;
  std::vector<std::u16string_view> m_names;  // sorted, to find one given twice
};

// The encoding the bytes are in. A byte order mark decides (the decoder
// reads it); else "<?" in UTF-16 tells UTF-16; else the declaration names
// the encoding, UTF-8 when there is none. False: an encoding we cannot read.
bool ChooseEncoding(std::string_view bytes, Encoding* encoding, TableFault* fault) {
  *encoding = Encoding::kUtf8;
  if (bytes.substr(0, 4) == std::string_view("<\0?\0", 4)) {
    *encoding = Encoding::kUtf16LE;
    return true;
  }
  if (bytes.substr(0, 4) == std::string_view("\0<\0?", 4)) {
    *encoding = Encoding::kUtf16BE;
    return true;
  }
  if (bytes.substr(0, 5) != "<?xml") return true;
  // The declaration is ASCII in every encoding read here but UTF-16; other
  // bytes become a character no declaration may hold.
  const size_t end = std::min(bytes.find('>'), bytes.size());
  std::u16string head(end, u'\0');
  for (size_t i = 0; i < end; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    head[i] = byte < 0x80 ? byte : 0xFFFD;
  }
  if (end < bytes.size()) head.push_back(u'>');
  std::u16string name;
  // A declaration that is not well formed is reported when the document is
  // read.
  if (!CXmlReader::DeclaredEncoding(head, &name) || name.empty()) return true;
  std::string ascii(name.begin(), name.end());
  for (char& c : ascii) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (ascii == "GB2312") {
    *encoding = Encoding::kGbk;  // GBK holds all of GB2312
    return true;
  }
  if (ascii == "US-ASCII" || ascii == "ASCII") return true;
  if (ParseEncoding(ascii, encoding) && *encoding != Encoding::kUtf16LE && *encoding != Encoding::kUtf16BE) return true;
  fault->line = 1;
  fault->message.Format(kMsgTableUnknownEncoding.text, CString(name));
  return false;
}

bool Load(std::string_view bytes, FunctionTable* table, TableFault* fault) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    fault->line = 0;
    fault->message.Format(kMsgTableNotXml.text, kMsgXmlTooLarge.text);
    return false;
  }
  Encoding encoding;
  if (!ChooseEncoding(bytes, &encoding, fault)) return false;
  std::u16string text;
  {
    CScriptDecoder decoder;
    Encoding used;
    DecodeFault decodeFault;
    if (!decoder.Decode(bytes, encoding, text, &used, &decodeFault)) {
      fault->line = 1 + static_cast<int>(std::count(text.begin(), text.end(), u'\n'));
      fault->message.Format(kMsgTableNotXml.text, decodeFault.message);
      return false;
    }
  }
  CTableBuilder builder(table);
  CXmlReader reader(text, &builder);
  if (!reader.Read(fault)) return false;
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
    fault->line = 0;
    fault->message = kMsgTableOutOfMemory.text;
    return false;
  }
  if (!ok) *table = FunctionTable();
  return ok;
}

void FunctionTable::FillChecker(CSyntaxChecker& checker) const {
  checker.m_mapFunctions.clear();
  checker.m_mapFunctions.reserve(functions.size());
  for (const auto& entry : functions) {
    FunctionDef def = entry.second;
    def.name = CString(entry.second.name.View());
    checker.m_mapFunctions.emplace(CString(entry.first.View()), def);
  }
  checker.m_mapKeywords.clear();
  checker.m_mapKeywords.reserve(keywords.size());
  for (const auto& entry : keywords) checker.m_mapKeywords.emplace(CString(entry.first.View()), entry.second);
}

}  // namespace kqscli
