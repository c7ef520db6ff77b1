// CString: the UTF-16 string type shared by the plug-in shell and the checker.
//
// Value semantics over a reference-counted buffer: copying a CString costs one
// atomic increment, so the checker's by-value interfaces stay cheap. A buffer
// is shared until one holder changes it (copy on write). The empty string
// holds no buffer at all.
//
// Nothing here depends on the process locale: white space is a fixed table,
// numbers are formatted and parsed with locale-free routines.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/TextScan.h"

class CString {
 public:
  CString() noexcept = default;
  CString(const char16_t* text);  // NOLINT: implicit by design, like a literal
  CString(const char16_t* text, int length);
  CString(std::u16string_view text);                                           // NOLINT
  CString(const std::u16string& text) : CString(std::u16string_view(text)) {}  // NOLINT
  CString(char16_t ch, int count);
#ifdef _WIN32
  CString(const wchar_t* text);  // NOLINT
#endif
  CString(const CString& other) noexcept : m_rep(other.m_rep) {
    if (m_rep) m_rep->refs.fetch_add(1, std::memory_order_relaxed);
  }
  CString(CString&& other) noexcept : m_rep(other.m_rep) { other.m_rep = nullptr; }
  CString& operator=(const CString& other) noexcept;
  CString& operator=(CString&& other) noexcept {
    if (this != &other) {
      Release();
      m_rep = other.m_rep;
      other.m_rep = nullptr;
    }
    return *this;
  }
  ~CString() { Release(); }

  // UTF-8 in and out, for tools and tests. Ill-formed input bytes become
  // U+FFFD; unpaired surrogates are written out as U+FFFD.
  static CString FromUtf8(std::string_view utf8);
  std::string ToUtf8() const;

  int GetLength() const noexcept { return m_rep ? m_rep->length : 0; }
  bool IsEmpty() const noexcept { return GetLength() == 0; }
  // NUL-terminated; valid until this string is next changed or destroyed.
  const char16_t* GetString() const noexcept { return m_rep ? m_rep->data : u""; }
  std::u16string_view View() const noexcept { return {GetString(), static_cast<size_t>(GetLength())}; }
  // Reads the unit at index, or 0 outside the string.
  char16_t GetAt(int index) const noexcept { return index >= 0 && index < GetLength() ? m_rep->data[index] : u'\0'; }
  char16_t operator[](int index) const noexcept { return GetAt(index); }

  // White space is Unicode's White_Space property (our own table).
  static bool IsSpace(char16_t ch) noexcept;
  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();

  // First index at or after start, or -1.
  int Find(char16_t ch, int start = 0) const noexcept;
  int Find(std::u16string_view sub, int start = 0) const noexcept;
  int Find(const CString& sub, int start = 0) const noexcept { return Find(sub.View(), start); }
  int Find(const char16_t* sub, int start = 0) const noexcept { return Find(std::u16string_view(sub), start); }
  int ReverseFind(char16_t ch) const noexcept;
  bool Contains(std::u16string_view sub) const noexcept { return Find(sub) >= 0; }
  bool StartsWith(std::u16string_view prefix) const noexcept;
  bool EndsWith(std::u16string_view suffix) const noexcept;

