// The built module, loaded as the host loads it: its load-time registrations,
// the traces and answers of createObject, ownership of what it makes, and a
// clean unload.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/framework/AbstractUIPlugin.h"
#include "shell/framework/Action.h"
#include "tests/shell/LoadedModule.h"
#include "tests/shell/TraceLines.h"

namespace {

using namespace shelltest;
using maridon::testing::ClearLoggedLines;
using maridon::testing::LiveActions;
using maridon::testing::LiveObjects;
using maridon::testing::LivePlugins;
using sof::framework::IObject;

// Judges the loaded module by the trace its registry writes, the pointers createObject returns and
// the framework's counts of live objects. The fixture notes the object count before the load and
// expects the same count after the unload, so a test has to delete what it creates before
// TearDown. The log is shared by the process, so tests clear it just before the step whose trace
// they compare.
const char16_t kAddKey[] = u"maridon.rcp.actions.addFolderAction";
const char16_t kPluginKey[] = u"rcp::core::app::KQSCheck";
const char16_t kDelKey[] = u"maridon.rcp.actions.DelFolderAction";

// The lines one addFactory call writes. The first call also reports creating the map, so it gives
// five lines and later ones four: 13 for the three registrations of a load.
Trace RegistrationTrace(std::u16string key, bool first) {
  Trace trace = {{3, u"[ObjectCreator#addFactory] Called, key: '" + key + u"'", 1},
                 {3, u"[ObjectCreator#getInstanceMap] Called.", 0}};
  if (first) trace.push_back({3, u"[ObjectCreator#getInstanceMap] Instance ObjectFactoryMap is NULL, create it.", 0});
  trace.push_back({3, u"[ObjectCreator#getInstanceMap] Return instance ObjectFactoryMap.", 0});
  trace.push_back({3, u"[ObjectCreator#addFactory] Factory for key '" + key + u"' added.", 1});
  return trace;
}

// Loads the module afresh for each test, with the log emptied just before.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearLoggedLines();
    // Taken before the load, because loading already creates the registry and its factories.
    m_objectsBefore = LiveObjects();
    m_module.reset(new LoadedModule());
    ASSERT_TRUE(m_module->Ok());
  }
  void TearDown() override {
    // A test may have unloaded the module itself and reset the pointer; then only the count below
    // is left to check.
    if (m_module) {
      EXPECT_TRUE(m_module->Unload());
    }
    m_module.reset();
    EXPECT_EQ(LiveObjects(), m_objectsBefore) << "unload left framework objects alive";
  }
  IObject* Create(const char16_t* key) { return m_module->Create(key); }

  std::unique_ptr<LoadedModule> m_module;
  long m_objectsBefore = 0;
};

TEST_F(ModuleTest, LoadRegistersThreeFactoriesInTableOrderAndUnloadReleasesThem) {
  Trace expected;
  for (auto part :
       {RegistrationTrace(kAddKey, true), RegistrationTrace(kPluginKey, false), RegistrationTrace(kDelKey, false)})
    expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_THAT(ObjectCreationTrace(), ::testing::ElementsAreArray(expected));
  // The registry and its three factories.
  EXPECT_EQ(LiveObjects(), m_objectsBefore + 4);

  // Drops the registration lines, so that whatever is in the log afterwards was written by the
  // unload.
  ClearLoggedLines();
  ASSERT_TRUE(m_module->Unload());
  m_module.reset();
  EXPECT_EQ(LiveObjects(), m_objectsBefore);
  EXPECT_TRUE(ObjectCreationTrace().empty()) << "unload writes no trace";
}

// A string cannot stand for a null pointer, hence the flag. In the null case key stays empty and
// still serves to build the expected trace: a null key is traced like an empty one.
struct KeyCase {
  const char* name;
  std::u16string key;
  bool isNull;  // pass a null pointer instead of key
};

// Ends with a registered key after 1048576 other characters, so a lookup that matched only the
// tail would wrongly succeed.
std::u16string LongKey() {
  std::u16string key(1 << 20, u'k');
  return key + u"rcp::core::app::KQSCheck";
}

// Near misses of the registered keys, which have a small a in addFolderAction but a capital D in
// DelFolderAction. The lookup has to be exact in case, length and every UTF-16 unit, even where
// surrogates are unpaired.
const KeyCase kUnservedKeys[] = {
    {"Unknown", u"nope", false},
    {"Empty", u"", false},
    {"Null", u"", true},
    {"CapitalA", u"maridon.rcp.actions.AddFolderAction", false},
    {"SmallD", u"maridon.rcp.actions.delFolderAction", false},
    {"TrailingSpace", u"rcp::core::app::KQSCheck ", false},
    {"Prefix", u"rcp::core::app::KQS", false},
    {"VeryLong", LongKey(), false},
    {"LoneHighSurrogate", std::u16string(u"rcp::core::app::KQSCheck") + char16_t(0xD800), false},
    {"LoneLowSurrogateFirst", char16_t(0xDC00) + std::u16string(u"maridon.rcp.actions.DelFolderAction"), false},
    {"ReversedPair", std::u16string{char16_t(0xDC00), char16_t(0xD800)}, false},
};

