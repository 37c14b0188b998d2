// LumbraSqlText.cpp — identifier and literal quoting.
#include "LumbraDbo/sqltext/LumbraSqlText.h"

#include "platform/Utf.h"

namespace lumbra {

namespace {

// Each quote mark in Text is written twice and nothing else is escaped, so the result reads back
// as exactly Text between Quote marks.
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

std::string Utf8Char(char16_t c) {
  std::string s;
  // Code 0 yields an empty string. A zero on one side therefore writes no mark on that side, and a
  // zero close character doubles nothing.
  if (c != 0) platform::AppendUtf8(s, c);
  return s;
}

}  // namespace

std::string QuoteIdentifier(std::string_view Name) { return Enclose(Name, '"'); }

std::string QuoteLiteral(std::string_view Text) { return Enclose(Text, '\''); }

std::string QuoteSQLNamePart(std::string_view Name, char16_t QuoteOpen, char16_t QuoteClose) {
  if (QuoteOpen == 0 && QuoteClose == 0) return std::string(Name);
  std::string open = Utf8Char(QuoteOpen), close = Utf8Char(QuoteClose);
  // Example: a]b with [ and ] becomes "a]b", and any double quote inside it is then doubled by the
  // loop below.
  if (QuoteClose == u']' && Name.find(']') != std::string_view::npos) open = close = "\"";
  std::string out = open;
  out.reserve(Name.size() + 2 * open.size() + 2);
  std::size_t pos = 0;
  // Each occurrence of the closing mark is copied and followed by a second one. Example: my"t with
  // double quotes becomes "my""t".
  while (pos <= Name.size()) {
    const std::size_t hit = close.empty() ? std::string_view::npos : Name.find(close, pos);
    if (hit == std::string_view::npos) {
      out.append(Name.substr(pos));
      break;
    }
    out.append(Name.substr(pos, hit - pos)).append(close).append(close);
    pos = hit + close.size();
  }
  return out + close;
}

std::string QuoteSQLName(std::string_view Name, char16_t QuoteOpen, char16_t QuoteClose) {
  if (Name.empty() || (QuoteOpen == 0 && QuoteClose == 0)) return std::string(Name);
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    // Example: main.t with double quotes becomes "main"."t"; an empty Name returns empty, without
    // quote marks.
    const std::size_t dot = Name.find('.', pos);
    out += QuoteSQLNamePart(Name.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos),
                            QuoteOpen, QuoteClose);
    if (dot == std::string_view::npos) break;
    out += '.';
    pos = dot + 1;
  }
  return out;
}

}  // namespace lumbra
