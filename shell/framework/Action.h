// The framework's action: keeps every property an action has and leaves run
// to the derived class.
#pragma once

#include "shell/framework/IAction.h"

namespace rcp {
namespace application {

class MARIDON_API Action : public rcp::Interface::IAction {
 public:
  ~Action() override;

  void addPropertyChangeListener(trelvo::share_ptr<rcp::Interface::IPropertyChangeListener> listener) override;
  int getAccelerator() override;
  CString getActionDefinitionId() override;
  CString getDescription() override;
  // Lets go of the images, the help listener, the menu creator and the
  // property listeners, and marks the action disposed; the texts, id, style
  // and states stay.
  void dispose() override;
  trelvo::share_ptr<rcp::Interface::ImageDescriptor> getDisabledImageDescriptor() override;
  trelvo::share_ptr<rcp::Interface::HelpListener> getHelpListener() override;
  trelvo::share_ptr<rcp::Interface::ImageDescriptor> getHoverImageDescriptor() override;
  CString getId() override;
  trelvo::share_ptr<rcp::Interface::ImageDescriptor> getImageDescriptor() override;
  trelvo::share_ptr<rcp::Interface::MenuCreator> getMenuCreator() override;
  int getStyle() override;
  int getExtStyle() override;
  CString getText() override;
  CString getToolTipText() override;
  bool isChecked() override;
  bool isEnabled() override;
  bool isHandled() override;
  void removePropertyChangeListener(trelvo::share_ptr<rcp::Interface::IPropertyChangeListener> listener) override;
  // Calls run().
  void runWithEvent(rcp::Interface::Event& event) override;
  void setActionDefinitionId(CString id) override;
  void setChecked(bool checked) override;
  void setDescription(CString text) override;
  void setDisabledImageDescriptor(trelvo::share_ptr<rcp::Interface::ImageDescriptor> image) override;
  void setEnabled(bool enabled) override;
  void setHelpListener(trelvo::share_ptr<rcp::Interface::HelpListener> listener) override;
  void setHoverImageDescriptor(trelvo::share_ptr<rcp::Interface::ImageDescriptor> image) override;
  void setId(CString id) override;
  void setImageDescriptor(trelvo::share_ptr<rcp::Interface::ImageDescriptor> image) override;
  void setMenuCreator(trelvo::share_ptr<rcp::Interface::MenuCreator> creator) override;
  void setText(CString text) override;
  void setToolTipText(CString text) override;
  void setAccelerator(int keycode) override;
  // Writes the action's id and text to the framework logger "Action".
  void outputDebugInfo() override;
  void notifyReLoad() override;
  void notifyResult(bool result) override;

  bool isDisposed() const noexcept;

 protected:
  Action();

 private:
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;

  struct State;
  State* m_pState;
};

}  // namespace application
}  // namespace rcp
