// Checking one document for the language server: the file scanner and the
// statement checks of kqscheck on the document's text, so that the editor
// shows exactly what the command line reports, with ranges in the client's
// position encoding, plus the outline the language features need and,
// when asked for, the semantic tokens.
//
// A function's statements are checked again only when they changed: the
// results of each function are kept under its text, its name and the
// generation of the table they were checked against. A run of statements
// of one function is the unit; its diagnostics are kept relative to its
// start, so that an edit above it only moves them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "checker/SyntaxChecker.h"
#include "lsp/Document.h"
#include "lsp/Tables.h"
#include "script/Calls.h"
#include "script/CodeState.h"
#include "script/Decoding.h"
#include "script/FileScanner.h"
#include "script/StatementCheck.h"

namespace kqslsp {

// Most diagnostics published for a document: the first ones by position,
// then one that tells the cap and how many were left out. A script with
// more shows its first faults and nothing is gained by the rest, whose
// memory and message would grow with the document without bound.
inline constexpr size_t kMaxDiagnostics = 5000;

// Most functions and folds in a document's outline (symbols, folding,
// completion, definitions): the first ones, for the same reason.
inline constexpr size_t kMaxOutline = 20000;

struct LspDiagnostic {
  Range range;
  std::string rule;  // "" for a document that could not be checked
  std::string message;
  std::vector<std::string> notes;  // told at its own range as related information
  // A warning about a call of a script function that no function of the
  // document answers: the called name, which another document or a file
  // of the workspace may answer.
  std::string callee;
};

// A script function, for symbols, completion and definitions.
struct OutlineFunction {
  std::string name;
  Range range;      // from "BEGIN:" to the end of its body
  Range selection;  // its name
};

struct Fold {
  uint32_t startLine = 0;
  uint32_t endLine = 0;
  bool comment = false;
};

struct Analysis {
  int64_t version = 0;
  uint64_t revision = 0;  // of the document's text (CDocument::Revision)
  std::vector<LspDiagnostic> diagnostics;
  std::vector<OutlineFunction> functions;
  std::vector<Fold> folds;
  std::string completionItems;       // the functions' completion items (see Features.h)
  std::vector<std::string> callees;  // of the diagnostics, each once, in order
  std::vector<std::string> names;    // of the document's functions, each once
  size_t checkedRuns = 0;            // runs of statements handed to the checker
  size_t reusedRuns = 0;             // runs whose kept results were used
  // The semantic tokens of the whole document, in the protocol's relative
  // encoding (SemanticTokens.h), when they were asked for; made against the
  // table of tokensGeneration (0: none).
  bool hasTokens = false;
  uint64_t tokensGeneration = 0;
  std::vector<uint32_t> tokens;
};

// Places UTF-16 offsets of a scanned text, in increasing order, as client
// positions: the scanner's cursor gives line and column in code points of
// the original text, the sweep turns them into the client's units.
class CPlacer {
 public:
  CPlacer(const kqscli::ScannedFile& file, std::u16string_view code, std::string_view text,
          const std::vector<uint32_t>& lineStarts, PositionEncoding encoding)
      : m_file(file), m_code(code), m_sweep(text, lineStarts, encoding) {}

  Position At(size_t offset) {
    kqscli::MoveCursor(m_file, m_code, offset, m_cursor);
    return m_sweep.At(static_cast<uint32_t>(m_cursor.line), m_cursor.column);
  }
  Position AtColumn(uint32_t line, uint32_t column) { return m_sweep.At(line, column); }

 private:
  const kqscli::ScannedFile& m_file;
  std::u16string_view m_code;
  kqscli::TextCursor m_cursor;
  CPositionSweep m_sweep;
};

class CTokenCollector;

// The kept results of one document's function runs.
class CRunCache {
 public:
  // A run's text itself is kept and compared: the hash only finds the
  // candidates, so that two texts of one hash never share results. A key
  // that looks a run up views the document's text; one kept in the map
  // views its own copy, made when its results are kept (Keep), so that the
  // runs found again cost no copy.
  struct Key {
    size_t hash = 0;
    uint64_t generation = 0;
    CString function;
    std::u16string_view text;
    std::shared_ptr<const std::u16string> kept;  // what text views, once kept
    void Keep() {
      if (kept) return;
      kept = std::make_shared<const std::u16string>(text);
      text = *kept;
    }
    bool operator==(const Key& other) const {
      return hash == other.hash && generation == other.generation && function == other.function && text == other.text;
    }
  };
  struct KeyHash {
    // The text's hash mixed with the name's: runs of one text in many
    // functions (a template copied) fall in buckets of their own.
    size_t operator()(const Key& key) const {
      return key.hash ^ (std::hash<std::u16string_view>()(key.function.View()) * 0x9E3779B97F4A7C15ull) ^
             key.generation;
    }
  };
  // A statement's fault, or a warning about one of its calls; that of a
  // script function's call has no message until the document's names tell
  // whether it stands.
  struct Fault {
    uint32_t offset = 0;  // from the run's start
    uint32_t end = 0;     // of its statement, from the run's start
    uint32_t index = 0;   // of its statement in the run
    const char* rule = "";
    CString message;
    std::vector<CString> notes;
    uint32_t nameStart = 0, nameEnd = 0;  // a warning's called name, from the run's start
  };
  using Faults = std::vector<Fault>;

