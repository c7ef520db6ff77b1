#include "script/Decoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "script/Messages.h"

namespace kqscli {

namespace {

CString Hex2(unsigned char byte) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  char16_t text[2] = {kDigits[byte >> 4], kDigits[byte & 15]};
  return CString(text, 2);
}

CString Hex4(unsigned unit) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  char16_t text[4] = {kDigits[(unit >> 12) & 15], kDigits[(unit >> 8) & 15], kDigits[(unit >> 4) & 15],
                      kDigits[unit & 15]};
  return CString(text, 4);
}

}  // namespace

CString EncodingLabel(Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf8:
      return u"UTF-8";
    case Encoding::kUtf16LE:
      return u"UTF-16LE";
    case Encoding::kUtf16BE:
      return u"UTF-16BE";
    case Encoding::kGb18030:
      return u"GB18030";
    case Encoding::kGbk:
      return u"GBK";
  }
  return u"";
}

namespace {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool DecodeUtf8(std::string_view bytes, size_t base, char16_t* out, size_t* length, DecodeFault* fault) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  char16_t* w = out;  // UTF-16 never needs more units than UTF-8 has bytes
  size_t i = 0;
  auto fail = [&](size_t at, bool truncated) {
    *length = static_cast<size_t>(w - out);
    fault->byteOffset = base + at;
    if (truncated)
      fault->message.Format(kMsgTruncatedSequence.text, EncodingLabel(Encoding::kUtf8),
                            static_cast<long long>(base + at));
    else
      fault->message.Format(kMsgInvalidByte.text, EncodingLabel(Encoding::kUtf8), Hex2(p[at]),
                            static_cast<long long>(base + at));
    return false;
  };
  while (i < n) {
    // Runs of ASCII, the common case, sixteen or eight bytes at a time;
    // a multi-byte character after another goes straight to its decoding.
    if (p[i] < 0x80) {
#if defined(__SSE2__)
      // The ASCII before the first byte beyond it is taken too: all sixteen
      // are widened (w never stands past out + i, so the sixteen units fit in
      // the text's capacity) and the units after it are written over next.
      while (i + 16 <= n) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(sixteen, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(sixteen, zero));
        const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(sixteen));
        if (high != 0) {
          const size_t ascii = static_cast<size_t>(__builtin_ctz(high));
          w += ascii, i += ascii;
          break;
        }
        w += 16, i += 16;
      }
#endif
      while (i + 8 <= n) {
        uint64_t eight;
        memcpy(&eight, p + i, 8);
        if (eight & 0x8080808080808080ull) break;
        for (int k = 0; k < 8; ++k) w[k] = p[i + k];
        w += 8, i += 8;
      }
    }
    if (i == n) break;
    unsigned c = p[i];
    if (c < 0x80) {
      *w++ = static_cast<char16_t>(c);
      ++i;
      continue;
    }
    // Runs of three-byte characters (U+0800 to U+FFFF: Chinese text), each
    // taken whole while it is one of the form the steps below accept: two
    // continuation bytes, neither an overlong form nor a surrogate. Any
    // other byte, and the faults, are the steps' to read. Its three bytes
    // are tested as one word.
    if ((c & 0xF0) == 0xE0) {
      const size_t from = i;
      for (; i + 2 < n; i += 3) {
        const uint32_t word = p[i] | p[i + 1] << 8 | p[i + 2] << 16;
        if ((word & 0xC0C0F0) != 0x8080E0) break;
        const unsigned unit = (word & 0x0F) << 12 | (word & 0x3F00) >> 2 | (word & 0x3F0000) >> 16;
        if (unit < 0x800 || (unit >= 0xD800 && unit <= 0xDFFF)) break;
        *w++ = static_cast<char16_t>(unit);
      }
      if (i != from) continue;
    }
    // The lead byte tells how many continuation bytes follow and the range
    // its first one must lie in: overlong forms, surrogates and values
    // beyond U+10FFFF show there. A broken sequence is reported at its
    // first byte.
    size_t need;
    unsigned cp, low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2, cp = c & 0x0F;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3, cp = c & 0x07;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return fail(i, false);
    }
    if (i + need >= n) {
      // Cut off by the end: the bytes there are still checked first.
      for (size_t k = 1; i + k < n; ++k) {
        const unsigned t = p[i + k];
        if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) return fail(i, false);
      }
      return fail(i, true);
    }
    const unsigned first = p[i + 1];
    if (first < low || first > high) return fail(i, false);
    cp = (cp << 6) | (first & 0x3F);
    for (size_t k = 2; k <= need; ++k) {
      const unsigned t = p[i + k];
      if ((t & 0xC0) != 0x80) return fail(i, false);
      cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < 0x10000) {
      *w++ = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      *w++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *w++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    i += need + 1;
  }
  *length = static_cast<size_t>(w - out);
  return true;
}

