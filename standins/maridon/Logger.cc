/*
 * Turns log calls into finished lines and hands them to one process-wide sink. A logger expands
 * its format, tags the line with its name and level, and passes it on; the sink appends it to the
 * optional file and keeps it in memory for the testing functions. Loggers are made once per name,
 * and separate mutexes guard the logger table and the sink.
 */
#include "shell/framework/Logger.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "standins/maridon/MaridonTesting.h"

namespace {

// The lines of every logger, kept for tests, and the optional log file named
// by MARIDON_LOG_FILE (looked up at each line, so it may be set at any time).
class LogSink {
 public:
  void Write(maridon::testing::LogLine line) {
    // Held across both steps, so file and memory get the lines in the same order and lines of
    // different threads do not mix.
    std::lock_guard<std::mutex> lock(m_mutex);
    AppendToFile(line);
    m_lines.push_back(std::move(line));
  }
  std::vector<maridon::testing::LogLine> Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Answers a copy, so the caller can walk it while other threads go on logging.
    return m_lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }

 private:
  static void AppendToFile(const maridon::testing::LogLine& line) {
#ifdef _WIN32
    const wchar_t* path = _wgetenv(L"MARIDON_LOG_FILE");
    if (!path || !*path) return;
    std::FILE* file = _wfopen(path, L"ab");
#else
    const char* path = std::getenv("MARIDON_LOG_FILE");
    if (!path || !*path) return;
    std::FILE* file = std::fopen(path, "ab");
#endif
    // A file that cannot be opened is skipped; the line is still kept in memory.
    if (!file) return;
    std::string text = std::to_string(line.level);
    text += '\t';
    text += line.logger.ToUtf8();
    text += '\t';
    text += line.text.ToUtf8();
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }

  std::mutex m_mutex;
  std::vector<maridon::testing::LogLine> m_lines;
};

LogSink& Sink() {
  // Made on first use, so code that logs during static initialisation finds it ready.
  static LogSink s_sink;
  return s_sink;
}

CString Text(const sof::framework::XChar* text) {
  return text ? CString(std::u16string_view(reinterpret_cast<const char16_t*>(text))) : CString();
}

// Replaces "%1" and "%2", as far as there are arguments, in one pass, so an
// argument's own "%2" stays as it is.
CString Expand(std::u16string_view format, int count, const CString& argument1, const CString& argument2) {
  CString out;
  size_t done = 0;
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    // The upper bound follows count: with one argument only "%1" matches and "%2" stays as text.
    // For "a=%1" and argument "x", the match at i = 2 appends "a=" and "x" and sets done to 4,
    // leaving no tail.
    if (format[i] != u'%' || format[i + 1] < u'1' || format[i + 1] > u'0' + count) continue;
    out.Append(format.substr(done, i - done));
    out += format[i + 1] == u'1' ? argument1 : argument2;
    done = i + 2;
    ++i;
  }
  out.Append(format.substr(done));
  return out;
}

}  // namespace

namespace sof {
namespace framework {

Logger::Logger(const CString& name) : m_strName(name) {}

Logger::~Logger() = default;

void Logger::log(int level, const XChar* message) { write(level, message, 0, nullptr, nullptr); }

void Logger::log(int level, const XChar* format, const XChar* argument1, const XChar* argument2) {
  write(level, format, 2, argument1, argument2);
}

void Logger::log(int level, const XChar* format, const XChar* argument1) {
  write(level, format, 1, argument1, nullptr);
}

void Logger::write(int level, const XChar* format, int argumentCount, const XChar* argument1, const XChar* argument2) {
  maridon::testing::LogLine line;
  line.level = level;
  line.logger = m_strName;
  CString text = Text(format);
  // Without arguments the message is taken as it is, so a "%1" in it survives.
  line.text = argumentCount == 0 ? text : Expand(text.View(), argumentCount, Text(argument1), Text(argument2));
  line.arguments = argumentCount;
  Sink().Write(std::move(line));
}

Logger& LoggerFactory::getLogger(const XChar* name) {
  static std::mutex s_mutex;
  static std::map<CString, std::unique_ptr<Logger>> s_loggers;
  CString key = Text(name);
  std::lock_guard<std::mutex> lock(s_mutex);
  // A new name gets a null entry here, filled on the next line. The map holds pointers and drops
  // none while running, so references handed out stay good as it grows.
  std::unique_ptr<Logger>& logger = s_loggers[key];
  if (!logger) logger.reset(new Logger(key));
  return *logger;
}

}  // namespace framework
}  // namespace sof

namespace maridon {
namespace testing {

std::vector<LogLine> LoggedLines() { return Sink().Lines(); }
void ClearLoggedLines() { Sink().Clear(); }

}  // namespace testing
}  // namespace maridon
