// KQSCheck.dll in the hands of a Windows host: LoadLibraryW, createObject by
// name through GetProcAddress, objects destroyed through IObject, and
// FreeLibrary releasing the module's registry with its factories.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/framework/AbstractUIPlugin.h"
#include "shell/framework/Action.h"
#include "shell/framework/IObject.h"
#include "standins/maridon/MaridonTesting.h"
#include "tests/windows/ModuleFile.h"

namespace kqs_windows_test {
namespace {

using sof::framework::IObject;
typedef IObject* (*CreateObjectFunction)(const wchar_t* key);

struct Line {
  int level;
  std::u16string text;
  int arguments;
  bool operator==(const Line& other) const {
    return level == other.level && text == other.text && arguments == other.arguments;
  }
};

void PrintTo(const Line& line, std::ostream* out) {
  *out << "{" << line.level << ", \"" << CString(line.text).ToUtf8() << "\", " << line.arguments << "}";
}

std::vector<Line> ObjectCreationTrace() {
  std::vector<Line> lines;
  for (const auto& line : maridon::testing::LoggedLines())
    if (line.logger == u"ObjectCreation")
      lines.push_back({line.level, std::u16string(line.text.View()), line.arguments});
  return lines;
}

void AppendLookups(std::vector<Line>& trace, int count) {
  for (int i = 0; i < count; ++i) {
    trace.push_back({3, u"[ObjectCreator#getInstanceMap] Called.", 0});
    trace.push_back({3, u"[ObjectCreator#getInstanceMap] Return instance ObjectFactoryMap.", 0});
  }
}

// One createObject call: a known key fetches the registry three times, an
// unknown one twice.
std::vector<Line> CreationTrace(const std::u16string& key, int lookups) {
  std::vector<Line> trace = {
      {3, u"[ObjectCreator#ctor] Called", 0},
      {3, u"[ObjectCreator#createObject] Do local search, path='', key='" + key + u"'", 2},
      {3, u"[ObjectCreator#createObject] Do ONLY local search.", 0},
      {1, u"[ObjectCreator#createLocalObject] Called, key: " + key, 1},
  };
  AppendLookups(trace, lookups);
  return trace;
}

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Every test loads the module afresh, so that each sees the module's whole
// life; the live-object count of the framework tells what the module holds.
class ModuleHostTest : public testing::Test {
 protected:
  void SetUp() override {
    m_baseline = maridon::testing::LiveObjects();
    maridon::testing::ClearLoggedLines();
    m_module.reset(new LoadedModule(L"KQSCheck.dll"));
    ASSERT_NE(m_module->handle(), nullptr) << "LoadLibraryW(KQSCheck.dll) failed, error " << m_module->loadError();
    m_create = reinterpret_cast<CreateObjectFunction>(
        reinterpret_cast<void*>(GetProcAddress(m_module->handle(), "createObject")));
    ASSERT_NE(m_create, nullptr) << "no export createObject";
  }

  IObject* Create(const std::u16string& key) { return m_create(Wide(key)); }

  long m_baseline = 0;
  std::unique_ptr<LoadedModule> m_module;
  CreateObjectFunction m_create = nullptr;
};

TEST_F(ModuleHostTest, LoadRegistersThreeFactoriesAndUnloadReleasesThem) {
  std::vector<Line> expected;
  const char16_t* keys[] = {u"maridon.rcp.actions.addFolderAction", u"rcp::core::app::KQSCheck",
                            u"maridon.rcp.actions.DelFolderAction"};
  for (const char16_t* key : keys) {
    expected.push_back({3, u"[ObjectCreator#addFactory] Called, key: '" + std::u16string(key) + u"'", 1});
    expected.push_back({3, u"[ObjectCreator#getInstanceMap] Called.", 0});
    if (key == keys[0])
      expected.push_back({3, u"[ObjectCreator#getInstanceMap] Instance ObjectFactoryMap is NULL, create it.", 0});
    expected.push_back({3, u"[ObjectCreator#getInstanceMap] Return instance ObjectFactoryMap.", 0});
    expected.push_back({3, u"[ObjectCreator#addFactory] Factory for key '" + std::u16string(key) + u"' added.", 1});
  }
  EXPECT_EQ(ObjectCreationTrace(), expected);
  // The registry and its three factories.
  EXPECT_EQ(maridon::testing::LiveObjects(), m_baseline + 4);

  maridon::testing::ClearLoggedLines();
  ASSERT_TRUE(m_module->Unload());
  EXPECT_EQ(maridon::testing::LiveObjects(), m_baseline);
  EXPECT_TRUE(ObjectCreationTrace().empty());
  EXPECT_EQ(GetModuleHandleW(L"KQSCheck.dll"), nullptr) << "FreeLibrary left the module mapped";
}

struct ObjectCase {
  const char* label;
  const char16_t* key;
  bool plugin;  // the activator; otherwise an action
};

class CreatedObjectTest : public ModuleHostTest, public testing::WithParamInterface<ObjectCase> {};

TEST_P(CreatedObjectTest, IsNewTracedAndDestroyedThroughIObject) {
  const ObjectCase& c = GetParam();
  long plugins = maridon::testing::LivePlugins();
  long actions = maridon::testing::LiveActions();
  maridon::testing::ClearLoggedLines();

  IObject* first = Create(c.key);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ObjectCreationTrace(), CreationTrace(c.key, 3));
  IObject* second = Create(c.key);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->getRefCount(), 0);
  EXPECT_FALSE(first->isManaged());

