// GB18030 and GBK on Windows, through the system's code pages (54936 and
// 936), which refuse what they cannot map (MB_ERR_INVALID_CHARS) but do not
// tell where. So the text is cut into characters by their byte shapes
// first, which is where a text ending inside a character, and a byte that
// cannot start or continue one, are found; the code page then converts
// runs of whole characters, and a run it refuses is converted a character
// at a time to find the one at fault.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "script/Decoding.h"
#include "script/MultiByteShape.h"

namespace kqscli {

namespace {

// Converts whole characters; the number of units written, or -1 when the
// code page refuses one of them.
long Convert(UINT codePage, const unsigned char* p, size_t n, char16_t* out) {
  if (n == 0) return 0;
  const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(p),
                                        static_cast<int>(n), reinterpret_cast<wchar_t*>(out), static_cast<int>(n));
  return units > 0 ? units : -1;
}

// The largest run handed to the code page at once.
const size_t kRunBytes = 1 << 16;

}  // namespace

CScriptDecoder::~CScriptDecoder() = default;

bool CScriptDecoder::DecodeMultiByte(std::string_view bytes, size_t base, Encoding encoding, char16_t* out,
                                     size_t* length, DecodeFault* fault) {
  const bool gb18030 = encoding == Encoding::kGb18030;
  const UINT codePage = gb18030 ? 54936 : 936;
  *length = 0;
  if (!IsValidCodePage(codePage)) {
    Missing(encoding, base, fault);
    return false;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // A run of whole characters, up to the first that cannot be one.
    size_t end = i;
    int shape = 1;
    while (end < n && end - i < kRunBytes) {
      shape = MultiByteCharLength(p + end, n - end, gb18030);
      if (shape <= 0) break;
      end += static_cast<size_t>(shape);
    }
    long units = Convert(codePage, p + i, end - i, out + *length);
    if (units < 0) {
      // Character by character, to the one the code page refuses.
      for (size_t k = i; k < end;) {
        const size_t size = static_cast<size_t>(MultiByteCharLength(p + k, n - k, gb18030));
        const long one = Convert(codePage, p + k, size, out + *length);
        if (one < 0) {
          InvalidByte(encoding, p[k], base + k, fault);
          return false;
        }
        *length += static_cast<size_t>(one);
        k += size;
      }
      units = 0;
    }
    *length += static_cast<size_t>(units);
    i = end;
    if (i < n && shape <= 0) {
      if (shape < 0)
        Truncated(encoding, base + i, fault);
      else
        InvalidByte(encoding, p[i], base + i, fault);
      return false;
    }
  }
  return true;
}

}  // namespace kqscli
