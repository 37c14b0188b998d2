// Ascii.h — ASCII-only case folding, for the rules that ask for ASCII only
// (SQL keywords, type names, file-name prefixes, identifiers): only A-Z and
// a-z change; every other byte, UTF-8 included, stays as it is. Locale-aware
// folding is in Locale.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumbra::platform {

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string UpperAscii(std::string_view S) {
  std::string out(S);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

inline std::string LowerAscii(std::string_view S) {
  std::string out(S);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// Equal when compared with ASCII letters folded.
constexpr bool SameTextAscii(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (AsciiUpper(A[i]) != AsciiUpper(B[i])) return false;
  return true;
}

// Whether Text begins with Prefix, ASCII letters folded.
constexpr bool StartsWithAscii(std::string_view Text, std::string_view Prefix) {
  return Text.size() >= Prefix.size() && SameTextAscii(Text.substr(0, Prefix.size()), Prefix);
}

}  // namespace lumbra::platform
