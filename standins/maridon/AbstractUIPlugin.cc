/*
 * Supplies the base behaviour of a UI plug-in: it remembers the bundle context between start and
 * stop, and builds display, workbench and registry objects on request. Live plug-ins are counted
 * in the shared counters.
 */
#include "shell/framework/AbstractUIPlugin.h"

#include "standins/maridon/ObjectCounters.h"

namespace rcp {
namespace core {

AbstractUIPlugin::AbstractUIPlugin() { maridon::Counters().plugins.fetch_add(1); }

AbstractUIPlugin::~AbstractUIPlugin() { maridon::Counters().plugins.fetch_sub(1); }

void AbstractUIPlugin::start(sof::framework::IBundleContext* context) { m_pContext = context; }

void AbstractUIPlugin::stop(sof::framework::IBundleContext* /*context*/) {
  m_pContext = nullptr;
  // Lets go of the workbench; the registry is kept and served again after a later start.
  m_spWorkbench = nullptr;
}

trelvo::share_ptr<Display> AbstractUIPlugin::createDisplayObject() { return trelvo::share_ptr<Display>(new Display()); }

int AbstractUIPlugin::createAndRunWorkbenchObject(trelvo::share_ptr<Display> display,
                                                  trelvo::share_ptr<WorkbenchAdvisor> advisor) {
  // Replaces the workbench of an earlier call, which lives on only if someone else still holds it.
  m_spWorkbench = new Workbench(std::move(display), std::move(advisor));
  return 0;
}

trelvo::share_ptr<Workbench> AbstractUIPlugin::GetWorkbenchObject() { return m_spWorkbench; }

trelvo::share_ptr<PluginRegistry> AbstractUIPlugin::getPluginRegistryObject() {
  if (!m_spRegistry) m_spRegistry = new PluginRegistry();
  return m_spRegistry;
}

}  // namespace core
}  // namespace rcp
