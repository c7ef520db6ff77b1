// Reader of extended dialog templates (DLGTEMPLATEEX) as a resource holds
// them, so that a test can compare every field with what the host expects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kqs_windows_test {

// A "sz_Or_Ord" field: an ordinal (0xFFFF, value) or a string; empty string
// when absent.
struct NameOrOrdinal {
  bool isOrdinal = false;
  std::uint16_t ordinal = 0;
  std::u16string text;
};

struct DialogItem {
  std::uint32_t helpId = 0;
  std::uint32_t exStyle = 0;
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t id = 0;
  NameOrOrdinal windowClass;
  NameOrOrdinal title;
  std::uint16_t extraCount = 0;
};

struct DialogTemplate {
  std::uint16_t version = 0;
  std::uint16_t signature = 0;
  std::uint32_t helpId = 0;
  std::uint32_t exStyle = 0;
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrdinal menu;
  NameOrOrdinal windowClass;
  std::u16string title;
  // Present when the style has DS_SETFONT.
  std::uint16_t pointSize = 0;
  std::uint16_t weight = 0;
  std::uint8_t italic = 0;
  std::uint8_t charset = 0;
  std::u16string typeface;
  std::vector<DialogItem> items;
};

// False when the bytes are not a complete extended template.
bool ParseDialogTemplate(const std::vector<std::uint8_t>& bytes, DialogTemplate& out);

}  // namespace kqs_windows_test
