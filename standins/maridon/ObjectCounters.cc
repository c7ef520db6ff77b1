#include "standins/maridon/ObjectCounters.h"

#include "standins/maridon/MaridonTesting.h"

namespace maridon {

ObjectCounters& Counters() noexcept {
  // Constant-initialised, so objects made during any static initialisation
  // are counted.
  static ObjectCounters s_counters;
  return s_counters;
}

namespace testing {

long LiveObjects() { return Counters().objects.load(); }
long LiveActions() { return Counters().actions.load(); }
long LivePlugins() { return Counters().plugins.load(); }

}  // namespace testing
}  // namespace maridon
