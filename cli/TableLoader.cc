#include "cli/TableLoader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstring>

#include "cli/Messages.h"

namespace kqscli {

namespace {

struct NamedValue {
  const char* name;
  int value;
};

const NamedValue kReturnTypes[] = {{"return_void", return_void},       {"return_bool", return_bool},
                                   {"return_integer", return_integer}, {"return_string", return_string},
                                   {"return_float", return_float},     {"return_double", return_double}};
const NamedValue kModes[] = {{"ParamElement", ParamElement},
                             {"ParamFormal", ParamFormal},
                             {"ParamExpression", ParamExpression},
                             {"ParamCondition", ParamCondition}};
const NamedValue kNodeTypes[] = {{"e_filter_func", e_filter_func},        {"e_const_string", e_const_string},
                                 {"e_const_float", e_const_float},        {"e_const_integer", e_const_integer},
                                 {"e_const_keyword", e_const_keyword},    {"e_const_member", e_const_member},
                                 {"e_const_member_g", e_const_member_g},  {"e_expression", e_expression},
                                 {"e_const_secstring", e_const_secstring}};

std::string_view TrimAscii(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// A plain decimal number, at most max.
bool ParseNumber(std::string_view text, int max, int* value) {
  text = TrimAscii(text);
  if (text.empty() || text.size() > 9) return false;
  int result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  if (result > max) return false;
  *value = result;
  return true;
}

// A name of the vocabulary or a plain number up to max.
template <size_t N>
bool ParseNamed(std::string_view text, const NamedValue (&names)[N], int max, int* value) {
  text = TrimAscii(text);
  for (const NamedValue& entry : names) {
    if (text == entry.name) {
      *value = entry.value;
      return true;
    }
  }
  return ParseNumber(text, max, value);
}

// Node types: names or numbers joined by "|".
bool ParseNodeTypes(std::string_view text, int* value) {
  int result = 0;
  size_t start = 0;
  while (true) {
    size_t bar = text.find('|', start);
    std::string_view part = text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    int bits;
    if (!ParseNamed(part, kNodeTypes, 511, &bits)) return false;
    result |= bits;
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  *value = result;
  return true;
}

std::string_view NodeName(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

class CTableReader {
 public:
  CTableReader(FunctionTable* table, TableFault* fault) : m_table(table), m_fault(fault) {}

  bool Read(xmlNode* root) {
    if (NodeName(root) != "kqs") return Fail(root, kMsgTableBadRoot.text, NodeName(root));
    if (!CheckAttributes(root, {})) return false;
    for (xmlNode* child = root->children; child; child = child->next) {
      if (!IsElement(child, root)) {
        if (m_failed) return false;
        continue;
      }
      if (NodeName(child) == "setkeywordlist") {
        if (!ReadKeywords(child)) return false;
      } else if (NodeName(child) == "ext") {
        if (!ReadFunction(child)) return false;
      } else {
        return Fail(child, kMsgTableUnknownElement.text, NodeName(child), NodeName(root));
      }
    }
    return true;
  }

 private:
  template <class... Args>
  bool Fail(const xmlNode* node, const char16_t* format, const Args&... args) {
    m_fault->line = static_cast<int>(xmlGetLineNo(node));
    m_fault->message.Format(format, Utf16(args)...);
    m_failed = true;
    return false;
  }

  static CString Utf16(std::string_view text) { return CString::FromUtf8(text); }
  static CString Utf16(const CString& text) { return text; }
  static int Utf16(int value) { return value; }

  // True for an element; false for anything to pass over. Text that is not
  // white space fails the table.
  bool IsElement(xmlNode* node, xmlNode* parent) {
    if (node->type == XML_ELEMENT_NODE) return true;
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      const char* text = reinterpret_cast<const char*>(node->content);
      if (text && !TrimAscii(text).empty()) Fail(node, kMsgTableUnexpectedText.text, NodeName(parent));
    } else if (node->type == XML_ENTITY_REF_NODE) {
      Fail(node, kMsgTableUnexpectedText.text, NodeName(parent));
    }
    return false;
  }

  bool CheckAttributes(xmlNode* node, std::initializer_list<const char*> known) {
    for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
      bool found = false;
      for (const char* name : known) found = found || strcmp(name, reinterpret_cast<const char*>(attr->name)) == 0;
      if (!found)
        return Fail(node, kMsgTableUnknownAttribute.text, std::string_view(reinterpret_cast<const char*>(attr->name)),
                    NodeName(node));
    }
    return true;
  }

  // The value of a required attribute.
  bool Attribute(xmlNode* node, const char* name, std::string* value) {
    xmlChar* text = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!text) return Fail(node, kMsgTableMissingAttribute.text, NodeName(node), std::string_view(name));
    value->assign(reinterpret_cast<const char*>(text));
    xmlFree(text);
    return true;
  }

  bool NoChildren(xmlNode* node) {
    for (xmlNode* child = node->children; child; child = child->next) {
      if (IsElement(child, node)) return Fail(child, kMsgTableUnknownElement.text, NodeName(child), NodeName(node));
      if (m_failed) return false;
    }
    return true;
  }

  bool ReadKeywords(xmlNode* list) {
    if (!CheckAttributes(list, {})) return false;
    for (xmlNode* child = list->children; child; child = child->next) {
      if (!IsElement(child, list)) {
        if (m_failed) return false;
        continue;
      }
      if (NodeName(child) != "keyword")
        return Fail(child, kMsgTableUnknownElement.text, NodeName(child), NodeName(list));
      std::string name;
      if (!CheckAttributes(child, {"name"}) || !Attribute(child, "name", &name) || !NoChildren(child)) return false;
      std::string_view trimmed = TrimAscii(name);
      if (trimmed.empty()) return Fail(child, kMsgTableEmptyName.text, NodeName(child));
      m_table->keywords[Utf16(trimmed)] = 1;
    }
    return true;
  }

  bool ReadFunction(xmlNode* ext) {
    std::string name, count, returns;
    if (!CheckAttributes(ext, {"name", "paramcount", "returnvalue"}) || !Attribute(ext, "name", &name) ||
        !Attribute(ext, "paramcount", &count) || !Attribute(ext, "returnvalue", &returns))
      return false;
    std::string_view trimmedName = TrimAscii(name);
    if (trimmedName.empty()) return Fail(ext, kMsgTableEmptyName.text, NodeName(ext));
    FunctionDef def;
    def.name = Utf16(trimmedName);
    const int line = static_cast<int>(xmlGetLineNo(ext));
    auto first = m_firstLine.emplace(def.name, line);
    if (!first.second) return Fail(ext, kMsgTableDuplicateFunction.text, def.name, first.first->second);
    int paramCount;
    if (!ParseNumber(count, FunctionDef::kMaxParams, &paramCount))
      return Fail(ext, kMsgTableBadParamCount.text, Utf16(count), def.name);
    int returnValue;
    if (!ParseNamed(returns, kReturnTypes, 63, &returnValue))
      return Fail(ext, kMsgTableUnknownReturn.text, Utf16(returns));
    def.returnValue = returnValue;
    int seen = 0;
    for (xmlNode* child = ext->children; child; child = child->next) {
      if (!IsElement(child, ext)) {
        if (m_failed) return false;
        continue;
      }
      if (NodeName(child) != "param") return Fail(child, kMsgTableUnknownElement.text, NodeName(child), NodeName(ext));
      std::string mode, types;
      if (!CheckAttributes(child, {"mode", "nodetype"}) || !Attribute(child, "mode", &mode) ||
          !Attribute(child, "nodetype", &types) || !NoChildren(child))
        return false;
      ParamDef param;
      int value;
      if (!ParseNamed(mode, kModes, 3, &value)) return Fail(child, kMsgTableUnknownMode.text, Utf16(mode));
      param.mode = value;
      if (!ParseNodeTypes(types, &value)) return Fail(child, kMsgTableUnknownNodeType.text, Utf16(types));
      param.nodeTypes = value;
      if (seen < FunctionDef::kMaxParams) def.params[seen] = param;
      ++seen;
    }
    if (seen != paramCount) return Fail(ext, kMsgTableParamCountMismatch.text, def.name, paramCount, seen);
    def.paramCount = paramCount;
    m_table->functions.emplace(def.name, def);
    return true;
  }

  FunctionTable* m_table;
  TableFault* m_fault;
  bool m_failed = false;
  std::unordered_map<CString, int> m_firstLine;
};

// Keeps the first error of a parse: later ones are as a rule its echoes.
void KeepFirstError(void* data, xmlErrorPtr error) {
  xmlError* first = static_cast<xmlError*>(data);
  if (first->code == XML_ERR_OK && error && error->level >= XML_ERR_ERROR) xmlCopyError(error, first);
}

}  // namespace

bool LoadTable(std::string_view bytes, FunctionTable* table, TableFault* fault) {
  *table = FunctionTable();
  xmlInitParser();
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    fault->line = 0;
    fault->message.Format(kMsgTableNotXml.text, u"document too large");
    return false;
  }
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) {
    fault->line = 0;
    fault->message.Format(kMsgTableNotXml.text, u"out of memory");
    return false;
  }
  // No network, no messages of libxml2's own on stderr, line numbers beyond
  // 65535. Entities are not substituted into the tree.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
  // libxml2's error handler is per thread: set for this parse only.
  xmlError first;
  memset(&first, 0, sizeof first);
  xmlSetStructuredErrorFunc(&first, KeepFirstError);
  xmlDocPtr doc =
      xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), "table.xml", nullptr, options);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  bool ok = false;
  if (!doc || !context->wellFormed) {
    xmlErrorPtr error = first.code != XML_ERR_OK ? &first : xmlCtxtGetLastError(context);
    fault->line = error ? error->line : 0;
    std::string_view text = error && error->message ? TrimAscii(error->message) : std::string_view("unreadable");
    fault->message.Format(kMsgTableNotXml.text, CString::FromUtf8(text));
  } else if (xmlNode* root = xmlDocGetRootElement(doc)) {
    CTableReader reader(table, fault);
    ok = reader.Read(root);
  } else {
    fault->line = 0;
    fault->message.Format(kMsgTableNotXml.text, u"no root element");
  }
  xmlResetError(&first);
  if (doc) xmlFreeDoc(doc);
  xmlFreeParserCtxt(context);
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
