#include "cli/FixCommand.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/Messages.h"
#include "cli/Report.h"
#include "script/ScriptCheck.h"
#include "workspace/FileSystem.h"
#include "workspace/Inputs.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kqscli {

namespace fs = std::filesystem;

namespace {

// The length of the byte order mark that bytes, decoded in encoding, begin
// with (the decoder takes it as the encoding's own), or 0.
size_t MarkLength(std::string_view bytes, Encoding encoding) {
  if (encoding == Encoding::kUtf8) return bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  if (encoding == Encoding::kUtf16LE) return bytes.substr(0, 2) == "\xFF\xFE" ? 2 : 0;
  if (encoding == Encoding::kUtf16BE) return bytes.substr(0, 2) == "\xFE\xFF" ? 2 : 0;
  return 0;
}

// text in the bytes of encoding (UTF-8 or UTF-16).
std::string Encoded(std::u16string_view text, Encoding encoding) {
  if (encoding == Encoding::kUtf8) return CString(text).ToUtf8();
  std::string out;
  for (char16_t c : text) {
    const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    out += encoding == Encoding::kUtf16LE ? low : high;
    out += encoding == Encoding::kUtf16LE ? high : low;
  }
  return out;
}

// The UTF-16 units of the UTF-8 character that starts with lead, and its
// bytes. The text decoded strictly, so that a lead byte tells both.
void Utf8Step(unsigned char lead, size_t* units, size_t* bytes) {
  *units = lead >= 0xF0 ? 2 : 1;
  *bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Splits text into its lines, each without its line feed.
std::vector<std::u16string_view> Lines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t lf = text.find(u'\n', start);
    const size_t end = lf == std::u16string_view::npos ? text.size() : lf;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A line of a diff: its mark, the line shown in UTF-8 without a carriage
// return at its end.
void DiffLine(std::string& out, char mark, std::u16string_view line) {
  if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
  out += mark;
  out += CString(line).ToUtf8();
  out += '\n';
}

// Tells a fault of one file on standard error: "PATH: SEVERITY: MESSAGE".
void TellFile(const std::string& path, const char* severity, const CString& message) {
  WriteText(stderr, Shown(path) + ": " + severity + ": " + Shown(message.ToUtf8()) + "\n");
}

// A name for the new file beside path that no other run picks.
std::string TemporaryName(const std::string& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
#ifdef _WIN32
  const unsigned long pid = static_cast<unsigned long>(_getpid());
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  return path + ".kqsfix-" + std::to_string(pid) + "-" + std::to_string(counter++) + "-" +
         std::to_string(static_cast<unsigned long long>(now) % 1000000) + "-" + std::to_string(attempt);
}

}  // namespace

bool EditBytes(std::string_view bytes, Encoding encoding, const std::vector<TextEdit>& edits, std::string* out,
               CString* why) {
  if (encoding != Encoding::kUtf8 && encoding != Encoding::kUtf16LE && encoding != Encoding::kUtf16BE) {
    *why = CString::Formatted(kMsgCannotFixEncoding.text, CString::FromUtf8(EncodingName(encoding)));
    return false;
  }
  out->clear();
  out->reserve(bytes.size() + edits.size());
  const size_t mark = MarkLength(bytes, encoding);
  size_t unit = 0, byte = mark;  // a place in the text and its byte
  // The byte of the text's unit at, from the place reached.
  auto byteOf = [&](size_t at) {
    if (encoding != Encoding::kUtf8) return byte = mark + 2 * (unit = at);
    while (unit < at && byte < bytes.size()) {
      size_t units = 0, length = 0;
      Utf8Step(static_cast<unsigned char>(bytes[byte]), &units, &length);
      unit += units;
      byte += length;
    }
    return byte;
  };
  size_t copied = 0;
  for (const TextEdit& e : edits) {
    const size_t start = byteOf(e.start);
    const size_t startUnit = unit;
    const size_t end = byteOf(e.end);
    if (startUnit != e.start || unit != e.end || end > bytes.size()) return false;
    out->append(bytes.substr(copied, start - copied));
    *out += Encoded(e.text, encoding);
    copied = end;
  }
  out->append(bytes.substr(copied));
  return true;
}

std::string UnifiedDiff(const std::string& path, std::u16string_view before, std::u16string_view after) {
  if (before == after) return "";
  const std::vector<std::u16string_view> a = Lines(before), b = Lines(after);
  const bool aEnds = !before.empty() && before.back() == u'\n', bEnds = !after.empty() && after.back() == u'\n';
  if (a.size() != b.size()) return "";  // a fix changes no line break
  const size_t kContext = 3;
  std::string out = "--- " + path + "\n+++ " + path + "\n";
  size_t i = 0;
  while (i < a.size()) {
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    // A hunk: the changed lines closer than two contexts apart, with their
    // context.
    const size_t first = i >= kContext ? i - kContext : 0;
    size_t last = i;  // the last changed line
    for (size_t k = i; k < a.size() && k <= last + 2 * kContext; ++k)
      if (a[k] != b[k]) last = k;
    const size_t end = std::min(a.size(), last + kContext + 1);
    const size_t count = end - first;
    out += "@@ -" + std::to_string(first + 1) + "," + std::to_string(count) + " +" + std::to_string(first + 1) + "," +
           std::to_string(count) + " @@\n";
    for (size_t k = first; k < end;) {
      if (a[k] == b[k] && (aEnds == bEnds || k + 1 < a.size())) {
        DiffLine(out, ' ', a[k]);
        if (k + 1 == a.size() && !aEnds) out += "\\ No newline at end of file\n";
        ++k;
        continue;
      }
      // A run of changed lines: the old ones, then the new.
      size_t run = k;
      while (run < end && !(a[run] == b[run] && (aEnds == bEnds || run + 1 < a.size()))) ++run;
      for (size_t m = k; m < run; ++m) {
        DiffLine(out, '-', a[m]);
        if (m + 1 == a.size() && !aEnds) out += "\\ No newline at end of file\n";
      }
      for (size_t m = k; m < run; ++m) {
        DiffLine(out, '+', b[m]);
        if (m + 1 == b.size() && !bEnds) out += "\\ No newline at end of file\n";
      }
      k = run;
    }
    i = end;
  }
  return out;
}

bool ReplaceFile(const std::string& path, std::string_view bytes, std::string* why) {
  fs::path target = PathFromUtf8(path);
  std::error_code ec;
  // A link stays a link: the file it leads to is replaced.
  if (fs::is_symlink(fs::symlink_status(target, ec))) target = fs::canonical(target, ec);
  if (ec) return *why = ec.message(), false;
  const fs::perms perms = fs::status(target, ec).permissions();
  if (ec) return *why = ec.message(), false;
#ifndef _WIN32
  // A file the user may not write is not replaced, though its folder may
  // allow it.
  if (access(target.c_str(), W_OK) != 0) return *why = ErrorText(errno), false;
#endif
  std::string temporary;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = TemporaryName(Utf8FromPath(target), attempt);
#ifdef _WIN32
    fd = _wopen(PathFromUtf8(temporary).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
#endif
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return *why = ErrorText(errno), false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const size_t chunk = std::min<size_t>(bytes.size() - done, 1u << 30);
#ifdef _WIN32
    const int written = _write(fd, bytes.data() + done, static_cast<unsigned>(chunk));
#else
    const ssize_t written = write(fd, bytes.data() + done, chunk);
#endif
    if (written < 0 && errno == EINTR) continue;
    ok = written > 0;
    if (ok) done += static_cast<size_t>(written);
  }
#ifdef _WIN32
  ok = ok && _commit(fd) == 0;
  const int error = errno;
  ok = _close(fd) == 0 && ok;
#else
  ok = ok && fsync(fd) == 0;
  const int error = errno;
  ok = close(fd) == 0 && ok;
#endif
  if (ok) {
    fs::permissions(PathFromUtf8(temporary), perms, ec);
    if (!ec) fs::rename(PathFromUtf8(temporary), target, ec);
    if (!ec) return true;
    *why = ec.message();
  } else {
    *why = ErrorText(error ? error : errno);
  }
  fs::remove(PathFromUtf8(temporary), ec);
  return false;
}

FixSummary FixFiles(const std::vector<CheckTask>& tasks, const FixSettings& settings) {
  FixSummary summary;
  ScanSettings scan;
  scan.findSuppressions = settings.inlineIgnore;
  std::string read, fixed;
  std::vector<TextEdit> edits;
  std::u16string text, fixedText;
  CScriptDecoder decoder;
  for (const CheckTask& task : tasks) {
    if (!task.table) {
      // Told by the report after --fix of files; with --diff there is none,
      // and standard input's text goes on unchanged.
      if (settings.diff || task.given) TellFile(task.path, "error", task.known.error.message), ++summary.failures;
      if (task.given && !settings.diff) WriteText(stdout, task.bytes);
      continue;
    }
    CString error;
    if (!task.given && !ReadWholeFile(task.path, read, &error)) {
      if (settings.diff) TellFile(task.path, "error", error), ++summary.failures;
      continue;
    }
    const std::string_view bytes = task.given ? task.bytes : std::string_view(read);
    CScriptCheck check(*task.table, settings.fastPath);
    FileReport report;
    check.Check(bytes, task.fallback, &report, scan);
    if (!report.decoded) {
      if (settings.diff || task.given) TellFile(task.path, "error", report.error.message), ++summary.failures;
      if (task.given && !settings.diff) WriteText(stdout, bytes);
      continue;
    }
    Encoding used;
    DecodeFault fault;
    decoder.Decode(bytes, task.fallback, text, &used, &fault);
    CScriptFixer fixer(*task.table);
    fixer.Fixes(text, report.diagnostics, &edits);
    const std::string_view shown = task.given ? std::string_view("-") : std::string_view(task.path);
    bool made = !edits.empty();
    if (made && !EditBytes(bytes, used, edits, &fixed, &error)) {
      if (error.IsEmpty()) error = kMsgFixNotMapped.text;
      TellFile(std::string(shown), "warning", error);
      made = false;
    }
    // The bytes so edited must read as the text with the edits made.
    fixedText = ApplyEdits(text, edits);
    if (made) {
      std::u16string check16;
      Encoding again;
      if (!decoder.Decode(fixed, task.fallback, check16, &again, &fault) || check16 != fixedText || again != used) {
        TellFile(std::string(shown), "warning", kMsgFixNotMapped.text);
        made = false;
      }
    }
    if (task.given && !settings.diff) {
      // Standard input's text, fixed, to standard output; the errors left
      // are counted for the exit status (warnings alone fail no run).
      WriteText(stdout, made ? std::string_view(fixed) : bytes);
      if (made) check.Check(fixed, task.fallback, &report, scan);
      for (const Diagnostic& d : report.diagnostics) {
        const Rule* rule = FindRule(d.rule);
        if (!rule || rule->severity != Severity::kWarning) ++summary.remaining;
      }
    }
    if (!made) continue;
    summary.fixes += edits.size();
    ++summary.files;
    if (settings.diff) {
      WriteText(stdout, UnifiedDiff(std::string(shown), text, fixedText));
    } else if (!task.given) {
      std::string why;
      if (!ReplaceFile(task.path, fixed, &why)) {
        TellFile(task.path, "error", CString::Formatted(kMsgCannotWriteFix.text, CString::FromUtf8(why)));
        summary.fixes -= edits.size();
        --summary.files;
        ++summary.failures;
      }
    }
  }
  return summary;
}

}  // namespace kqscli
