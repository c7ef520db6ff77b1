// Objects a UI plug-in exchanges with the host's workbench.
#pragma once

#include "shell/framework/IObject.h"
#include "standins/trelvo/share_ptr.h"

namespace rcp {
namespace core {

// Gives the workbench and the objects around it types of their own, all counted through IObject. A
// Workbench shares ownership of its display and advisor, so both live at least as long as it does.
class MARIDON_API Display : public sof::framework::IObject {
 public:
  ~Display() override;
};

class MARIDON_API WorkbenchAdvisor : public sof::framework::IObject {
 public:
  ~WorkbenchAdvisor() override;
};

class MARIDON_API Workbench : public sof::framework::IObject {
 public:
  Workbench(trelvo::share_ptr<Display> display, trelvo::share_ptr<WorkbenchAdvisor> advisor);
  ~Workbench() override;
  // Answers a reference to the member, valid only while the workbench lives; copy the share_ptr to
  // keep the display longer.
  const trelvo::share_ptr<Display>& getDisplay() const noexcept { return m_spDisplay; }
  const trelvo::share_ptr<WorkbenchAdvisor>& getAdvisor() const noexcept { return m_spAdvisor; }

 private:
  trelvo::share_ptr<Display> m_spDisplay;
  trelvo::share_ptr<WorkbenchAdvisor> m_spAdvisor;
};

class MARIDON_API PluginRegistry : public sof::framework::IObject {
 public:
  ~PluginRegistry() override;
};

}  // namespace core
}  // namespace rcp