  // Parts by count; counts and indexes are clamped to the string.
  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int start) const;
  CString Mid(int start, int count) const;

  // Replaces every occurrence, left to right without overlap, in one pass;
  // returns the number replaced. An empty pattern replaces nothing.
  int Replace(char16_t from, char16_t to);
  int Replace(std::u16string_view from, std::u16string_view to);
  int Remove(char16_t ch);
  void SetAt(int index, char16_t ch);
  // Keeps the first length units (clamped to the string); in place when the
  // buffer is not shared.
  void Truncate(int length);
  void Empty() noexcept { Release(); }
  // Replaces the contents with text, in the same buffer when it is not
  // shared and large enough: a scratch string reused for many short texts
  // costs no allocation after the first.
  void SetText(std::u16string_view text);
  // Makes the string length units long, in the same buffer when it is not
  // shared and large enough, and gives them for the caller to write before
  // the string is read again (null for a length of 0, the empty string).
  char16_t* Overwrite(int length);

  // Case-sensitive, by UTF-16 code unit: <0, 0 or >0.
  int Compare(std::u16string_view other) const noexcept { return View().compare(other); }
  int Compare(const CString& other) const noexcept { return Compare(other.View()); }

  // printf-style formatting, locale-free: %s (a string), %d (an integer), %c
  // (one UTF-16 unit), %f and %.Nf (fixed notation), %%. Arguments are typed,
  // so a wrong argument cannot read garbage: a missing one formats as nothing.
  template <class... Args>
  void Format(std::u16string_view format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    FormatList(format, list, sizeof...(Args), FormatReplace);
  }
  // Formats after the current contents.
  template <class... Args>
  void AppendFormat(std::u16string_view format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    FormatList(format, list, sizeof...(Args), FormatAfter);
  }
  // Formats in front of the current contents.
  template <class... Args>
  void PrependFormat(std::u16string_view format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    FormatList(format, list, sizeof...(Args), FormatBefore);
  }
  template <class... Args>
  static CString Formatted(std::u16string_view format, const Args&... args) {
    CString text;
    text.Format(format, args...);
    return text;
  }

  CString& operator+=(const CString& other) { return Append(other.View()); }
  CString& operator+=(const char16_t* other) { return Append(std::u16string_view(other)); }
  CString& operator+=(char16_t ch) { return Append(std::u16string_view(&ch, 1)); }
  CString& Append(std::u16string_view text);

  friend bool operator==(const CString& a, const CString& b) noexcept {
    return a.m_rep == b.m_rep || textscan::Equal(a.View(), b.View());
  }
  friend bool operator!=(const CString& a, const CString& b) noexcept { return !(a == b); }
  friend bool operator==(const CString& a, const char16_t* b) noexcept { return a.View() == b; }
  friend bool operator!=(const CString& a, const char16_t* b) noexcept { return a.View() != b; }
  friend bool operator<(const CString& a, const CString& b) noexcept { return a.Compare(b) < 0; }
  friend CString operator+(const CString& a, const CString& b);
  friend CString operator+(const CString& a, const char16_t* b);
  friend CString operator+(const char16_t* a, const CString& b);

  size_t Hash() const noexcept;
  // The hash a CString of these units has, for looking a view up without
  // copying it into a key.
  static size_t Hash(std::u16string_view text) noexcept;

  // One argument of Format.
  struct FormatArg {
    enum Kind { kNone, kString, kInt, kChar, kDouble } kind = kNone;
    std::u16string_view str;
    long long integer = 0;
    double real = 0;
    FormatArg() = default;
    FormatArg(const CString& s) : kind(kString), str(s.View()) {}               // NOLINT
    FormatArg(const char16_t* s) : kind(kString), str(s ? s : u"") {}           // NOLINT
    FormatArg(std::u16string_view s) : kind(kString), str(s) {}                 // NOLINT
    FormatArg(int v) : kind(kInt), integer(v) {}                                // NOLINT
    FormatArg(long v) : kind(kInt), integer(v) {}                               // NOLINT
    FormatArg(long long v) : kind(kInt), integer(v) {}                          // NOLINT
    FormatArg(unsigned v) : kind(kInt), integer(v) {}                           // NOLINT
    FormatArg(char16_t v) : kind(kChar), integer(v) {}                          // NOLINT
    FormatArg(char v) : kind(kChar), integer(static_cast<unsigned char>(v)) {}  // NOLINT
    FormatArg(double v) : kind(kDouble), real(v) {}                             // NOLINT
  };

 private:
  struct Rep {
    std::atomic<int32_t> refs;
    int32_t length;
    int32_t capacity;
    char16_t data[1];
  };
  static Rep* Allocate(int capacity);
  enum FormatPlace { FormatReplace, FormatAfter, FormatBefore };
  // The arguments may view this string's own buffer: the text is formatted
  // aside before this string changes.
  void FormatList(std::u16string_view format, const FormatArg* args, size_t count, FormatPlace place);
  // Empty strings hold no buffer, and many are dropped: only a buffer
  // costs a call.
  void Release() noexcept {
    if (m_rep) ReleaseRep();
  }
  void ReleaseRep() noexcept;
  // Makes the buffer unshared with room for at least capacity units.
  char16_t* MakeUnique(int capacity);
  void SetLength(int length) noexcept;
  // room: units of capacity beyond the text, in a new buffer.
  void Assign(std::u16string_view text, int room = 0);
  // SetText, with room when a new buffer is needed.
  void Store(std::u16string_view text, int room);
  static constexpr int kFormatRoom = 64;

  Rep* m_rep = nullptr;
};

namespace std {
template <>
struct hash<CString> {
  size_t operator()(const CString& s) const noexcept { return s.Hash(); }
};
}  // namespace std
