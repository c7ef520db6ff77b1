// A whole run of kqscheck: find the files and their tables, check the files
// on N threads, write the report in the files' order.
#pragma once

#include "cli/Options.h"

namespace kqscli {

// Returns the exit status: 0 no error found, 1 errors found, 2 an input
// could not be read or checked.
int RunChecks(const Options& options);

}  // namespace kqscli
