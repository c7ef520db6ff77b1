// The version of KQSCheck, as the build declares it once (the project's
// version in the top CMakeLists.txt): what kqscheck --version, the
// machine-readable reports and the language server show.
#pragma once

namespace kqscli {

extern const char kVersion[];

}  // namespace kqscli
