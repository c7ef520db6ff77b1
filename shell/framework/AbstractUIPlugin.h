// Base of a UI bundle's activator.
#pragma once

#include <cstdint>

#include "shell/framework/IBundleActivator.h"
#include "shell/framework/WorkbenchTypes.h"

namespace rcp {
namespace core {

class MARIDON_API AbstractUIPlugin : public sof::framework::IBundleActivator {
 public:
  AbstractUIPlugin();
  ~AbstractUIPlugin() override;

  void start(sof::framework::IBundleContext* context) override;
  void stop(sof::framework::IBundleContext* context) override;
  // Supplied by the plug-in; what the host signals through them is its own.
  virtual void pluginHook1(std::int32_t value) = 0;
  virtual void pluginHook2(std::int32_t value) = 0;
  virtual trelvo::share_ptr<Display> createDisplayObject();
  // Builds the workbench over display and advisor; returns its exit code.
  virtual int createAndRunWorkbenchObject(trelvo::share_ptr<Display> display,
                                          trelvo::share_ptr<WorkbenchAdvisor> advisor);
  virtual trelvo::share_ptr<Workbench> GetWorkbenchObject();
  virtual trelvo::share_ptr<PluginRegistry> getPluginRegistryObject();

  // The context of the last start, or null when stopped.
  sof::framework::IBundleContext* getContext() const noexcept { return m_pContext; }

 private:
  AbstractUIPlugin(const AbstractUIPlugin&) = delete;
  AbstractUIPlugin& operator=(const AbstractUIPlugin&) = delete;

  sof::framework::IBundleContext* m_pContext = nullptr;
  trelvo::share_ptr<Workbench> m_spWorkbench;
  trelvo::share_ptr<PluginRegistry> m_spRegistry;
};

}  // namespace core
}  // namespace rcp
