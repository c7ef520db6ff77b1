// The ObjectCreation trace as comparable lines, and the traces the shell
// writes.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "shell/framework/IObject.h"
#include "standins/maridon/MaridonTesting.h"

namespace shelltest {

struct TraceLine {
  int level;
  std::u16string text;
  int arguments;  // which log form: 0, 1 or 2 arguments
  friend bool operator==(const TraceLine& a, const TraceLine& b) {
    return a.level == b.level && a.text == b.text && a.arguments == b.arguments;
  }
};

inline void PrintTo(const TraceLine& line, std::ostream* out) {
  *out << "{" << line.level << ", \"" << CString(line.text).ToUtf8() << "\", " << line.arguments << "}";
}

using Trace = std::vector<TraceLine>;

// The lines of the "ObjectCreation" logger since the last ClearLoggedLines.
inline Trace ObjectCreationTrace() {
  Trace out;
  for (const auto& line : maridon::testing::LoggedLines())
    if (line.logger == u"ObjectCreation") out.push_back({line.level, std::u16string(line.text.View()), line.arguments});
  return out;
}

inline void AppendLookups(Trace& trace, int count) {
  for (int i = 0; i < count; ++i) {
    trace.push_back({3, u"[ObjectCreator#getInstanceMap] Called.", 0});
    trace.push_back({3, u"[ObjectCreator#getInstanceMap] Return instance ObjectFactoryMap.", 0});
  }
}

// The trace of one exported createObject call with the default settings.
inline Trace CreationTrace(std::u16string_view key, int lookups) {
  std::u16string k(key);
  Trace trace = {
      {3, u"[ObjectCreator#ctor] Called", 0},
      {3, u"[ObjectCreator#createObject] Do local search, path='', key='" + k + u"'", 2},
      {3, u"[ObjectCreator#createObject] Do ONLY local search.", 0},
      {1, u"[ObjectCreator#createLocalObject] Called, key: " + k, 1},
  };
  AppendLookups(trace, lookups);
  return trace;
}

inline const std::u16string kNoFactoryText =
    u"[ObjectCreator#createLocalObject] No intantiator for class MARIDON_API available.";

inline int CountText(const Trace& trace, std::u16string_view text) {
  int n = 0;
  for (const auto& line : trace) n += line.text == text;
  return n;
}

}  // namespace shelltest
