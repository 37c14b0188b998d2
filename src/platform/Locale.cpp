// Locale.cpp — caseless comparison through ICU, with an ASCII fast path.
#include "platform/Locale.h"

#include <unicode/ustring.h>
#include <unicode/uchar.h>

#include <string>

#include "platform/Ascii.h"
#include "platform/Utf.h"

namespace lumbra::platform {

namespace {

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

bool SameText(std::string_view A, std::string_view B) {
  if (A == B) return true;
  if (IsAscii(A) && IsAscii(B)) {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i)
      if (AsciiUpper(A[i]) != AsciiUpper(B[i])) return false;
    return true;
  }
  const std::u16string a = Utf8ToUtf16(A);
  const std::u16string b = Utf8ToUtf16(B);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t r = u_strCaseCompare(reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                                     reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()),
                                     U_FOLD_CASE_DEFAULT, &status);
  return U_SUCCESS(status) && r == 0;
}

}  // namespace lumbra::platform
