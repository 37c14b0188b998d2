// Text comparison by the user's collation: the comparisons that ignore case
// must ignore it whatever locale the process runs under.
#include <unicode/uloc.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/Locale.h"

namespace lumbra::platform {
namespace {

TEST(Collator, IgnoresCaseUnderEveryProcessLocale) {
  const std::string saved = uloc_getDefault();
  const std::string savedCollation = CollationLocale();
  SetCollationLocale("");
  // en_US_POSIX is what ICU makes of LANG=C or C.UTF-8; its own collation
  // sorts capitals apart from small letters at the first level.
  for (const char* process : {"en_US_POSIX", "en_US", "de_DE", "tr_TR"}) {
    SCOPED_TRACE(process);
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(process, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    const TCollator caseless(true), exact(false);
    EXPECT_EQ(caseless.Compare(std::string("person 52"), std::string("Person 52")), 0);
    EXPECT_EQ(caseless.Compare(std::u16string(u"jones"), std::u16string(u"JONES")), 0);
    EXPECT_NE(exact.Compare(std::string("person 52"), std::string("Person 52")), 0);
    EXPECT_LT(caseless.Compare(std::string("apple"), std::string("Banana")), 0);
  }
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault(saved.c_str(), &status);
  SetCollationLocale(savedCollation);
}

}  // namespace
}  // namespace lumbra::platform
