// Loads a module with the platform loader and finds its functions by name.
#pragma once

#include <string>

class CModuleLoader {
 public:
  CModuleLoader() = default;
  CModuleLoader(const CModuleLoader&) = delete;
  CModuleLoader& operator=(const CModuleLoader&) = delete;
  ~CModuleLoader() { Unload(); }

  // path is UTF-8. On failure, Error() tells why.
  bool Load(const std::string& path);
  // The address of an exported function, or null.
  void* Find(const char* name) const;
  // Unloads the module, running its static destructors; true when the loader
  // reported success.
  bool Unload();
  bool IsLoaded() const noexcept { return m_pHandle != nullptr; }
  const std::string& Error() const noexcept { return m_strError; }

 private:
  void* m_pHandle = nullptr;
  std::string m_strError;
};
