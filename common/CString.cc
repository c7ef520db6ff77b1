/*
 * Implements a copy-on-write UTF-16 string: copies share one reference-counted buffer, and a
 * change goes into that buffer only when a single holder is left. Editing methods therefore test
 * the reference count first, then either write in place and fix the length, or build a new buffer
 * and drop their hold on the old one. New buffers are filled before the old one is released,
 * because the source text is often a view of it. An empty string has a null buffer pointer, so
 * code that reads the buffer directly must first know the string is not empty. Formatting collects
 * its output aside and stores it in the string last.
 */
#include "common/CString.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/Numbers.h"
#include "common/TextHash.h"
#include "common/Utf16.h"

namespace {

// A null pointer counts as length 0, which lets the pointer constructor pass its argument here
// untested.
size_t Length16(const char16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

// Lengths are kept as int. A count above 0x7FFFFFF0 becomes that limit, so the cast cannot turn
// negative.
int ClampCount(size_t n) { return n > 0x7FFFFFF0u ? 0x7FFFFFF0 : static_cast<int>(n); }

// Collects a formatted text on the stack; only a long one takes the heap.
class FormatSink {
 public:
  // Text gathers in m_inline until a piece does not fit, then everything moves to m_heap and stays
  // there. A non-empty m_heap is the sign of that second state, and m_length is not updated after
  // the move. With 250 units held, a piece of 10 exceeds the 6 left, so the 250 are copied to the
  // heap and the 10 appended.
  void Put(std::u16string_view text) {
    // An empty view may hold no pointer at all, which memcpy may not take.
    if (text.empty()) return;
    if (m_heap.empty() && text.size() <= kInline - m_length) {
      std::memcpy(m_inline + m_length, text.data(), sizeof(char16_t) * text.size());
      m_length += text.size();
      return;
    }
    if (m_heap.empty()) m_heap.assign(m_inline, m_length);
    m_heap.append(text);
  }
  void Put(char16_t ch) { Put(std::u16string_view(&ch, 1)); }
  // The view points into the sink itself, so it is good only until the next Put or the end of the
  // sink.
  std::u16string_view View() const { return m_heap.empty() ? std::u16string_view(m_inline, m_length) : m_heap; }

 private:
  static constexpr size_t kInline = 256;
  char16_t m_inline[kInline];
  size_t m_length = 0;
  std::u16string m_heap;
};

}  // namespace

// Returns a buffer with one reference and an empty, terminated text. Capacity does not count the
// terminator: Rep already contains one unit of data, and that is the extra place. Throws
// std::bad_alloc on failure, so callers never see null.
CString::Rep* CString::Allocate(int capacity) {
  size_t bytes = sizeof(Rep) + sizeof(char16_t) * static_cast<size_t>(capacity);
  void* memory = std::malloc(bytes);
  if (!memory) throw std::bad_alloc();
  Rep* rep = static_cast<Rep*>(memory);
  // malloc gives raw memory, so the atomic has to be constructed before it is used.
  new (&rep->refs) std::atomic<int32_t>(1);
  rep->length = 0;
  rep->capacity = capacity;
  rep->data[0] = 0;
  return rep;
}

// Needs a non-null m_rep, which Release checks. With several holders, the one whose fetch_sub
// returns 1 was the last and frees the buffer.
void CString::ReleaseRep() noexcept {
  // The only holder frees without the locked decrement: no other thread can
  // be copying a buffer that nobody else holds. The acquire load sees the
  // writes of earlier holders, as the decrement would.
  if (m_rep->refs.load(std::memory_order_acquire) == 1 || m_rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    std::free(m_rep);
  m_rep = nullptr;
}

// Keeps the current text and length; the caller writes its units and then sets the new length.
// Capacity must be at least the current length, since the whole text is copied into the new
// buffer. A request beyond the present capacity gets half as much again: asking for 20 where 8 fit
// allocates 30. A shared buffer that is large enough is copied at the requested size, with a
// minimum of 8.
char16_t* CString::MakeUnique(int capacity) {
  int length = GetLength();
  if (m_rep && m_rep->refs.load(std::memory_order_acquire) == 1 && m_rep->capacity >= capacity) return m_rep->data;
  int grown = capacity;
  if (m_rep && capacity > m_rep->capacity) grown = capacity + capacity / 2;  // amortised appends
  Rep* rep = Allocate(grown < 8 ? 8 : grown);
  if (length) std::memcpy(rep->data, m_rep->data, sizeof(char16_t) * static_cast<size_t>(length));
  rep->length = length;
  rep->data[length] = 0;
  Release();
  m_rep = rep;
  return rep->data;
}

// Writes to the buffer without testing for other holders, so call it only on an unshared one with
// room for length units. Length 0 drops the buffer, which keeps the rule that an empty string has
// none; a data pointer taken earlier is then dead.
void CString::SetLength(int length) noexcept {
  if (!m_rep) return;
  m_rep->length = length;
  m_rep->data[length] = 0;
  if (length == 0) Release();
}

// Always builds a new buffer, or none for empty text. The copy is made before Release, so text may
// be a view of this string's own buffer, as it is in the trim methods. If allocation throws, the
// old contents remain.
void CString::Assign(std::u16string_view text, int room) {
  int n = ClampCount(text.size());
  if (n == 0) {
    Release();
    return;
  }
  // The extra room is left out when adding it would pass the length limit, so the sum stays within
  // int.
  Rep* rep = Allocate(n + (room < 0x7FFFFFF0 - n ? room : 0));
  std::memcpy(rep->data, text.data(), sizeof(char16_t) * static_cast<size_t>(n));
  rep->length = n;
  rep->data[n] = 0;
  Release();
  m_rep = rep;
}

CString::CString(const char16_t* text) { Assign(std::u16string_view(text ? text : u"", Length16(text))); }
CString::CString(const char16_t* text, int length) {
  if (text && length > 0) Assign(std::u16string_view(text, static_cast<size_t>(length)));
}
CString::CString(std::u16string_view text) { Assign(text); }
CString::CString(char16_t ch, int count) {
  if (count <= 0) return;
  char16_t* data = MakeUnique(count);
  for (int i = 0; i < count; ++i) data[i] = ch;
  SetLength(count);
}

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16 on Windows");
CString::CString(const wchar_t* text) {
  if (!text) return;
  Assign(std::u16string_view(reinterpret_cast<const char16_t*>(text), std::wcslen(text)));
}
#endif

// The other buffer gains its reference before this one is released. In a self-assignment the count
// thus goes up and down again, and never reaches zero in between.
CString& CString::operator=(const CString& other) noexcept {
  if (other.m_rep) other.m_rep->refs.fetch_add(1, std::memory_order_relaxed);
  Release();
  m_rep = other.m_rep;
  return *this;
}

CString CString::FromUtf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  const size_t n = utf8.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    // Number of continuation bytes the lead byte calls for, or -1 if it cannot start a sequence.
    // C0 and C1 could only start overlong two-byte forms, so they fall to -1 together with stray
    // continuation bytes.
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    // The chain above gives bytes from F5 up a 2, through its test for E0 and higher; this turns
    // them into errors.
    if (c > 0xF4) extra = -1;
    char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
    bool ok = extra > 0;
    size_t j = i + 1;
    for (int k = 0; ok && k < extra; ++k, ++j) {
      if (j >= n || (static_cast<unsigned char>(utf8[j]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3F);
    }
    if (ok) {
      // Reject overlong forms, surrogates and values past U+10FFFF.
      if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
          (cp >= 0xD800 && cp <= 0xDFFF))
        ok = false;
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Only the lead byte is passed over, and decoding resumes at the next one. A cut-off E2 82
      // therefore gives two U+FFFD: one for E2, and one for 82 read as a lead byte.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // Splits the value into a surrogate pair. U+1F600 leaves 0xF600, whose upper bits 0x3D give
      // D83D and whose lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i = j;
  }
  return CString(std::u16string_view(out));
}

// Written into a buffer sized for the longest form (three bytes a unit; a
// pair of units is four) and cut to what was written.
std::string CString::ToUtf8() const {
  const std::u16string_view v = View();
  std::string out(3 * v.size(), '\0');
  char* p = out.data();
  // NextCodePoint moves i past the units it read, and PutUtf8 returns the place after the bytes it
  // wrote.
  for (size_t i = 0; i < v.size();) p = utf16::PutUtf8(p, utf16::NextCodePoint(v, &i));
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

bool CString::IsSpace(char16_t ch) noexcept { return textscan::IsSpace(ch); }

CString& CString::Trim() {
  std::u16string_view v = View();
  const std::u16string_view trimmed = textscan::Trimmed(v);
  // The trimmed view lies within v, so the pointer difference gives its offsets in the buffer. For
  // two spaces, "ab" and a space, b is 2 and e is 4.
  const size_t b = static_cast<size_t>(trimmed.data() - v.data()), e = b + trimmed.size();
  if (b == 0 && e == v.size()) return *this;
  if (b < e && m_rep->refs.load(std::memory_order_acquire) == 1) {
    // Not shared: trimmed in place, without a new buffer.
    if (b) std::memmove(m_rep->data, m_rep->data + b, sizeof(char16_t) * (e - b));
    SetLength(static_cast<int>(e - b));
    return *this;
  }
  // Reached for a shared buffer, and for text that is all white space, where the empty view makes
  // Assign drop the buffer.
  Assign(v.substr(b, e - b));
  return *this;
}

CString& CString::TrimLeft() {
  std::u16string_view v = View();
  size_t b = 0;
  while (b < v.size() && IsSpace(v[b])) ++b;
  if (b == 0) return *this;
  // b is above 0 here, so the string has a buffer. Text that is all white space skips this branch
  // and becomes empty through Assign.
  if (b < v.size() && m_rep->refs.load(std::memory_order_acquire) == 1) {
    std::memmove(m_rep->data, m_rep->data + b, sizeof(char16_t) * (v.size() - b));
    SetLength(static_cast<int>(v.size() - b));
    return *this;
  }
  Assign(v.substr(b));
  return *this;
}

CString& CString::TrimRight() {
  std::u16string_view v = View();
  size_t e = v.size();
  while (e > 0 && IsSpace(v[e - 1])) --e;
  if (e != v.size()) {
    // Something is to be cut, so m_rep is not null. If nothing remains, both branches end with no
    // buffer.
    if (m_rep->refs.load(std::memory_order_acquire) == 1)
      SetLength(static_cast<int>(e));
    else
      Assign(v.substr(0, e));
  }
  return *this;
}

int CString::Find(char16_t ch, int start) const noexcept {
  if (start < 0) start = 0;
  std::u16string_view v = View();
  if (static_cast<size_t>(start) >= v.size()) return -1;
  size_t at = v.find(ch, static_cast<size_t>(start));
  return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

int CString::Find(std::u16string_view sub, int start) const noexcept {
  if (start < 0) start = 0;
  std::u16string_view v = View();
  // Unlike the search for one unit, a start equal to the length is allowed: an empty sub is found
  // there, so searching "abc" for it from 3 gives 3.
  if (static_cast<size_t>(start) > v.size()) return -1;
  size_t at = v.find(sub, static_cast<size_t>(start));
  return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char16_t ch) const noexcept {
  size_t at = View().rfind(ch);
  return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

bool CString::StartsWith(std::u16string_view prefix) const noexcept {
  std::u16string_view v = View();
  return v.size() >= prefix.size() && v.compare(0, prefix.size(), prefix) == 0;
}

bool CString::EndsWith(std::u16string_view suffix) const noexcept {
  std::u16string_view v = View();
  // The size test must come first, as the subtraction would wrap for a suffix longer than the
  // string.
  return v.size() >= suffix.size() && v.compare(v.size() - suffix.size(), suffix.size(), suffix) == 0;
}

CString CString::Left(int count) const {
  // When nothing is cut off, the result shares this string's buffer instead of copying.
  if (count >= GetLength()) return *this;
  if (count <= 0) return CString();
  return CString(View().substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
  int length = GetLength();
  if (count >= length) return *this;
  if (count <= 0) return CString();
  return CString(View().substr(static_cast<size_t>(length - count)));
}

CString CString::Mid(int start) const {
  if (start <= 0) return *this;
  if (start >= GetLength()) return CString();
  return CString(View().substr(static_cast<size_t>(start)));
}

CString CString::Mid(int start, int count) const {
  int length = GetLength();
  if (start < 0) start = 0;
  if (start > length) start = length;
  if (count < 0) count = 0;
  // Compares count with what is left after start, not start + count with the length, so a huge
  // count cannot overflow. On "abcdef", Mid(4, 10) is cut to 2 units and gives "ef".
  if (count > length - start) count = length - start;
  if (start == 0 && count == length) return *this;
  return CString(View().substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

int CString::Replace(char16_t from, char16_t to) {
  int length = GetLength();
  // Searching before MakeUnique means a string without a match keeps its shared buffer.
  int first = Find(from);
  if (first < 0) return 0;
  char16_t* data = MakeUnique(length);
  int count = 0;
  for (int i = first; i < length; ++i) {
    if (data[i] == from) {
      data[i] = to;
      ++count;
    }
  }
  return count;
}

int CString::Replace(std::u16string_view from, std::u16string_view to) {
  if (from.empty()) return 0;
  std::u16string_view v = View();
  size_t at = v.find(from);
  if (at == std::u16string_view::npos) return 0;
  const char16_t* own = m_rep->data;
  // Tells whether either argument views this string's own buffer. Replacing in place would then
  // change the pattern or the replacement during the scan. The + 1 takes in the terminator's
  // place.
  const bool aliased = (to.data() >= own && to.data() < own + m_rep->capacity + 1) ||
                       (from.data() >= own && from.data() < own + m_rep->capacity + 1);
  if (from.size() == to.size() && !aliased && m_rep->refs.load(std::memory_order_acquire) == 1) {
    // Same length, not shared: in place.
    int count = 0;
    // The search resumes after the units just written, so replaced text is not matched again.
    for (; at != std::u16string_view::npos; at = v.find(from, at + from.size()), ++count)
      std::memcpy(m_rep->data + at, to.data(), sizeof(char16_t) * to.size());
    return count;
  }
  // Count first, then write the result straight into a buffer of its size.
  size_t count = 0;
  for (size_t k = at; k != std::u16string_view::npos; k = v.find(from, k + from.size())) ++count;
  // Subtracting first cannot wrap, as the matches do not overlap and all lie in v. Replacing "--"
  // by "+" in "a--b--c" gives 7 - 4 + 2 = 5.
  const size_t size = v.size() - count * from.size() + count * to.size();
  if (size == 0) {
    Release();
    return static_cast<int>(count);
  }
  Rep* rep = Allocate(ClampCount(size));
  char16_t* out = rep->data;
  size_t done = 0;
  // Each round copies the untouched stretch since the last match, then the replacement. The old
  // buffer is released only after the tail is copied, since v, from and to may all point into it.
  for (; at != std::u16string_view::npos; at = v.find(from, done)) {
    std::memcpy(out, v.data() + done, sizeof(char16_t) * (at - done));
    out += at - done;
    std::memcpy(out, to.data(), sizeof(char16_t) * to.size());
    out += to.size();
    done = at + from.size();
  }
  std::memcpy(out, v.data() + done, sizeof(char16_t) * (v.size() - done));
  rep->length = ClampCount(size);
  rep->data[rep->length] = 0;
  Release();
  m_rep = rep;
  return static_cast<int>(count);
}

int CString::Remove(char16_t ch) {
  int length = GetLength();
  int first = Find(ch);
  if (first < 0) return 0;
  char16_t* data = MakeUnique(length);
  // w trails r and marks where the next kept unit goes. For "a,b,c" without its commas, w ends at
  // 3 and 5 - 3 = 2 is returned.
  int w = first;
  for (int r = first; r < length; ++r)
    if (data[r] != ch) data[w++] = data[r];
  SetLength(w);
  return length - w;
}

// An index outside the string is ignored. Other holders of the buffer keep the old unit, because
// MakeUnique copies a shared one.
void CString::SetAt(int index, char16_t ch) {
  if (index < 0 || index >= GetLength()) return;
  MakeUnique(GetLength())[index] = ch;
}

void CString::Truncate(int length) {
  if (length < 0) length = 0;
  // An empty string also returns here, so m_rep is not null below.
  if (length >= GetLength()) return;
  if (m_rep->refs.load(std::memory_order_acquire) == 1)
    SetLength(length);
  else
    Assign(View().substr(0, static_cast<size_t>(length)));
}

void CString::SetText(std::u16string_view text) {
  // Empty text is sent on to Store, which drops the buffer instead of keeping one of length 0.
  if (m_rep && !text.empty() && text.size() <= static_cast<size_t>(m_rep->capacity) &&
      m_rep->refs.load(std::memory_order_acquire) == 1) {
    textscan::MoveUnits(m_rep->data, text.data(), text.size());
    m_rep->length = static_cast<int32_t>(text.size());
    m_rep->data[text.size()] = 0;
    return;
  }
  Store(text, 0);
}

// Old contents are not carried into a new buffer, so the caller must write all length units. The
// terminator is already in place.
char16_t* CString::Overwrite(int length) {
  if (length <= 0) {
    Release();
    return nullptr;
  }
  if (!m_rep || m_rep->refs.load(std::memory_order_acquire) != 1 || m_rep->capacity < length) {
    // Allocating before Release leaves the string as it was if memory runs out.
    Rep* rep = Allocate(length);
    Release();
    m_rep = rep;
  }
  m_rep->length = length;
  m_rep->data[length] = 0;
  return m_rep->data;
}

void CString::Store(std::u16string_view text, int room) {
  const int n = ClampCount(text.size());
  if (n == 0 || !m_rep || m_rep->refs.load(std::memory_order_acquire) != 1 || m_rep->capacity < n) {
    Assign(text, room);
    return;
  }
  // memmove, as text may overlap the buffer being written. The room argument plays no part when
  // the buffer is reused.
  std::memmove(m_rep->data, text.data(), sizeof(char16_t) * static_cast<size_t>(n));
  m_rep->length = n;
  m_rep->data[n] = 0;
}

CString& CString::Append(std::u16string_view text) {
  if (text.empty()) return *this;
  int length = GetLength();
  int n = ClampCount(text.size());
  if (length == 0) {
    Assign(text);
    return *this;
  }
  // text may point into this string's own buffer: MakeUnique keeps the old
  // buffer alive while it is shared, and reallocation copies first.
  std::u16string keep;
  // Appending a string's own view lands here. The text is read from the copy, as MakeUnique may
  // give up the buffer it pointed into.
  if (m_rep && text.data() >= m_rep->data && text.data() < m_rep->data + m_rep->capacity) {
    keep.assign(text);
    text = keep;
  }
  char16_t* data = MakeUnique(length + n);
  std::memcpy(data + length, text.data(), sizeof(char16_t) * static_cast<size_t>(n));
  SetLength(length + n);
  return *this;
}

CString operator+(const CString& a, const CString& b) {
  // out begins as a second holder of a's buffer, so the append writes to a new one and a is
  // unchanged. If b is empty, the result simply goes on sharing with a.
  CString out(a);
  out += b;
  return out;
}
CString operator+(const CString& a, const char16_t* b) {
  CString out(a);
  out += b;
  return out;
}
CString operator+(const char16_t* a, const CString& b) {
  CString out(a);
  out += b;
  return out;
}

size_t CString::Hash() const noexcept { return Hash(View()); }
size_t CString::Hash(std::u16string_view text) noexcept { return static_cast<size_t>(texthash::Hash(text)); }

void CString::FormatList(std::u16string_view format, const FormatArg* args, size_t count, FormatPlace place) {
  FormatSink out;
  size_t next = 0;
  // The list has one entry past count, of kind kNone. Conversions without an argument get that
  // entry, which matches none of the kind tests below and so prints nothing.
  auto take = [&]() -> const FormatArg& { return next < count ? args[next++] : args[count]; };
  for (size_t i = 0; i < format.size(); ++i) {
    // The text up to the next "%" as it stands.
    const size_t percent = textscan::FindFirstOf<u'%'>(format.data(), i, format.size());
    out.Put(format.substr(i, percent - i));
    if (percent == format.size()) break;
    i = percent;
    if (i + 1 >= format.size()) {
      out.Put(u'%');
      break;
    }
    size_t j = i + 1;
    if (format[j] == u'%') {
      out.Put(u'%');
      i = j;
      continue;
    }
    // -1 stands for no precision given, while a bare point, as in "%.f", means 0.
    int precision = -1;
    if (format[j] == u'.') {
      precision = 0;
      ++j;
      while (j < format.size() && format[j] >= u'0' && format[j] <= u'9') {
        // Digits are still consumed once the value reaches 1000 but no longer added, so it stays
        // at 9999 or less however many there are.
        if (precision < 1000) precision = precision * 10 + (format[j] - u'0');
        ++j;
      }
    }
    // The format ended inside a conversion, as in "%.2", so it is put out as written.
    if (j >= format.size()) {
      out.Put(format.substr(i));
      break;
    }
    // Only a known conversion uses up an argument: "%x %d" with 5 gives "%x 5". An argument of the
    // wrong kind is used up as well, but prints nothing.
    const FormatArg& arg =
        (format[j] == u's' || format[j] == u'd' || format[j] == u'c' || format[j] == u'f') ? take() : args[count];
    switch (format[j]) {
      case u's':
        if (arg.kind == FormatArg::kString) out.Put(arg.str);
        break;
      case u'd':
        // A character is accepted as an integer and prints its code, so u'A' gives 65.
        if (arg.kind == FormatArg::kInt || arg.kind == FormatArg::kChar) {
          std::u16string number;
          numbers::AppendInteger(number, arg.integer);
          out.Put(number);
        }
        break;
      case u'c':
        if (arg.kind == FormatArg::kInt || arg.kind == FormatArg::kChar) out.Put(static_cast<char16_t>(arg.integer));
        break;
      case u'f':
        if (arg.kind == FormatArg::kDouble || arg.kind == FormatArg::kInt) {
          std::u16string number;
          numbers::AppendFixed(number, arg.kind == FormatArg::kDouble ? arg.real : static_cast<double>(arg.integer),
                               precision);
          out.Put(number);
        }
        break;
      default:
        // Not a conversion we know: keep it as written.
        out.Put(format.substr(i, j - i + 1));
        break;
    }
    i = j;
  }
  if (place == FormatAfter) {
    Append(out.View());
    return;
  }
  // Puts the present contents behind the formatted text, so that Store can replace the whole
  // string in one step.
  if (place == FormatBefore) out.Put(View());
  // Messages are formatted and then often given a prefix or a suffix: room
  // for one in a new buffer saves the second.
  Store(out.View(), kFormatRoom);
}
