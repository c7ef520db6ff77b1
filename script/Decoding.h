// Turns the bytes of a script file into UTF-16 text, once, strictly.
//
// A byte order mark decides: EF BB BF is UTF-8, FF FE UTF-16 LE, FE FF
// UTF-16 BE. Without one the caller's fallback encoding applies (UTF-8 unless
// the user chose another). Bytes that are not valid in the encoding stop the
// decoding with the offset of the first bad byte; nothing is replaced or
// guessed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/CString.h"

namespace kqscli {

enum class Encoding { kUtf8, kUtf16LE, kUtf16BE, kGb18030, kGbk };

// "utf-8", "utf-16le", "utf-16be", "gb18030", "gbk".
const char* EncodingName(Encoding encoding);
// Accepts those names in any case, with or without the hyphen ("utf8").
bool ParseEncoding(std::string_view name, Encoding* encoding);

// How the messages name an encoding: "UTF-8", "UTF-16LE", "GB18030".
CString EncodingLabel(Encoding encoding);

struct DecodeFault {
  size_t byteOffset = 0;  // of the first byte that is not valid
  CString message;
};

class CScriptDecoder {
 public:
  CScriptDecoder() = default;
  ~CScriptDecoder();
  CScriptDecoder(const CScriptDecoder&) = delete;
  CScriptDecoder& operator=(const CScriptDecoder&) = delete;

  // Decodes bytes into out (replacing its content; the BOM is not part of
  // the text). On failure out holds the text decoded before the bad byte, so
  // that the caller can tell its line and column.
  bool Decode(std::string_view bytes, Encoding fallback, std::u16string& out, Encoding* used, DecodeFault* fault);

  // The same into a buffer of Capacity(bytes) units that need not be
  // initialised; *length tells the units written, also on failure.
  bool Decode(std::string_view bytes, Encoding fallback, char16_t* out, size_t* length, Encoding* used,
              DecodeFault* fault);
  static size_t Capacity(std::string_view bytes) { return bytes.size() + 1; }

  // For a file without a byte order mark that was read as UTF-8 for want
  // of -e: the encoding it reads as instead, most likely the one it is.
  // utf8Valid tells whether it read as UTF-8 (with NUL bytes, then); out is
  // a buffer of Capacity(bytes) units, overwritten. Tried in turn:
  //  - UTF-16 in either byte order, when its NUL bytes stand where UTF-16
  //    holds them, in the high byte of each ASCII character (text in UTF-8
  //    or GB18030 holds none): in at least half of its units when it read
  //    as UTF-8, in any when it did not;
  //  - when it did not read as UTF-8, GB18030, and then GBK, for a system
  //    that cannot decode GB18030 (GBK is part of GB18030).
  bool LikelyEncoding(std::string_view bytes, bool utf8Valid, char16_t* out, Encoding* likely);

 private:
  // GB18030 and GBK, through the system's converters: iconv on POSIX
  // systems, the code pages on Windows (DecodingIconv.cc,
  // DecodingWindows.cc). Faults are told at the first byte of the character
  // that is not valid, or that the text ends inside.
  bool DecodeMultiByte(std::string_view bytes, size_t base, Encoding encoding, char16_t* out, size_t* length,
                       DecodeFault* fault);
  static void InvalidByte(Encoding encoding, unsigned char byte, size_t at, DecodeFault* fault);
  static void Truncated(Encoding encoding, size_t at, DecodeFault* fault);
  static void Missing(Encoding encoding, size_t at, DecodeFault* fault);

  // Converters for GB18030 and GBK, opened on first use and kept: one
  // decoder serves one thread.
  void* m_converters[2] = {reinterpret_cast<void*>(-1), reinterpret_cast<void*>(-1)};
};

}  // namespace kqscli
