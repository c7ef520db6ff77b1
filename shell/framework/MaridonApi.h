// Export macro and character type of the Maridon host framework interface.
#pragma once

#include "common/CString.h"

#ifdef _WIN32
#ifdef MARIDON_BUILD
#define MARIDON_API __declspec(dllexport)
#else
#define MARIDON_API __declspec(dllimport)
#endif
#else
#define MARIDON_API __attribute__((visibility("default")))
#endif

namespace sof {
namespace framework {

// The host's text unit: UTF-16 on every platform, spelled wchar_t on Windows.
#ifdef _WIN32
typedef wchar_t XChar;
#define MARIDON_TEXT(literal) L##literal
#else
typedef char16_t XChar;
#define MARIDON_TEXT(literal) u##literal
#endif

static_assert(sizeof(XChar) == sizeof(char16_t), "host text is UTF-16");

// A CString's text as the host's NUL-terminated text; valid while the string
// is unchanged.
inline const XChar* hostText(const CString& text) noexcept { return reinterpret_cast<const XChar*>(text.GetString()); }

}  // namespace framework
}  // namespace sof
