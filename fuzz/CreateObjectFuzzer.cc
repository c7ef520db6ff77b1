// Fuzz target: an arbitrary UTF-16 key (the input's bytes as little-endian
// code units, NUL-terminated by the target) handed to the module's exported
// createObject.
//
// What must hold for every key:
//   - exactly the three registered keys, matched whole and case-sensitively
//     up to the key's first NUL, give an object, of the right framework
//     class; every other key gives null;
//   - the object is the caller's: destroying it leaves no framework object
//     alive;
//   - the call leaves the caller's key unchanged;
//   - the trace shows the key exactly as given, in the fixed number of lines
//     of a successful or a failed lookup.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "shell/KQSCheck.h"
#include "shell/framework/AbstractUIPlugin.h"
#include "shell/framework/Action.h"
#include "standins/maridon/MaridonTesting.h"

namespace {

enum class Made { kNothing, kActivator, kAction };

Made Expected(std::u16string_view key) {
  if (key == u"rcp::core::app::KQSCheck") return Made::kActivator;
  if (key == u"maridon.rcp.actions.addFolderAction" || key == u"maridon.rcp.actions.DelFolderAction")
    return Made::kAction;
  return Made::kNothing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char16_t> units(size / 2 + 1, u'\0');
  for (size_t i = 0; i + 1 < size; i += 2) units[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  const std::vector<char16_t> original = units;
  const std::u16string_view key(units.data());  // up to the first NUL, as the module reads it
  const CString shown(key);

  maridon::testing::ClearLoggedLines();
  const long liveBefore = maridon::testing::LiveObjects();
  sof::framework::IObject* object = createObject(reinterpret_cast<const sof::framework::XChar*>(units.data()));
  FUZZ_CHECK(units == original, shown);

  switch (Expected(key)) {
    case Made::kNothing:
      FUZZ_CHECK(object == nullptr, shown);
      break;
    case Made::kActivator:
      FUZZ_CHECK(dynamic_cast<rcp::core::AbstractUIPlugin*>(object) != nullptr, shown);
      break;
    case Made::kAction:
      FUZZ_CHECK(dynamic_cast<rcp::application::Action*>(object) != nullptr, shown);
      break;
  }
  delete object;
  FUZZ_CHECK(maridon::testing::LiveObjects() == liveBefore, shown);

  // T1, T7, T8, T11 and a T4/T6 pair for each registry access: two for an
  // unknown key, three for a known one.
  const std::vector<maridon::testing::LogLine> lines = maridon::testing::LoggedLines();
  FUZZ_CHECK(lines.size() == (object ? 10u : 8u), shown);
  const CString local = u"[ObjectCreator#createObject] Do local search, path='', key='" + shown + u"'";
  const CString called = u"[ObjectCreator#createLocalObject] Called, key: " + shown;
  bool sawLocal = false, sawCalled = false;
  for (const auto& line : lines) {
    sawLocal = sawLocal || line.text == local;
    sawCalled = sawCalled || line.text == called;
  }
  FUZZ_CHECK(sawLocal && sawCalled, shown);
  maridon::testing::ClearLoggedLines();
  return 0;
}
