// Locale.cpp — caseless comparison through ICU, with an ASCII fast path.
#include "platform/Locale.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <string>

#include "platform/Ascii.h"
#include "platform/Exceptions.h"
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

// ---------------------------------------------------------------------------
// Collation

namespace lumbra::platform {

namespace {

std::string& CollationLocaleName() {
  static std::string name;
  return name;
}

}  // namespace

void SetCollationLocale(std::string_view Locale) { CollationLocaleName() = std::string(Locale); }

std::string CollationLocale() { return CollationLocaleName(); }

TCollator::TCollator(bool IgnoreCase) {
  UErrorCode status = U_ZERO_ERROR;
  // No locale set: the process's, except the POSIX one (LANG=C, the usual
  // setting of servers and build machines), whose collation orders every
  // capital before every small letter, so that no comparison ignoring case
  // could find "smith" in "Smith"; the root collation stands in for it.
  std::string name = CollationLocaleName();
  if (name.empty()) {
    const std::string_view process = uloc_getDefault();
    if (process.substr(0, 11) != "en_US_POSIX") name = std::string(process);
  }
  FCollator = ucol_open(name.c_str(), &status);
  if (U_FAILURE(status) || !FCollator) {
    // No collation data for that locale: the root collation still orders
    // every text the same way each time.
    status = U_ZERO_ERROR;
    FCollator = ucol_open("", &status);
  }
  if (!FCollator) throw Exception("The text collation could not be created");
  status = U_ZERO_ERROR;
  ucol_setStrength(FCollator, IgnoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
}

TCollator::~TCollator() {
  if (FCollator) ucol_close(FCollator);
}

int TCollator::Compare(std::string_view A, std::string_view B) const {
  UErrorCode status = U_ZERO_ERROR;
  return ucol_strcollUTF8(FCollator, A.data(), static_cast<int32_t>(A.size()), B.data(), static_cast<int32_t>(B.size()),
                          &status);
}

int TCollator::Compare(std::u16string_view A, std::u16string_view B) const {
  return ucol_strcoll(FCollator, reinterpret_cast<const UChar*>(A.data()), static_cast<int32_t>(A.size()),
                      reinterpret_cast<const UChar*>(B.data()), static_cast<int32_t>(B.size()));
}

}  // namespace lumbra::platform
