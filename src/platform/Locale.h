// Locale-aware text services through ICU: the one place that decides how the
// component set compares texts without regard to letter case. Used by the SQL
// tokenizer (Locate) and, later, by the schema lookups and filters; the
// collation of the user's locale, used by the in-memory sort and indexes.
#pragma once

#include <string>
#include <string_view>

namespace lumbra::platform {

// True when A and B (UTF-8) are equal without regard to letter case, by
// Unicode full case folding ("Straße" equals "STRASSE", "Émile" equals
// "émile"). The default folding is used in every locale, so ASCII names
// ("DISTINCT", "select") match also where the user's language folds i and I
// differently. A broken UTF-8 sequence compares as U+FFFD.
bool SameText(std::string_view A, std::string_view B);

}  // namespace lumbra::platform

struct UCollator;

namespace lumbra::platform {

// The collation of the user's locale (ICU's default locale, which follows the
// environment: LC_ALL, LC_COLLATE, LANG), case-sensitive (ICU's tertiary
// strength), or with IgnoreCase without regard to letter case (secondary
// strength). Made once per sort or filter set and used for every comparison
// of it; the comparisons themselves allocate nothing.
class TCollator {
 public:
  explicit TCollator(bool IgnoreCase = false);
  ~TCollator();
  TCollator(const TCollator&) = delete;
  TCollator& operator=(const TCollator&) = delete;

  // Negative, 0 or positive. A broken UTF-8 sequence compares as U+FFFD.
  int Compare(std::string_view A, std::string_view B) const;
  int Compare(std::u16string_view A, std::u16string_view B) const;
  // For callers that compare in a loop of their own.
  UCollator* Handle() const { return FCollator; }

 private:
  UCollator* FCollator = nullptr;
};

// The locale whose collation TCollator uses: empty (the default) for the
// user's locale, else an ICU locale name ("de", "sv_SE"). For programs that
// must not depend on the environment, and for tests.
void SetCollationLocale(std::string_view Locale);
std::string CollationLocale();

}  // namespace lumbra::platform