class UnservedKeyTest : public ModuleTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(UnservedKeyTest, YieldsNullWithTheTraceOfAFailedLookup) {
  const KeyCase& c = GetParam();
  ClearLoggedLines();
  IObject* object = Create(c.isNull ? nullptr : c.key.c_str());
  EXPECT_EQ(object, nullptr);
  // Does nothing for the expected null. If the check above failed, it frees the object, so the
  // count in TearDown does not fail as well.
  delete object;
  Trace trace = ObjectCreationTrace();
  // That text belongs to a key registered with a null factory; a key that is not registered at all
  // yields null without it.
  EXPECT_EQ(CountText(trace, kNoFactoryText), 0);
  // The long key is compared whole, but not printed whole.
  EXPECT_TRUE(trace == CreationTrace(c.key, 2)) << ::testing::PrintToString(trace.size()) << " lines";
}

INSTANTIATE_TEST_SUITE_P(Keys, UnservedKeyTest, ::testing::ValuesIn(kUnservedKeys),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

struct ServedCase {
  const char16_t* key;
  bool isAction;
};

const ServedCase kServedKeys[] = {{kAddKey, true}, {kPluginKey, false}, {kDelKey, true}};

TEST_F(ModuleTest, EachRegisteredKeyMakesAWholeObjectThatDiesThroughIObject) {
  for (const ServedCase& c : kServedKeys) {
    SCOPED_TRACE(CString(c.key).ToUtf8());
    // Read afresh for each key, so each round is measured on its own.
    const long objects = LiveObjects(), actions = LiveActions(), plugins = LivePlugins();
    ClearLoggedLines();
    IObject* object = Create(c.key);
    ASSERT_NE(object, nullptr);
    EXPECT_THAT(ObjectCreationTrace(), ::testing::ElementsAreArray(CreationTrace(c.key, 3)));
    EXPECT_EQ(LiveObjects(), objects + 1);
    // A static_cast cannot go down from a virtual base, so the derived type is reached with
    // dynamic_cast; it also gives null for the wrong kind of object, which the asserts below rely
    // on.
    auto* action = dynamic_cast<rcp::application::Action*>(object);
    auto* plugin = dynamic_cast<rcp::core::AbstractUIPlugin*>(object);
    if (c.isAction) {
      ASSERT_NE(action, nullptr);
      EXPECT_EQ(LiveActions(), actions + 1);
      // IObject is a virtual base of an action: its part is not the start.
      EXPECT_NE(static_cast<void*>(object), dynamic_cast<void*>(object));
    } else {
      ASSERT_NE(plugin, nullptr);
      EXPECT_EQ(LivePlugins(), plugins + 1);
      // Plain bases all the way: the activator starts with its IObject part.
      EXPECT_EQ(static_cast<void*>(object), dynamic_cast<void*>(object));
    }
    // Deleting through the base pointer must run the whole chain of destructors; the action and
    // plugin counts show that the derived parts ended too.
    delete object;
    EXPECT_EQ(LiveObjects(), objects);
    EXPECT_EQ(LiveActions(), actions);
    EXPECT_EQ(LivePlugins(), plugins);
  }
}

TEST_F(ModuleTest, EveryActivatorRequestMakesANewObject) {
  IObject* first = Create(kPluginKey);
  // Made while the first is still alive, so equal addresses could only mean a shared object.
  IObject* second = Create(kPluginKey);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  delete first;
  // The second is untouched by the first's end.
  EXPECT_NE(dynamic_cast<rcp::core::AbstractUIPlugin*>(second), nullptr);
  delete second;
}

TEST_F(ModuleTest, ManyThreadsCreateAtOnce) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 300;
  // The last key differs from a registered one only in its capital A, so a quarter of the requests
  // must yield null while the others succeed.
  const char16_t* keys[] = {kAddKey, kPluginKey, kDelKey, u"maridon.rcp.actions.AddFolderAction"};
  const long objects = LiveObjects();
  ClearLoggedLines();
  std::atomic<int> wrong{0};
  // Holds the threads back until all are started, so that their requests overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        // Neighbouring threads start on different keys: thread 1 begins with the plugin key,
        // thread 2 with kDelKey. In 300 rounds a thread asks for each key 75 times.
        int which = (t + i) % 4;
        IObject* object = Create(keys[which]);
        bool right = which == 3   ? object == nullptr
                     : which == 1 ? dynamic_cast<rcp::core::AbstractUIPlugin*>(object) != nullptr
                                  : dynamic_cast<rcp::application::Action*>(object) != nullptr;
        if (!right) ++wrong;
        delete object;
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(LiveObjects(), objects);
  Trace trace = ObjectCreationTrace();
  // One such line per request, also for the key that is not served: 16 * 300 = 4800. A line lost
  // between threads would show here too.
  EXPECT_EQ(CountText(trace, u"[ObjectCreator#ctor] Called"), kThreads * kRounds);
  EXPECT_EQ(CountText(trace, kNoFactoryText), 0);
}

}  // namespace
