/*
 * Wraps the platform's loader calls around a single module handle. Load fills the handle, Find
 * looks names up through it, and Unload gives it back.
 */
#include "standins/host/ModuleLoader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "common/CString.h"

bool CModuleLoader::Load(const std::string& path) {
  // A loader holds one module at a time, so addresses found in the previous one must no longer be
  // used.
  Unload();
#ifdef _WIN32
  CString wide = CString::FromUtf8(path);
  HMODULE module = LoadLibraryW(reinterpret_cast<const wchar_t*>(wide.GetString()));
  if (!module) {
    m_strError = "LoadLibraryW failed with error " + std::to_string(GetLastError());
    return false;
  }
  m_pHandle = reinterpret_cast<void*>(module);
#else
  // RTLD_LOCAL: the module's own symbols stay its own.
  m_pHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_pHandle) {
    // dlerror clears its message when read, so it is called once and kept.
    const char* error = dlerror();
    m_strError = error ? error : "dlopen failed";
    return false;
  }
#endif
  m_strError.clear();
  return true;
}

void* CModuleLoader::Find(const char* name) const {
  if (!m_pHandle) return nullptr;
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(m_pHandle), name));
#else
  return dlsym(m_pHandle, name);
#endif
}

bool CModuleLoader::Unload() {
  if (!m_pHandle) return true;
  void* handle = m_pHandle;
  // Cleared first, so a second Unload or the destructor cannot free the handle twice, even when
  // the platform call fails.
  m_pHandle = nullptr;
#ifdef _WIN32
  return FreeLibrary(reinterpret_cast<HMODULE>(handle)) != 0;
#else
  return dlclose(handle) == 0;
#endif
}
