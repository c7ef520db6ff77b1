// An action the host shows as a menu item or tool button.
#pragma once

#include "shell/framework/ActionTypes.h"

namespace rcp {
namespace Interface {

// Lets the host show, query and drive a command through one abstract type, whichever plug-in class
// implements it. The getters and setters cover what is shown, the run methods carry out the
// command, and the notify methods pass events in. Listeners, images and menu creators travel as
// share_ptr, so both sides can hold them without agreeing on who deletes them. IObject is a
// virtual base: a class that also reaches it by another path still has one reference count and one
// managed flag.
class MARIDON_API IAction : public virtual sof::framework::IObject {
 public:
  ~IAction() override;

  // These methods are called through the vtable, so inserting, removing or reordering one means
  // rebuilding host and plug-ins together.
  virtual void addPropertyChangeListener(trelvo::share_ptr<IPropertyChangeListener> listener) = 0;
  virtual int getAccelerator() = 0;
  virtual CString getActionDefinitionId() = 0;
  virtual CString getDescription() = 0;
  virtual void dispose() = 0;
  virtual trelvo::share_ptr<ImageDescriptor> getDisabledImageDescriptor() = 0;
  virtual trelvo::share_ptr<HelpListener> getHelpListener() = 0;
  virtual trelvo::share_ptr<ImageDescriptor> getHoverImageDescriptor() = 0;
  virtual CString getId() = 0;
  virtual trelvo::share_ptr<ImageDescriptor> getImageDescriptor() = 0;
  virtual trelvo::share_ptr<MenuCreator> getMenuCreator() = 0;
  virtual int getStyle() = 0;
  virtual int getExtStyle() = 0;
  virtual CString getText() = 0;
  virtual CString getToolTipText() = 0;
  virtual bool isChecked() = 0;
  virtual bool isEnabled() = 0;
  virtual bool isHandled() = 0;
  virtual void removePropertyChangeListener(trelvo::share_ptr<IPropertyChangeListener> listener) = 0;
  virtual void run() = 0;
  virtual void runWithEvent(Event& event) = 0;
  virtual void setActionDefinitionId(CString id) = 0;
  virtual void setChecked(bool checked) = 0;
  virtual void setDescription(CString text) = 0;
  virtual void setDisabledImageDescriptor(trelvo::share_ptr<ImageDescriptor> image) = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual void setHelpListener(trelvo::share_ptr<HelpListener> listener) = 0;
  virtual void setHoverImageDescriptor(trelvo::share_ptr<ImageDescriptor> image) = 0;
  virtual void setId(CString id) = 0;
  virtual void setImageDescriptor(trelvo::share_ptr<ImageDescriptor> image) = 0;
  virtual void setMenuCreator(trelvo::share_ptr<MenuCreator> creator) = 0;
  virtual void setText(CString text) = 0;
  virtual void setToolTipText(CString text) = 0;
  virtual void setAccelerator(int keycode) = 0;
  virtual void outputDebugInfo() = 0;
  virtual void notifyReLoad() = 0;
  virtual void notifyResult(bool result) = 0;
};

}  // namespace Interface
}  // namespace rcp
