// A bundle's activator: started and stopped by the host with its bundle.
#pragma once

#include "shell/framework/IObject.h"

namespace sof {
namespace framework {

// The bundle's view of the framework; opaque to plug-ins.
class MARIDON_API IBundleContext {
 public:
  virtual ~IBundleContext();
};

class MARIDON_API IBundleActivator : public IObject {
 public:
  ~IBundleActivator() override;
  virtual void start(IBundleContext* context) = 0;
  virtual void stop(IBundleContext* context) = 0;
};

}  // namespace framework
}  // namespace sof
