/*
 * Gives the abstract host types their out-of-line destructors, and the workbench its constructor.
 * Even a destructor of an abstract class needs a body, since each derived destructor calls it.
 */
#include "shell/framework/ActionTypes.h"
#include "shell/framework/IAction.h"
#include "shell/framework/IBundleActivator.h"
#include "shell/framework/WorkbenchTypes.h"

namespace sof {
namespace framework {

IBundleContext::~IBundleContext() = default;
IBundleActivator::~IBundleActivator() = default;

}  // namespace framework
}  // namespace sof

namespace rcp {
namespace core {

Display::~Display() = default;
WorkbenchAdvisor::~WorkbenchAdvisor() = default;
// Both pointers are taken by value and moved in, which saves a second round of reference counting.
Workbench::Workbench(trelvo::share_ptr<Display> display, trelvo::share_ptr<WorkbenchAdvisor> advisor)
    : m_spDisplay(std::move(display)), m_spAdvisor(std::move(advisor)) {}
// Members go in reverse order of declaration: the advisor is released before the display.
Workbench::~Workbench() = default;
PluginRegistry::~PluginRegistry() = default;

}  // namespace core

namespace Interface {

ImageDescriptor::~ImageDescriptor() = default;
HelpListener::~HelpListener() = default;
MenuCreator::~MenuCreator() = default;
IPropertyChangeListener::~IPropertyChangeListener() = default;
IAction::~IAction() = default;

}  // namespace Interface
}  // namespace rcp
