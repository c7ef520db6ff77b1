// Objects an action exchanges with the host's user interface.
#pragma once

#include "shell/framework/IObject.h"
#include "standins/trelvo/share_ptr.h"

namespace rcp {
namespace Interface {

// What the user did to run an action.
struct Event {
  int type = 0;
  int detail = 0;
};

class MARIDON_API ImageDescriptor : public sof::framework::IObject {
 public:
  ~ImageDescriptor() override;
};

class MARIDON_API HelpListener : public sof::framework::IObject {
 public:
  ~HelpListener() override;
};

class MARIDON_API MenuCreator : public sof::framework::IObject {
 public:
  ~MenuCreator() override;
};

// Told the name of each property of an action that a setter changed.
class MARIDON_API IPropertyChangeListener : public sof::framework::IObject {
 public:
  ~IPropertyChangeListener() override;
  virtual void propertyChange(const sof::framework::XChar* property) = 0;
};

}  // namespace Interface
}  // namespace rcp
