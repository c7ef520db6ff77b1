/*
 * Wraps the Win32 loader and resource calls and a file write so that tests get plain values: a
 * handle with its error code, copied bytes, or success as a bool. A LoadedModule gives its handle
 * to FreeLibrary at most once, and ReadResource needs the module still loaded while it copies.
 */
#include "tests/windows/ModuleFile.h"

#include <cstdio>

namespace kqs_windows_test {

LoadedModule::LoadedModule(const wchar_t* fileName) : m_hModule(LoadLibraryW(fileName)), m_dwError(0) {
  if (m_hModule == nullptr) m_dwError = GetLastError();
}

LoadedModule::~LoadedModule() { Unload(); }

std::wstring LoadedModule::path() const {
  if (m_hModule == nullptr) return std::wstring();
  wchar_t buffer[MAX_PATH];
  DWORD length = GetModuleFileNameW(m_hModule, buffer, MAX_PATH);
  return std::wstring(buffer, length);
}

bool LoadedModule::Unload() {
  if (m_hModule == nullptr) return false;
  bool freed = FreeLibrary(m_hModule) != 0;
  // Cleared even when FreeLibrary fails, so the destructor makes no second attempt and path()
  // returns an empty string from here on.
  m_hModule = nullptr;
  return freed;
}

ResourceBytes ReadResource(HMODULE module, const wchar_t* type, const wchar_t* name, WORD language) {
  ResourceBytes result;
  HRSRC info = FindResourceExW(module, type, name, language);
  if (info == nullptr) return result;
  HGLOBAL loaded = LoadResource(module, info);
  DWORD size = SizeofResource(module, info);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return result;
  const auto* begin = static_cast<const std::uint8_t*>(data);
  result.found = true;
  result.bytes.assign(begin, begin + size);
  return result;
}

bool WriteBytesToFile(const char* fileName, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(fileName, "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose runs first so that the file is closed even after a short write, and a failed final
  // flush also counts as failure.
  return std::fclose(file) == 0 && written;
}

}  // namespace kqs_windows_test
