/*
 * Decodes the bytes of an extended dialog template into a DialogTemplate, field by field in stored
 * order. A cursor advances with each read and remembers the first failure, after which reads give
 * zero; the parser can therefore read on without testing every field and ask for the outcome at
 * the end. Whether font fields follow, and how many items, depends on values read earlier.
 */
#include "tests/windows/DialogTemplate.h"

namespace kqs_windows_test {
namespace {

constexpr std::uint32_t kSetFont = 0x40;  // DS_SETFONT

// Little-endian reader that turns any read past the end into a failure
// instead of reading out of bounds.
class Cursor {
 public:
  explicit Cursor(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes), m_pos(0), m_ok(true) {}

  bool ok() const { return m_ok; }

  std::uint8_t U8() {
    if (!Need(1)) return 0;
    return m_bytes[m_pos++];
  }
  std::uint16_t U16() {
    if (!Need(2)) return 0;
    std::uint16_t v = static_cast<std::uint16_t>(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
    m_pos += 2;
    return v;
  }
  std::uint32_t U32() {
    // The low half is read in its own statement because the order of two calls within one
    // expression is not fixed. Bytes C8 00 C8 80 give 0x00C8, then 0x80C8, thus 0x80C800C8.
    std::uint32_t low = U16();
    return low | (static_cast<std::uint32_t>(U16()) << 16);
  }
  std::int16_t I16() { return static_cast<std::int16_t>(U16()); }

  std::u16string String() {
    std::u16string text;
    for (;;) {
      char16_t c = static_cast<char16_t>(U16());
      if (!m_ok || c == 0) return text;
      text.push_back(c);
    }
  }
  NameOrOrdinal NameOrOrd() {
    NameOrOrdinal value;
    std::uint16_t first = U16();
    if (first == 0xFFFF) {
      value.isOrdinal = true;
      value.ordinal = U16();
    } else if (first != 0) {
      // The first unit has already been consumed, so it goes in front of what String reads. A
      // first unit of zero leaves the value empty.
      value.text.push_back(static_cast<char16_t>(first));
      value.text += String();
    }
    return value;
  }
  // Items start on a 32-bit boundary of the template.
  void AlignTo4() {
    while (m_ok && m_pos % 4 != 0) U8();
  }
  void Skip(std::size_t count) {
    if (Need(count)) m_pos += count;
  }

 private:
  bool Need(std::size_t count) {
    // The subtraction cannot wrap because m_pos never passes the size; adding a huge count to
    // m_pos could.
    if (m_ok && m_bytes.size() - m_pos >= count) return true;
    m_ok = false;
    return false;
  }

  const std::vector<std::uint8_t>& m_bytes;
  std::size_t m_pos;
  bool m_ok;
};

}  // namespace

bool ParseDialogTemplate(const std::vector<std::uint8_t>& bytes, DialogTemplate& out) {
  Cursor in(bytes);
  out = DialogTemplate();
  out.version = in.U16();
  out.signature = in.U16();
  if (!in.ok() || out.version != 1 || out.signature != 0xFFFF) return false;
  out.helpId = in.U32();
  out.exStyle = in.U32();
  out.style = in.U32();
  std::uint16_t count = in.U16();
  out.x = in.I16();
  out.y = in.I16();
  out.cx = in.I16();
  out.cy = in.I16();
  out.menu = in.NameOrOrd();
  out.windowClass = in.NameOrOrd();
  out.title = in.String();
  // The font fields are present only with this style bit; reading them without it would shift
  // every item.
  if (out.style & kSetFont) {
    out.pointSize = in.U16();
    out.weight = in.U16();
    out.italic = in.U8();
    out.charset = in.U8();
    out.typeface = in.String();
  }
  // An item cut off by the end of the data is still appended, so out may be partly filled when the
  // result is false.
  for (std::uint16_t i = 0; i < count && in.ok(); ++i) {
    in.AlignTo4();
    DialogItem item;
    item.helpId = in.U32();
    item.exStyle = in.U32();
    item.style = in.U32();
    item.x = in.I16();
    item.y = in.I16();
    item.cx = in.I16();
    item.cy = in.I16();
    item.id = in.U32();
    item.windowClass = in.NameOrOrd();
    item.title = in.NameOrOrd();
    item.extraCount = in.U16();
    in.Skip(item.extraCount);
    out.items.push_back(item);
  }
  return in.ok();
}

}  // namespace kqs_windows_test
