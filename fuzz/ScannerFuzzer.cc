// Fuzz target: the file scanner against the plain model of the file grammar
// (tests/script/ScannerModel.h), which must agree on every input in every
// column unit, with suppression comments found and not: the same blanked
// text, statements with their functions and positions, structural faults
// in order with their positions, suppressions and outline; and the places
// that the comment and string rule's cursor tells at every offset, held
// against the model's comments and blanked text.
//
// The input is a file's text: from its second byte on, UTF-8 when its first
// byte is even (the shapes people write), else UTF-16 code units in little
// endian (any unit, lone surrogates and NULs included).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/CString.h"
#include "fuzz/FuzzCheck.h"
#include "tests/script/ScannerModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::u16string text;
  if (data[0] % 2 == 0) {
    const CString decoded = CString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    text.assign(decoded.View());
  } else {
    for (size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  }
  const CString shown(std::u16string_view(text.data(), text.size()));
  for (kqscli::ColumnUnit unit : {kqscli::ColumnUnit::kChar, kqscli::ColumnUnit::kByte, kqscli::ColumnUnit::kUtf16}) {
    for (bool suppressions : {true, false}) {
      const std::string difference = kqsmodel::CompareWithModel(text, unit, suppressions);
      if (!difference.empty()) std::fprintf(stderr, "%s\n", difference.c_str());
      FUZZ_CHECK(difference.empty(), shown);
    }
  }
  const std::string places = kqsmodel::ComparePlacesWithModel(text);
  if (!places.empty()) std::fprintf(stderr, "%s\n", places.c_str());
  FUZZ_CHECK(places.empty(), shown);
  return 0;
}
