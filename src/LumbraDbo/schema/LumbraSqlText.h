// How names and text values are written into generated SQL: a name as a
// double-quoted identifier, a text value as a single-quoted literal, each
// with its own quote character doubled inside. Used by every operation of
// the component set that builds a statement around a name or a value.
#pragma once

#include <string>
#include <string_view>

namespace lumbra {

// "Name" with every " inside doubled: my "t" -> "my ""t""".
std::string QuoteIdentifier(std::string_view Name);
// 'Text' with every ' inside doubled: it's -> 'it''s'.
std::string QuoteLiteral(std::string_view Text);

}  // namespace lumbra
