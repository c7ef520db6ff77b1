// What the stand-in framework lets tests and the stand-in host observe:
// the lines its loggers wrote, and how many framework objects are alive.
#pragma once

#include <vector>

#include "shell/framework/MaridonApi.h"

namespace maridon {
namespace testing {

struct LogLine {
  int level = 0;
  CString logger;
  // The text with "%1" and "%2" replaced.
  CString text;
  // Which log form wrote it: the number of arguments, 0, 1 or 2.
  int arguments = 0;
};

// Every line logged since the last ClearLoggedLines, oldest first.
MARIDON_API std::vector<LogLine> LoggedLines();
MARIDON_API void ClearLoggedLines();

// Objects constructed minus objects destroyed: of IObject, and of the
// Action and AbstractUIPlugin parts.
MARIDON_API long LiveObjects();
MARIDON_API long LiveActions();
MARIDON_API long LivePlugins();

}  // namespace testing
}  // namespace maridon
