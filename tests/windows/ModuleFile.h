// What a Windows host does with KQSCheck.dll before it asks for objects:
// load it by name from the program's folder and read its resources.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kqs_windows_test {

// The module as the loader sees it. Loaded with LoadLibraryW, so that its
// load-time registrations run; unloaded by Unload or on destruction.
class LoadedModule {
 public:
  explicit LoadedModule(const wchar_t* fileName);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  HMODULE handle() const { return m_hModule; }
  DWORD loadError() const { return m_dwError; }
  // The full path the loader took the module from.
  std::wstring path() const;
  // FreeLibrary; true when the loader accepted it.
  bool Unload();

 private:
  HMODULE m_hModule;
  DWORD m_dwError;
};

// A resource of the module, copied out of the mapped image; empty (and
// found false) when FindResourceExW does not know it.
struct ResourceBytes {
  bool found = false;
  std::vector<std::uint8_t> bytes;
};
ResourceBytes ReadResource(HMODULE module, const wchar_t* type, const wchar_t* name, WORD language);

// Writes bytes to a file of the current folder, for the checks that parse
// them outside the Windows program.
bool WriteBytesToFile(const char* fileName, const std::vector<std::uint8_t>& bytes);

}  // namespace kqs_windows_test