  // The results used by the last check; the others are dropped by it.
  std::unordered_map<Key, Faults, KeyHash> runs;
  // The hash of a run's text; tests put a poorer one in to make texts collide.
  size_t (*hashText)(std::u16string_view text) = &HashText;
  static size_t HashText(std::u16string_view text) { return std::hash<std::u16string_view>()(text); }
};

// One per checking thread: the decoder, the scanner, its text buffer and a
// checker per table generation are its own.
class CDocumentChecker : private kqscli::IStatementSink {
 public:
  explicit CDocumentChecker(bool fastPath = true);
  ~CDocumentChecker() override;

  // Checks text (UTF-8) against table; cancelled is asked between runs of
  // statements, and a true answer abandons the check (false returned).
  // lineStarts, when given, are those of text (IndexLines), else counted.
  // With tokens, out gets the document's semantic tokens too.
  bool Check(std::string_view text, const std::vector<uint32_t>* lineStarts, const LoadedTable& table,
             PositionEncoding encoding, CRunCache& cache, const std::function<bool()>& cancelled, Analysis* out,
             bool tokens = false);

  // Only the outline of text: no statement is checked. With a callee,
  // calls gets the range of the name of each call of it in a statement.
  void Outline(std::string_view text, PositionEncoding encoding, Analysis* out, std::u16string_view callee = {},
               std::vector<Range>* calls = nullptr, const std::vector<uint32_t>* lineStarts = nullptr);

  // The outline of text and its semantic tokens, the calls and keywords
  // told by table (null: none); no statement is checked.
  void Tokens(std::string_view text, const std::vector<uint32_t>* lineStarts, const LoadedTable* table,
              PositionEncoding encoding, Analysis* out);

  // Gives back the text buffer (twice the largest document checked), kept
  // between checks while they come in a row.
  void ReleaseBuffer();

  // Memory the checker keeps between checks (its text buffer).
  size_t KeptBytes() const { return m_text.capacity() * sizeof(char16_t); }

 private:
  struct Checks;
  // A run that no kept result covers, checked after the scan.
  struct MissedRun {
    CRunCache::Key key;
    uint32_t start = 0;
    size_t first = 0;  // index of its first statement
    std::vector<kqscli::ScannedStatement> statements;
    CRunCache::Faults faults;
  };
  // A run's faults, placed in the document's order once every run before
  // it is checked: a kept run's (faults) or a missed one's (by its index).
  struct RunFaults {
    uint32_t start = 0;
    size_t first = 0;
    const CRunCache::Faults* faults = nullptr;
    size_t missed = 0;
  };
  // Runs checked on this thread alone below this many; above, with helpers.
  static constexpr size_t kRunsForHelpers = 64;
  // A function's statements make runs of at most this many; the runs no
  // kept result covers are checked once they hold this many statements in
  // all, so that a check holds a bounded number of statements however long
  // the document and its functions.
  static constexpr size_t kMaxRunStatements = 4096;
  static constexpr size_t kMissedStatements = 64 * 1024;
  // Faults kept for the next check, in all: past them, runs are checked
  // again each time.
  static constexpr size_t kMaxKeptFaults = 4 * kMaxDiagnostics;
  // The same for the calls of script functions, which a document may hold
  // many of, each a few bytes.
  static constexpr size_t kMaxKeptCalls = 16 * kMaxDiagnostics;
  // Structural faults kept by the scan at most.
  static constexpr size_t kMaxKeptStructural = 16 * kMaxDiagnostics;
  static constexpr size_t kMaxHelpers = 3;

  void Statements(kqscli::StatementBatch& batch, size_t first) override;
  void EndRun();
  void Place(uint32_t start, size_t first, const CRunCache::Faults& faults);
  void PlaceRuns();
  void SettleCalls(const kqscli::ScannedFile& file);
  bool Silenced(uint32_t offset, const char* rule);
  void CheckRun(kqscli::CStatementCheck& checks, MissedRun& run) const;
  void CheckMissed();
  Checks& HelperChecks(size_t index);
  Checks& ChecksFor(const LoadedTable& table);
  bool Run(std::string_view text, const std::vector<uint32_t>* lineStarts, const LoadedTable* table,
           PositionEncoding encoding, CRunCache* cache, const std::function<bool()>* cancelled, Analysis* out,
           std::u16string_view callee = {}, std::vector<Range>* calls = nullptr);

