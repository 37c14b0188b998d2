// LumbraSqlText.cpp — identifier and literal quoting.
#include "LumbraDbo/schema/LumbraSqlText.h"

namespace lumbra {

namespace {

// Every Quote in Text is written twice, so the reserve of size plus two covers only text without
// quotes. An empty Text gives just the two quote characters.
std::string Enclose(std::string_view Text, char Quote) {
  std::string out;
  out.reserve(Text.size() + 2);
  out += Quote;
  for (const char c : Text) {
    out += c;
    if (c == Quote) out += Quote;
  }
  out += Quote;
  return out;
}

}  // namespace

std::string QuoteIdentifier(std::string_view Name) { return Enclose(Name, '"'); }

std::string QuoteLiteral(std::string_view Text) { return Enclose(Text, '\''); }

}  // namespace lumbra
