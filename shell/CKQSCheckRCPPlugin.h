// The bundle activator of KQSCheck: an AbstractUIPlugin that supplies the two
// hooks the framework leaves open, and nothing else.
#pragma once

#include <cstdint>

#include "shell/framework/AbstractUIPlugin.h"

class CKQSCheckRCPPlugin : public rcp::core::AbstractUIPlugin {
 public:
  CKQSCheckRCPPlugin() = default;
  ~CKQSCheckRCPPlugin() override;

  void pluginHook1(std::int32_t value) override;
  void pluginHook2(std::int32_t value) override;
};
