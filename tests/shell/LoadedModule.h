// The built module, loaded with the platform loader as the host loads it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "shell/framework/IObject.h"
#include "standins/host/ModuleLoader.h"

namespace shelltest {

// The built module's path, as CMake gave it. A wine run of the Windows build
// sees the Unix path through drive Z:.
inline std::string ModulePath() {
  std::string path = KQS_MODULE_PATH;
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
#endif
  return path;
}

typedef sof::framework::IObject* (*CreateObjectFunction)(const sof::framework::XChar* key);

// The module, loaded for the lifetime of this object.
class LoadedModule {
 public:
  LoadedModule() {
    if (!m_loader.Load(ModulePath())) {
      ADD_FAILURE() << "cannot load " << ModulePath() << ": " << m_loader.Error();
      return;
    }
    m_create = reinterpret_cast<CreateObjectFunction>(m_loader.Find("createObject"));
    if (!m_create) ADD_FAILURE() << "module exports no createObject";
  }
  bool Ok() const noexcept { return m_create != nullptr; }
  sof::framework::IObject* Create(const char16_t* key) const {
    return m_create(reinterpret_cast<const sof::framework::XChar*>(key));
  }
  bool Unload() {
    m_create = nullptr;
    return m_loader.Unload();
  }

 private:
  CModuleLoader m_loader;
  CreateObjectFunction m_create = nullptr;
};

}  // namespace shelltest
