// libxml2's input converters for GB18030 and GBK on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// clang-format off
#include <libxml/encoding.h>
// clang-format on

#include <string>

#include "script/MultiByteShape.h"
#include "script/XmlEncodings.h"

namespace kqscli {

namespace {

// Converts the whole characters at the start of in to UTF-8 in out, as far
// as out has room, as libxml2 asks of an input converter: the bytes written
// (*inlen, *outlen: those consumed and made), or -2 for bytes that are not
// of the encoding. A character cut off at the end of in is left for the
// next call.
int Convert(UINT codePage, unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  const bool gb18030 = codePage == 54936;
  const size_t n = static_cast<size_t>(*inlen);
  // A byte makes at most three bytes of UTF-8 (GBK's 0x80 is U+20AC).
  const size_t room = static_cast<size_t>(*outlen);
  size_t end = 0, made = 0;
  while (end < n) {
    const int length = MultiByteCharLength(in + end, n - end, gb18030);
    if (length < 0) break;
    if (length == 0) {
      if (end == 0) return -2;
      break;
    }
    if (3 * (end + static_cast<size_t>(length)) > room) break;
    end += static_cast<size_t>(length);
  }
  if (end > 0) {
    std::wstring wide(end, L'\0');
    const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(in),
                                          static_cast<int>(end), &wide[0], static_cast<int>(end));
    if (units <= 0) return -2;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, reinterpret_cast<char*>(out),
                                          static_cast<int>(room), nullptr, nullptr);
    if (bytes <= 0) return -2;
    made = static_cast<size_t>(bytes);
  }
  *inlen = static_cast<int>(end);
  *outlen = static_cast<int>(made);
  return static_cast<int>(made);
}

int FromGb18030(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  return Convert(54936, out, outlen, in, inlen);
}

int FromGbk(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  return Convert(936, out, outlen, in, inlen);
}

bool Register() {
  xmlInitCharEncodingHandlers();
  // Only those the system can convert: a system without a code page says
  // so as an encoding that is not supported.
  if (IsValidCodePage(54936)) xmlNewCharEncodingHandler("GB18030", FromGb18030, nullptr);
  if (IsValidCodePage(936)) {
    for (const char* name : {"GBK", "GB2312", "CP936"}) xmlNewCharEncodingHandler(name, FromGbk, nullptr);
  }
  return true;
}

}  // namespace

void RegisterSystemEncodings() {
  static const bool registered = Register();
  (void)registered;
}

}  // namespace kqscli
