// The stand-in framework logger: placeholder replacement, the log form kept
// with each line, and the UTF-8 log file named by MARIDON_LOG_FILE.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/framework/Logger.h"
#include "standins/maridon/MaridonTesting.h"

namespace {

using sof::framework::Logger;
using sof::framework::LoggerFactory;
using sof::framework::XChar;

const XChar* X(const char16_t* text) { return reinterpret_cast<const XChar*>(text); }

void SetLogFile(const std::string& path) {
#ifdef _WIN32
  _putenv_s("MARIDON_LOG_FILE", path.c_str());
#else
  if (path.empty())
    unsetenv("MARIDON_LOG_FILE");
  else
    setenv("MARIDON_LOG_FILE", path.c_str(), 1);
#endif
}

struct ExpandCase {
  int arguments;
  const char16_t* format;
  const char16_t* argument1;
  const char16_t* argument2;
  const char16_t* expected;
};

// There is no escape for a percent sign. In "%3 %%1" with one argument, %3 has no argument and
// stays, the next % is copied, and the %1 after it becomes x, which gives "%3 %x".
const ExpandCase kExpandCases[] = {
    {0, u"plain %1 %2", nullptr, nullptr, u"plain %1 %2"},
    {1, u"key: '%1'", u"k", nullptr, u"key: 'k'"},
    {1, u"one %1, two %2", u"a", nullptr, u"one a, two %2"},
    {2, u"%2 before %1, %1 again", u"a", u"b", u"b before a, a again"},
    {2, u"%1|%2", u"%2", u"%1", u"%2|%1"},  // an argument is not expanded again
    {2, u"null '%1' '%2'", nullptr, nullptr, u"null '' ''"},
    {1, u"trailing %", u"x", nullptr, u"trailing %"},
    {1, u"%3 %%1", u"x", nullptr, u"%3 %x"},
};

TEST(MaridonLoggerTest, ReplacesPlaceholdersOfTheFormUsed) {
  Logger& logger = LoggerFactory::getLogger(X(u"Test"));
  EXPECT_EQ(&logger, &LoggerFactory::getLogger(X(u"Test")));
  for (const ExpandCase& c : kExpandCases) {
    maridon::testing::ClearLoggedLines();
    // The overload called, not the format, decides what is replaced: with one argument a %2 stays
    // as text, and with none so does %1.
    if (c.arguments == 0) logger.log(2, X(c.format));
    if (c.arguments == 1) logger.log(2, X(c.format), X(c.argument1));
    if (c.arguments == 2) logger.log(2, X(c.format), X(c.argument1), X(c.argument2));
    auto lines = maridon::testing::LoggedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, c.expected) << CString(c.format).ToUtf8();
    EXPECT_EQ(lines[0].arguments, c.arguments);
    EXPECT_EQ(lines[0].level, 2);
    EXPECT_EQ(lines[0].logger, u"Test");
  }
}

TEST(MaridonLoggerTest, AppendsUtf8LinesToTheNamedFile) {
  std::filesystem::path path = std::filesystem::temp_directory_path() / "maridon-logger-test.log";
  // Lines are appended, so a file left by an earlier run would spoil the comparison.
  std::filesystem::remove(path);
  SetLogFile(path.string());
  Logger& logger = LoggerFactory::getLogger(X(u"日志"));
  logger.log(3, X(u"[A#b] key: '%1'"), X(u"函数"));
  logger.log(1, X(u"second"));
  SetLogFile("");
  // The same logger object is used after the variable is emptied, so the setting must take effect
  // without fetching the logger again.
  logger.log(1, X(u"not written"));
  std::ifstream in(path, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "3\t日志\t[A#b] key: '函数'\n1\t日志\tsecond\n");
  // Windows does not delete a file that is still open in this way, so the stream is closed first.
  in.close();
  std::filesystem::remove(path);
}

}  // namespace
