// The resources of KQSCheck.dll as a Windows host reads them: through the
// loader's resource functions and the version API, from the loaded module.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>

#include "tests/windows/DialogTemplate.h"
#include "tests/windows/ModuleFile.h"

namespace kqs_windows_test {
namespace {

// Resources are looked up by language as well as by type and name. 2052 is 0x0804, the same
// language the version block's translation entry must name.
constexpr WORD kChinesePrc = 2052;
constexpr WORD kEnglishUs = 1033;

// Loads the module once per test suite rather than once per test, as these tests only read from
// it. DialogTest inherits the same static pointer but is a suite of its own, so the module is
// loaded again for it after the previous suite has deleted and cleared the pointer.
class ResourcesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { s_module = new LoadedModule(L"KQSCheck.dll"); }
  static void TearDownTestSuite() {
    delete s_module;
    s_module = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test reads resources
    // through a null handle.
    ASSERT_NE(s_module->handle(), nullptr) << "LoadLibraryW(KQSCheck.dll) failed, error " << s_module->loadError();
  }
  static HMODULE module() { return s_module->handle(); }

  static LoadedModule* s_module;
};

LoadedModule* ResourcesTest::s_module = nullptr;

// Joins byte pairs, low byte first, into UTF-16 units, starting at from so that a caller can step
// over a byte order mark. Bytes 3C 00 become 0x003C, '<'. A single leftover byte at the end is
// dropped.
std::u16string Utf16(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  std::u16string text;
  for (std::size_t i = from; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return text;
}

TEST_F(ResourcesTest, BundleManifestIsTheByteExactUtf16Document) {
  ResourceBytes manifest = ReadResource(module(), L"MARIDON", MAKEINTRESOURCEW(102), kChinesePrc);
  ASSERT_TRUE(manifest.found);
  const std::vector<std::uint8_t>& bytes = manifest.bytes;
  // Fatal, so that the indexing below stays within the data. The 3768 bytes are a two-byte order
  // mark, FF FE for little-endian, and 1883 UTF-16 units.
  ASSERT_EQ(bytes.size(), 3768u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);

  // CR LF and nothing else ends a line; the root's closing tag ends the file.
  std::u16string text = Utf16(bytes, 2);
  // Starts at one because each LF opens a further line and the last line has no line end of its
  // own.
  int lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == u'\n') << "CR without LF at unit " << i;
    } else if (text[i] == u'\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == u'\r') << "LF without CR at unit " << i;
      ++lines;
    }
  }
  // The tag is ten units long, so finding it at size minus ten proves that nothing follows it, not
  // even a CR LF.
  EXPECT_EQ(text.rfind(u"</mairdon>"), text.size() - 10);
  EXPECT_EQ(text.find(u"<?xml"), std::u16string::npos);
  EXPECT_GT(lines, 30);

  // For the XML check that runs after this program.
  EXPECT_TRUE(WriteBytesToFile("KQSCheck.BundleManifest.xml", bytes));
}

TEST_F(ResourcesTest, ApplicationManifestIsResource24Id2InEnglish) {
  ResourceBytes manifest = ReadResource(module(), MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(2), kEnglishUs);
  ASSERT_TRUE(manifest.found);
  // This manifest is searched as single-byte text, unlike the UTF-16 bundle manifest, so the bytes
  // are copied into the string unchanged.
  std::string text(manifest.bytes.begin(), manifest.bytes.end());
  EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_TRUE(WriteBytesToFile("KQSCheck.AppManifest.xml", manifest.bytes));
}

struct DialogCase {
  const char* label;
  const wchar_t* name;  // a name or MAKEINTRESOURCEW(id)
  std::uint32_t style;
  std::int16_t cx, cy;
  const char16_t* caption;
  std::size_t items;
};

class DialogTest : public ResourcesTest, public testing::WithParamInterface<DialogCase> {};

// Runs once for each DialogCase. The font values are the same for all cases, and both listed
// styles contain the 0x40 bit; without it the parser would leave these fields at their zero
// defaults and the font checks would fail.
TEST_P(DialogTest, ExtendedTemplateReadsBack) {
  const DialogCase& c = GetParam();
  ResourceBytes bytes = ReadResource(module(), MAKEINTRESOURCEW(5) /* RT_DIALOG */, c.name, kChinesePrc);
  ASSERT_TRUE(bytes.found);
  DialogTemplate dialog;
  ASSERT_TRUE(ParseDialogTemplate(bytes.bytes, dialog));
  EXPECT_EQ(dialog.version, 1);
  EXPECT_EQ(dialog.signature, 0xFFFF);
  EXPECT_EQ(dialog.style, c.style);
  EXPECT_EQ(dialog.exStyle, 0u);
  EXPECT_EQ(dialog.cx, c.cx);
  EXPECT_EQ(dialog.cy, c.cy);
  EXPECT_EQ(dialog.title, c.caption);
  EXPECT_FALSE(dialog.menu.isOrdinal);
  EXPECT_TRUE(dialog.menu.text.empty());
  EXPECT_FALSE(dialog.windowClass.isOrdinal);
  EXPECT_TRUE(dialog.windowClass.text.empty());
  EXPECT_EQ(dialog.pointSize, 8);
  EXPECT_EQ(dialog.weight, 400);
  EXPECT_EQ(dialog.italic, 0);
  EXPECT_EQ(dialog.charset, 1);
  EXPECT_EQ(dialog.typeface, u"MS Shell Dlg");
  EXPECT_EQ(dialog.items.size(), c.items);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogTest,
                         testing::Values(DialogCase{"Find", MAKEINTRESOURCEW(130), 0x80C800C8u, 237, 98, u"查找", 0},
                                         DialogCase{"Search", L"IDD_DIALOG_SEARCH", 0x40080048u, 316, 137, u"", 1}),
                         [](const testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.label); });