bool DecodeUtf16(std::string_view bytes, size_t base, bool bigEndian, char16_t* out, size_t* length,
                 DecodeFault* fault) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t units = bytes.size() / 2;
  const CString label = EncodingLabel(bigEndian ? Encoding::kUtf16BE : Encoding::kUtf16LE);
  char16_t* w = out;
  auto unitAt = [&](size_t k) -> unsigned {
    return bigEndian ? (p[2 * k] << 8) | p[2 * k + 1] : p[2 * k] | (p[2 * k + 1] << 8);
  };
  for (size_t k = 0; k < units; ++k) {
    unsigned u = unitAt(k);
    if (u >= 0xD800 && u <= 0xDBFF) {
      unsigned next = k + 1 < units ? unitAt(k + 1) : 0;
      if (next < 0xDC00 || next > 0xDFFF) {
        *length = static_cast<size_t>(w - out);
        fault->byteOffset = base + 2 * k;
        fault->message.Format(kMsgUnpairedSurrogate.text, label, Hex4(u), static_cast<long long>(base + 2 * k));
        return false;
      }
      *w++ = static_cast<char16_t>(u);
      *w++ = static_cast<char16_t>(next);
      ++k;
      continue;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) {
      *length = static_cast<size_t>(w - out);
      fault->byteOffset = base + 2 * k;
      fault->message.Format(kMsgUnpairedSurrogate.text, label, Hex4(u), static_cast<long long>(base + 2 * k));
      return false;
    }
    *w++ = static_cast<char16_t>(u);
  }
  *length = static_cast<size_t>(w - out);
  if (bytes.size() % 2 != 0) {
    fault->byteOffset = base + bytes.size() - 1;
    fault->message.Format(kMsgOddUtf16Length.text, label, static_cast<long long>(fault->byteOffset));
    return false;
  }
  return true;
}

}  // namespace

// The byte order in which bytes read as UTF-16 text with at least one unit
// in `share` (1 / share of them) being an ASCII character (its high byte
// NUL, its low byte not), and with more such units than NULs in the low
// byte (which U+xx00 characters hold).
bool Utf16Shape(std::string_view bytes, size_t share, Encoding* order) {
  const size_t units = bytes.size() / 2;
  size_t ascii[2] = {0, 0};  // units whose high byte is NUL: little endian, big endian
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const bool first = bytes[i] == '\0', second = bytes[i + 1] == '\0';
    if (second && !first) ++ascii[0];
    if (first && !second) ++ascii[1];
  }
  const int better = ascii[1] > ascii[0] ? 1 : 0;
  const size_t found = ascii[better], other = ascii[1 - better];
  if (found == 0 || found * share < units || found <= other) return false;
  *order = better ? Encoding::kUtf16BE : Encoding::kUtf16LE;
  return true;
}

const char* EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf8:
      return "utf-8";
    case Encoding::kUtf16LE:
      return "utf-16le";
    case Encoding::kUtf16BE:
      return "utf-16be";
    case Encoding::kGb18030:
      return "gb18030";
    case Encoding::kGbk:
      return "gbk";
  }
  return "utf-8";
}

