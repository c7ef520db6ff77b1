#include "script/Version.h"

namespace kqscli {

const char kVersion[] = KQS_VERSION;

}  // namespace kqscli
