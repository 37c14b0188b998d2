// Locale-aware text services through ICU: the one place that decides how the
// component set compares texts without regard to letter case. Used by the SQL
// tokenizer (Locate) and, later, by the schema lookups, filters and sorting.
#pragma once

#include <string_view>

namespace lumbra::platform {

// True when A and B (UTF-8) are equal without regard to letter case, by
// Unicode full case folding ("Straße" equals "STRASSE", "Émile" equals
// "émile"). The default folding is used in every locale, so ASCII names
// ("DISTINCT", "select") match also where the user's language folds i and I
// differently. A broken UTF-8 sequence compares as U+FFFD.
bool SameText(std::string_view A, std::string_view B);

}  // namespace lumbra::platform