TEST_F(ResourcesTest, SearchDialogHoldsTheEditBox) {
  ResourceBytes bytes = ReadResource(module(), MAKEINTRESOURCEW(5), L"IDD_DIALOG_SEARCH", kChinesePrc);
  DialogTemplate dialog;
  // Also covers a missing resource: ReadResource then returns no bytes, and parsing an empty
  // vector fails.
  ASSERT_TRUE(ParseDialogTemplate(bytes.bytes, dialog));
  ASSERT_EQ(dialog.items.size(), 1u);
  const DialogItem& edit = dialog.items[0];
  EXPECT_EQ(edit.id, 131u);
  EXPECT_EQ(edit.x, 72);
  EXPECT_EQ(edit.y, 27);
  EXPECT_EQ(edit.cx, 123);
  EXPECT_EQ(edit.cy, 14);
  EXPECT_EQ(edit.style, 0x50810080u);
  EXPECT_EQ(edit.exStyle, 0u);
  // The predefined edit class, by its ordinal.
  EXPECT_TRUE(edit.windowClass.isOrdinal);
  EXPECT_EQ(edit.windowClass.ordinal, 0x0081);
  EXPECT_FALSE(edit.title.isOrdinal);
  EXPECT_TRUE(edit.title.text.empty());
  EXPECT_EQ(edit.extraCount, 0);
}

TEST_F(ResourcesTest, ToolbarStripIs82TilesOf16By16OnBlack) {
  // A bitmap resource begins directly with its BITMAPINFOHEADER, without the file header of a .bmp
  // file. The width of 1312 pixels is 82 tiles of 16.
  ResourceBytes bitmap =
      ReadResource(module(), MAKEINTRESOURCEW(2) /* RT_BITMAP */, MAKEINTRESOURCEW(104), kChinesePrc);
  ASSERT_TRUE(bitmap.found);
  ASSERT_GE(bitmap.bytes.size(), sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER header;
  // Copied rather than cast, so the header does not depend on the alignment of the byte buffer.
  std::memcpy(&header, bitmap.bytes.data(), sizeof header);
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, 1312);
  EXPECT_EQ(header.biHeight, 16);  // positive: bottom-up
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(header.biClrUsed, 0u);
  // 1312 * 3 bytes a row is already a multiple of four: no padding.
  constexpr std::size_t kRow = 1312 * 3;
  // A row takes 3936 bytes, so the total is 40 + 62976 = 63016. At 24 bits and with no colours
  // listed there is no palette, and the pixels start right after the header.
  ASSERT_EQ(bitmap.bytes.size(), 40 + kRow * 16);

  const std::uint8_t* pixels = bitmap.bytes.data() + 40;
  std::size_t black = 0;
  for (int tile = 0; tile < 82; ++tile) {
    int drawn = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Rows run across the whole strip, so a tile's rows lie kRow bytes apart. Tile 1 at x = 0,
        // y = 0 starts at byte 48. Row 0 is the bottom one, which makes no difference to the
        // counts.
        const std::uint8_t* p = pixels + y * kRow + (tile * 16 + x) * 3;
        // A pixel counts as drawn when any of its three colour bytes is nonzero.
        if (p[0] | p[1] | p[2])
          ++drawn;
        else
          ++black;
      }
    }
    EXPECT_GT(drawn, 0) << "tile " << tile << " is blank";
  }
  // More than 10496 of the 20992 pixels must be black.
  EXPECT_GT(black, 1312u * 16 / 2) << "background is not black";
}

// Looks a string up in the table 080404B0, whose name joins the language 0x0804 and the code page
// 0x04B0 of the translation entry. A failed lookup returns a marker text, so the comparison fails
// with a readable message instead of dereferencing null.
std::wstring StringValue(const std::vector<std::uint8_t>& block, const wchar_t* name) {
  std::wstring query = std::wstring(L"\\StringFileInfo\\080404B0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || value == nullptr) return L"<missing>";
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST_F(ResourcesTest, VersionBlockReadsBackThroughTheVersionApi) {
  // The version functions take a file name, not a module handle, so they are given the path the
  // loader reports for the module under test.
  std::wstring path = s_module->path();
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  // VerQueryValueW sets pointers into block instead of copying, so block must stay alive and
  // unresized while fixed and translation are in use.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00030004u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000020u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00030004u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000020u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));

  // One translation: Chinese (PRC), Unicode.
  WORD* translation = nullptr;
  ASSERT_TRUE(
      VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  // The length is in bytes: four make exactly one pair of WORDs, so a second translation would
  // fail here.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0804);
  EXPECT_EQ(translation[1], 0x04B0);

  EXPECT_EQ(StringValue(block, L"OriginalFilename"), L"KQSCheck.dll");
  EXPECT_EQ(StringValue(block, L"FileVersion"), L"3.4.0.32");
  EXPECT_EQ(StringValue(block, L"ProductVersion"), L"3.4.0.32");
  EXPECT_EQ(StringValue(block, L"ProductName"), L"KQSCheck");
  EXPECT_EQ(StringValue(block, L"InternalName"), L"KQSCheck");
  EXPECT_EQ(StringValue(block, L"CompanyName"), L"KQSCheck Project");
  EXPECT_EQ(StringValue(block, L"LegalCopyright"), L"Copyright (C) KQSCheck Project");
}

}  // namespace
}  // namespace kqs_windows_test
