// What the activator and the actions add to the framework's classes: empty
// hooks, an empty run, and a dispose that is the framework's own. The
// objects come from the built module, as the host gets them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "shell/framework/AbstractUIPlugin.h"
#include "shell/framework/Action.h"
#include "tests/shell/LoadedModule.h"
#include "tests/shell/TraceLines.h"

namespace {

using namespace shelltest;
using maridon::testing::LiveObjects;
using rcp::application::Action;
using sof::framework::IObject;

// Gets actions and the plugin from the loaded module by key, works them through the framework's
// interface and checks that the module's classes change nothing the framework does. Make returns
// the owner as an IObject and hands out the typed pointer beside it, which is valid only while
// that owner lives. The module is a member of the fixture, so it stays loaded until the objects
// made in a test body have been destroyed. The listener counts the changes it is told of, which
// lets the dispose test show that none arrive.
class CountingListener : public rcp::Interface::IPropertyChangeListener {
 public:
  void propertyChange(const sof::framework::XChar*) override { ++m_nChanges; }
  int m_nChanges = 0;
};

class ShellObjectsTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body, which matters because Create calls the module's
  // function pointer without checking it.
  void SetUp() override { ASSERT_TRUE(m_module.Ok()); }

  // The object made under key, cast to what the test needs; owned by the test.
  template <class T>
  std::unique_ptr<IObject> Make(const char16_t* key, T*& typed) {
    std::unique_ptr<IObject> object(m_module.Create(key));
    // Null when nothing was made or the object is of another type, so each test asserts the typed
    // pointer before using it.
    typed = dynamic_cast<T*>(object.get());
    return object;
  }

  LoadedModule m_module;
};

const char16_t* const kActionKeys[] = {u"maridon.rcp.actions.addFolderAction", u"maridon.rcp.actions.DelFolderAction"};

TEST_F(ShellObjectsTest, ActionStartsWithTheFrameworkDefaultsAndRunChangesNothing) {
  for (const char16_t* key : kActionKeys) {
    SCOPED_TRACE(CString(key).ToUtf8());
    Action* action = nullptr;
    auto owner = Make(key, action);
    ASSERT_NE(action, nullptr);
    // The constructor sets no property.
    EXPECT_TRUE(action->getId().IsEmpty());
    EXPECT_TRUE(action->getText().IsEmpty());
    EXPECT_TRUE(action->getToolTipText().IsEmpty());
    EXPECT_TRUE(action->getDescription().IsEmpty());
    EXPECT_EQ(action->getStyle(), 0);
    EXPECT_EQ(action->getAccelerator(), 0);
    EXPECT_TRUE(action->getImageDescriptor().isNull());
    EXPECT_TRUE(action->isEnabled());

    // Values unlike the defaults checked above, so that a run which reset or overwrote a property
    // would be noticed.
    action->setId(u"id");
    action->setText(u"添加目录");
    action->setEnabled(false);
    action->setChecked(true);
    action->run();
    rcp::Interface::Event event;
    action->runWithEvent(event);
    EXPECT_EQ(action->getId(), u"id");
    EXPECT_EQ(action->getText(), u"添加目录");
    EXPECT_FALSE(action->isEnabled());
    EXPECT_TRUE(action->isChecked());
    EXPECT_FALSE(action->isDisposed());
  }
}

TEST_F(ShellObjectsTest, DisposeIsTheFrameworksDispose) {
  for (const char16_t* key : kActionKeys) {
    SCOPED_TRACE(CString(key).ToUtf8());
    Action* action = nullptr;
    auto owner = Make(key, action);
    ASSERT_NE(action, nullptr);
    // Read once the action exists, so the two objects added below are the image and the listener.
    const long objects = LiveObjects();
    // Set before the listener is added, so this change cannot be counted.
    action->setText(u"text");
    action->setImageDescriptor(
        trelvo::share_ptr<rcp::Interface::ImageDescriptor>(new rcp::Interface::ImageDescriptor()));
    trelvo::share_ptr<CountingListener> listener(new CountingListener());
    action->addPropertyChangeListener(listener);
    EXPECT_EQ(LiveObjects(), objects + 2);

    action->dispose();
    EXPECT_TRUE(action->isDisposed());
    // The image went with the action's hold on it; the texts stay.
    EXPECT_TRUE(action->getImageDescriptor().isNull());
    // Only the listener is left of the two: the test's own share_ptr keeps it alive, whatever the
    // action does with its hold.
    EXPECT_EQ(LiveObjects(), objects + 1);
    EXPECT_EQ(action->getText(), u"text");
    action->setText(u"after");
    EXPECT_EQ(listener->m_nChanges, 0) << "a disposed action tells no listener";
  }
}

TEST_F(ShellObjectsTest, PluginHooksAcceptAnyValueAndDoNothing) {
  rcp::core::AbstractUIPlugin* plugin = nullptr;
  auto owner = Make(u"rcp::core::app::KQSCheck", plugin);
  ASSERT_NE(plugin, nullptr);
  // Zero, both signs and both ends of the range, for a hook that ignores its argument.
  const std::int32_t values[] = {0, 1, -1, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()};
  const long objects = LiveObjects();
  for (std::int32_t value : values) {
    plugin->pluginHook1(value);
    plugin->pluginHook2(value);
  }
  EXPECT_EQ(LiveObjects(), objects);
  // Neither start nor the creation of a workbench has been called, so the hooks alone must leave
  // both unset.
  EXPECT_EQ(plugin->getContext(), nullptr);
  EXPECT_TRUE(plugin->GetWorkbenchObject().isNull());
}

TEST_F(ShellObjectsTest, ActivatorBehavesAsAbstractUIPlugin) {
  rcp::core::AbstractUIPlugin* plugin = nullptr;
  auto owner = Make(u"rcp::core::app::KQSCheck", plugin);
  ASSERT_NE(plugin, nullptr);
  struct Context : sof::framework::IBundleContext {
  } context;
  // The plugin keeps the bare pointer. The context is declared after owner and so ends before the
  // plugin does; stop has to clear the pointer before that.
  plugin->start(&context);
  EXPECT_EQ(plugin->getContext(), &context);
  trelvo::share_ptr<rcp::core::Display> display = plugin->createDisplayObject();
  ASSERT_FALSE(display.isNull());
  // An empty advisor is accepted, and 0 is the result of a run that ended normally.
  EXPECT_EQ(plugin->createAndRunWorkbenchObject(display, trelvo::share_ptr<rcp::core::WorkbenchAdvisor>()), 0);
  ASSERT_FALSE(plugin->GetWorkbenchObject().isNull());
  EXPECT_EQ(plugin->GetWorkbenchObject()->getDisplay(), display);
  EXPECT_FALSE(plugin->getPluginRegistryObject().isNull());
  // Drops the workbench as well as the context, so it comes after the checks that need them.
  plugin->stop(&context);
  EXPECT_EQ(plugin->getContext(), nullptr);
  EXPECT_TRUE(plugin->GetWorkbenchObject().isNull());
}

}  // namespace