bool ParseEncoding(std::string_view name, Encoding* encoding) {
  std::string key;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  static const struct {
    const char* key;
    Encoding encoding;
  } kNames[] = {{"utf8", Encoding::kUtf8},       {"utf16le", Encoding::kUtf16LE}, {"utf16be", Encoding::kUtf16BE},
                {"gb18030", Encoding::kGb18030}, {"gbk", Encoding::kGbk},         {"cp936", Encoding::kGbk}};
  for (const auto& entry : kNames) {
    if (key == entry.key) {
      *encoding = entry.encoding;
      return true;
    }
  }
  return false;
}

bool CScriptDecoder::Decode(std::string_view bytes, Encoding fallback, std::u16string& out, Encoding* used,
                            DecodeFault* fault) {
  out.resize(Capacity(bytes));
  size_t length = 0;
  const bool decoded = Decode(bytes, fallback, &out[0], &length, used, fault);
  out.resize(length);
  return decoded;
}

bool CScriptDecoder::Decode(std::string_view bytes, Encoding fallback, char16_t* out, size_t* length, Encoding* used,
                            DecodeFault* fault) {
  *length = 0;
  auto starts = [&](const char* bom, size_t length) {
    return bytes.size() >= length && memcmp(bytes.data(), bom, length) == 0;
  };
  Encoding encoding = fallback;
  size_t skip = 0;
  if (starts("\xEF\xBB\xBF", 3)) {
    encoding = Encoding::kUtf8, skip = 3;
  } else if (starts("\xFF\xFE", 2)) {
    encoding = Encoding::kUtf16LE, skip = 2;
  } else if (starts("\xFE\xFF", 2)) {
    encoding = Encoding::kUtf16BE, skip = 2;
  }
  *used = encoding;
  std::string_view body = bytes.substr(skip);
  switch (encoding) {
    case Encoding::kUtf8:
      return DecodeUtf8(body, skip, out, length, fault);
    case Encoding::kUtf16LE:
      return DecodeUtf16(body, skip, false, out, length, fault);
    case Encoding::kUtf16BE:
      return DecodeUtf16(body, skip, true, out, length, fault);
    case Encoding::kGb18030:
    case Encoding::kGbk:
      return DecodeMultiByte(body, skip, encoding, out, length, fault);
  }
  return false;
}

bool CScriptDecoder::LikelyEncoding(std::string_view bytes, bool utf8Valid, char16_t* out, Encoding* likely) {
  size_t length = 0;
  Encoding used;
  DecodeFault fault;
  Encoding order;
  if (bytes.size() % 2 == 0 && Utf16Shape(bytes, utf8Valid ? 2 : bytes.size(), &order) &&
      Decode(bytes, order, out, &length, &used, &fault))
    return *likely = order, true;
  if (utf8Valid) return false;
  for (Encoding encoding : {Encoding::kGb18030, Encoding::kGbk}) {
    if (Decode(bytes, encoding, out, &length, &used, &fault)) return *likely = encoding, true;
  }
  return false;
}

void CScriptDecoder::InvalidByte(Encoding encoding, unsigned char byte, size_t at, DecodeFault* fault) {
  fault->byteOffset = at;
  fault->message.Format(kMsgInvalidByte.text, EncodingLabel(encoding), Hex2(byte), static_cast<long long>(at));
}

void CScriptDecoder::Truncated(Encoding encoding, size_t at, DecodeFault* fault) {
  fault->byteOffset = at;
  fault->message.Format(kMsgTruncatedSequence.text, EncodingLabel(encoding), static_cast<long long>(at));
}

void CScriptDecoder::Missing(Encoding encoding, size_t at, DecodeFault* fault) {
  fault->byteOffset = at;
  fault->message.Format(kMsgEncoderMissing.text, CString::FromUtf8(EncodingName(encoding)));
}

}  // namespace kqscli
