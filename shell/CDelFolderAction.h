// The folder action registered as "maridon.rcp.actions.DelFolderAction".
// Every property comes from the framework's Action.
#pragma once

#include <cstdint>

#include "shell/framework/Action.h"

class CDelFolderAction : public rcp::application::Action {
 public:
  CDelFolderAction() = default;
  ~CDelFolderAction() override;

  void run() override;
  void dispose() override;

 private:
  // Reserved; set to zero and not used by the module.
  [[maybe_unused]] std::int32_t m_nReserved = 0;
};
