// LumbraSqlText.h — how names and text values are written into generated
// SQL: a name as a double-quoted identifier, a text value as a single-quoted
// literal, each with its own quote character doubled inside; and a name
// between the quote characters a database's QuoteStyle chooses. The one
// home of quoting: every part of the component set that builds a statement
// around a name or a value uses these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumbra {

// The quote characters a database writes names between (its QuoteStyle
// option): double quotes, brackets, grave accents, none.
enum TLumbraQuoteStyle : std::uint8_t { qsDoubleQuote, qsBracket, qsGraveQuote, qsNone };

// "Name" with every " inside doubled: my "t" -> "my ""t""".
std::string QuoteIdentifier(std::string_view Name);
// 'Text' with every ' inside doubled: it's -> 'it''s'.
std::string QuoteLiteral(std::string_view Text);

// Quoting of names written into SQL, with explicit quote characters (code 0:
// no quoting). QuoteSQLName cuts Name at every "." and quotes each part;
// QuoteSQLNamePart quotes Name as one identifier. Inside a part the closing
// character is doubled; with "[" "]", for which SQLite knows no doubling, a
// part holding "]" is written between double quotes instead.
std::string QuoteSQLName(std::string_view Name, char16_t QuoteOpen, char16_t QuoteClose);
std::string QuoteSQLNamePart(std::string_view Name, char16_t QuoteOpen, char16_t QuoteClose);

}  // namespace lumbra
