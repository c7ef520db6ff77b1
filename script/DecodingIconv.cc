// GB18030 and GBK on POSIX systems, through iconv.
#include <iconv.h>

#include <cerrno>

#include "script/Decoding.h"

namespace kqscli {

namespace {
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);
}  // namespace

CScriptDecoder::~CScriptDecoder() {
  for (void*& handle : m_converters) {
    if (static_cast<iconv_t>(handle) != kNoIconv) iconv_close(static_cast<iconv_t>(handle));
  }
}

bool CScriptDecoder::DecodeMultiByte(std::string_view bytes, size_t base, Encoding encoding, char16_t* out,
                                     size_t* length, DecodeFault* fault) {
  const int slot = encoding == Encoding::kGb18030 ? 0 : 1;
  const char* from = encoding == Encoding::kGb18030 ? "GB18030" : "GBK";
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  const char* to = "UTF-16BE";
#else
  const char* to = "UTF-16LE";
#endif
  iconv_t cd = static_cast<iconv_t>(m_converters[slot]);
  if (cd == kNoIconv) {
#ifdef __EMSCRIPTEN__
    // The WebAssembly C library's converters read both differently from
    // glibc's (four-byte GB18030 beyond the first plane, bytes that glibc
    // refuses): rather than decode otherwise than kqscheck, it decodes
    // neither, as a system without the converter.
    (void)to, (void)from;
    Missing(encoding, base, fault);
    return false;
#endif
    cd = iconv_open(to, from);
    if (cd == kNoIconv) {
      Missing(encoding, base, fault);
      return false;
    }
    m_converters[slot] = cd;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh start for each file
  // Each byte yields at most one UTF-16 unit, and a 4-byte GB18030 sequence
  // at most two, so the input size bounds the output.
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* outPtr = reinterpret_cast<char*>(out);
  size_t outLeft = (bytes.size() + 1) * sizeof(char16_t);
  size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  *length = static_cast<size_t>(reinterpret_cast<char16_t*>(outPtr) - out);
  if (result == static_cast<size_t>(-1)) {
    const size_t at = base + (in - bytes.data());
    if (errno == EINVAL)
      Truncated(encoding, at, fault);
    else
      InvalidByte(encoding, static_cast<unsigned char>(*in), at, fault);
    return false;
  }
  return true;
}

}  // namespace kqscli