  const bool m_fastPath;
  kqscli::CScriptDecoder m_decoder;
  kqscli::CFileScanner m_scanner;
  std::u16string m_text;
  std::unordered_map<uint64_t, std::unique_ptr<Checks>> m_checks;  // by table generation
  std::vector<std::unique_ptr<Checks>> m_helperChecks;             // of the helpers, for one generation
  uint64_t m_helperGeneration = 0;
  std::vector<MissedRun> m_missed;

  // The check under way.
  const LoadedTable* m_table = nullptr;
  CRunCache* m_cache = nullptr;
  CRunCache::Key m_keyBase;
  std::unordered_map<CRunCache::Key, CRunCache::Faults, CRunCache::KeyHash> m_used;
  const std::function<bool()>* m_cancelled = nullptr;
  bool m_outlineOnly = false;                    // no table: no statement checked
  bool m_keepStatements = false;                 // outline only: every statement kept
  size_t m_missedStatements = 0;                 // in m_missed
  size_t m_keptFaults = 0;                       // in m_used, but calls of script functions
  size_t m_keptCalls = 0;                        // in m_used, calls of script functions
  std::vector<kqscli::ScannedStatement> m_kept;  // in order
  bool m_abandoned = false;
  const LoadedTable* m_tokenTable = nullptr;  // with m_wantTokens: the calls' and keywords' table, or null
  bool m_wantTokens = false;                  // the semantic tokens of the document
  std::unique_ptr<CTokenCollector> m_tokens;  // made at the first check that wants them
  std::u16string_view m_code;
  const kqscli::ScannedFile* m_scanned = nullptr;
  kqscli::TextCursor m_silenceCursor;                  // of the last statement fault placed
  std::vector<kqscli::ScannedStatement> m_run;         // of one function
  size_t m_runFirst = 0;                               // index of its first statement
  std::vector<RunFaults> m_runs;                       // in order
  std::vector<kqscli::SequencedDiagnostic> m_found;    // the first kMaxDiagnostics not silenced
  size_t m_foundLeftOut = 0;                           // statement faults past them
  std::vector<uint32_t> m_ends;                        // of the statement of each entry of m_found
  std::vector<kqscli::SequencedDiagnostic> m_calls;    // of script functions, not silenced, in order
  std::vector<uint32_t> m_callEnds;                    // of the statement of each
  std::vector<std::pair<uint32_t, uint32_t>> m_spans;  // statements that span lines
  Analysis* m_out = nullptr;
};

// A piece of a statement: a string constant, or a name (a run of
// characters that are no name breaks), in UTF-16 units of the scanned text;
// a name that a "(" follows, after blanks or not, names a call.
struct StatementPiece {
  static constexpr uint32_t kNoCall = UINT32_MAX;
  uint32_t start = 0;
  uint32_t end = 0;
  bool string = false;
  uint32_t paren = kNoCall;  // of a call
};

// Visits the pieces of the statement [start, end) of code (comments
// blanked) in order. A string constant runs as script/CodeState.h says,
// to its closing quote or its line's end.
template <class Visit>
void EachPiece(std::u16string_view code, uint32_t start, uint32_t end, Visit&& visit) {
  using Step = kqscli::CCodeState::Step;
  const char16_t* s = code.data();
  kqscli::CCodeState strings;
  uint32_t open = 0;  // of the string constant the rule is in
  for (uint32_t i = start; i < end; ++i) {
    const bool quoted = strings.Place().quoted;
    const Step step = strings.Take(s, i, end);
    if (quoted) {
      if (step == Step::kQuote || step == Step::kLineEnd) {
        visit(StatementPiece{open, step == Step::kQuote ? i + 1 : i, true});
      } else if (i + 1 == end) {
        visit(StatementPiece{open, end, true});
      }
      continue;
    }
    if (step == Step::kQuote) {
      open = i;
      if (i + 1 == end) visit(StatementPiece{open, end, true});
      continue;
    }
    if (kqscli::IsNameBreak(s[i])) continue;
    // No unit of a name is one that the rule turns on: quotes, "/", "*"
    // and line ends are all breaks.
    StatementPiece name{i, i + 1, false};
    while (name.end < end && !kqscli::IsNameBreak(s[name.end])) ++name.end;
    uint32_t next = name.end;
    while (next < end && textscan::IsSpace(s[next])) ++next;
    if (next < end && s[next] == u'(') name.paren = next;
    visit(name);
    i = name.end - 1;
  }
}

}  // namespace kqslsp