  if (c.plugin) {
    EXPECT_NE(dynamic_cast<rcp::core::AbstractUIPlugin*>(first), nullptr);
    EXPECT_EQ(maridon::testing::LivePlugins(), plugins + 2);
  } else {
    EXPECT_NE(dynamic_cast<rcp::application::Action*>(first), nullptr);
    EXPECT_EQ(maridon::testing::LiveActions(), actions + 2);
  }

  // The host owns the objects; destroying them through IObject destroys
  // the whole object.
  delete first;
  delete second;
  EXPECT_EQ(maridon::testing::LivePlugins(), plugins);
  EXPECT_EQ(maridon::testing::LiveActions(), actions);
  EXPECT_EQ(maridon::testing::LiveObjects(), m_baseline + 4);
}

INSTANTIATE_TEST_SUITE_P(ModuleObjects, CreatedObjectTest,
                         testing::Values(ObjectCase{"Activator", u"rcp::core::app::KQSCheck", true},
                                         ObjectCase{"AddFolderAction", u"maridon.rcp.actions.addFolderAction", false},
                                         ObjectCase{"DelFolderAction", u"maridon.rcp.actions.DelFolderAction", false}),
                         [](const testing::TestParamInfo<ObjectCase>& info) { return std::string(info.param.label); });

// The text of the manifest's Bundle-Activator element, read from the module
// as the host reads it. The XML itself is checked with a real parser after
// the Windows tests (check_resources.py); here only the element's text is
// taken out.
std::u16string BundleActivator(HMODULE module) {
  ResourceBytes manifest = ReadResource(module, L"MARIDON", MAKEINTRESOURCEW(102), 2052);
  std::u16string text;
  for (std::size_t i = 2; i + 1 < manifest.bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(manifest.bytes[i] | (manifest.bytes[i + 1] << 8)));
  const std::u16string open = u"<Bundle-Activator>";
  std::size_t begin = text.find(open);
  std::size_t end = text.find(u"</Bundle-Activator>");
  if (begin == std::u16string::npos || end == std::u16string::npos || end < begin) return std::u16string();
  begin += open.size();
  return text.substr(begin, end - begin);
}

TEST_F(ModuleHostTest, ManifestActivatorYieldsAnActivator) {
  std::u16string key = BundleActivator(m_module->handle());
  ASSERT_EQ(key, u"rcp::core::app::KQSCheck");
  IObject* activator = Create(key);
  ASSERT_NE(activator, nullptr);
  EXPECT_NE(dynamic_cast<rcp::core::AbstractUIPlugin*>(activator), nullptr);
  delete activator;
}

TEST_F(ModuleHostTest, ClassesOfOtherModulesAndUnknownKeysYieldNull) {
  const char16_t* keys[] = {// Named in the manifest, made elsewhere.
                            u"maridon.rcp.actions.find", u"maridon.rcp.actions.kqs2vdnxaction",
                            u"maridon.ui.views.LeftFileExplorerView", u"maridon.ui.editors.KQSCheckEdit",
                            // Keys match exactly.
                            u"rcp::core::App::KQSCheck", u"maridon.rcp.actions.delFolderAction", u""};
  for (const char16_t* key : keys) {
    maridon::testing::ClearLoggedLines();
    EXPECT_EQ(Create(key), nullptr) << CString(key).ToUtf8();
    EXPECT_EQ(ObjectCreationTrace(), CreationTrace(key, 2)) << CString(key).ToUtf8();
  }
  maridon::testing::ClearLoggedLines();
  EXPECT_EQ(m_create(nullptr), nullptr);
  EXPECT_EQ(ObjectCreationTrace(), CreationTrace(u"", 2));
  EXPECT_EQ(maridon::testing::LiveObjects(), m_baseline + 4);
}

TEST_F(ModuleHostTest, UnloadLeavesObjectsHandedOutAlone) {
  IObject* action = Create(u"maridon.rcp.actions.addFolderAction");
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(m_module->Unload());
  // Only the registry and the factories went; the host's action lives on.
  // Its code went with the module, so the host must not destroy it any
  // more: it is left as it is.
  EXPECT_EQ(maridon::testing::LiveObjects(), m_baseline + 1);
}

}  // namespace
}  // namespace kqs_windows_test
