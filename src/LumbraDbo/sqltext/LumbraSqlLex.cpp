// The SQL lexer: see LumbraSqlLex.h.
#include "LumbraDbo/sqltext/LumbraSqlLex.h"

#include <cstddef>

#include "platform/Ascii.h"

namespace lumbra {

using platform::AsciiUpper;

namespace {

// Any byte of 0x80 or above counts as a letter, so every byte of a UTF-8 multi-byte character
// starts or continues a word without being decoded.
bool WordStart(unsigned char c) {
  return c == '_' || c >= 0x80 || (AsciiUpper(static_cast<char>(c)) >= 'A' && AsciiUpper(static_cast<char>(c)) <= 'Z');
}
// Digits and $ may continue a word but not start one; a leading $ is lexed as a parameter mark
// instead.
bool WordChar(unsigned char c) { return WordStart(c) || c == '$' || (c >= '0' && c <= '9'); }

}  // namespace

// Only T's bytes are upper-cased, so a Word given in lower case never matches.
bool IsSqlWord(const TLumbraSqlToken& t, std::string_view Word) {
  if (t.Kind != tkWord || t.Text.size() != Word.size()) return false;
  for (std::size_t i = 0; i < Word.size(); ++i)
    if (AsciiUpper(t.Text[i]) != Word[i]) return false;
  return true;
}

bool IsSqlPunct(const TLumbraSqlToken& t, char c) { return t.Kind == tkPunct && t.Text.size() == 1 && t.Text[0] == c; }

std::vector<TLumbraSqlToken> LexSql(std::string_view s) {
  std::vector<TLumbraSqlToken> out;
  std::size_t i = 0;
  const std::size_t n = s.size();
  // Reads a quoted token whose opening mark is at i and leaves i just past the closing mark; a
  // doubled closing mark inside stands for one, except for ]. Without a closing mark the token
  // runs to the end of the text. Example: 'it''s' gives the string it's.
  auto quoted = [&](char close, TLumbraSqlTokenKind kind) {
    std::string text;
    ++i;
    while (i < n) {
      if (s[i] == close) {
        if (close != ']' && i + 1 < n && s[i + 1] == close) {
          text += close;
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      text += s[i++];
    }
    out.push_back({kind, std::move(text)});
  };
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Every byte up to the space is a blank, control characters and NUL included.
    if (c <= ' ') {
      ++i;
    } else if (s.compare(i, 2, "--") == 0) {
      // A line comment ends with its newline, or with the text when no newline follows.
      const std::size_t nl = s.find('\n', i);
      i = nl == std::string_view::npos ? n : nl + 1;
    } else if (s.compare(i, 2, "/*") == 0) {
      const std::size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (c == '\'') {
      quoted('\'', tkString);
    } else if (c == '"') {
      quoted('"', tkName);
    } else if (c == '`') {
      quoted('`', tkName);
    } else if (c == '[') {
      quoted(']', tkName);
    } else if ((c >= '0' && c <= '9') || (c == '.' && i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '9')) {
      const std::size_t b = i;
      while (i < n && (WordChar(static_cast<unsigned char>(s[i])) || s[i] == '.' ||
                       ((s[i] == '+' || s[i] == '-') && (AsciiUpper(s[i - 1]) == 'E'))))
        ++i;
      out.push_back({tkNumber, std::string(s.substr(b, i - b))});
    } else if (WordStart(c)) {
      const std::size_t b = i;
      while (i < n && WordChar(static_cast<unsigned char>(s[i]))) ++i;
      out.push_back({tkWord, std::string(s.substr(b, i - b))});
    } else if (c == '(' || c == ')' || c == ',' || c == '.' || c == ';' || c == '*') {
      out.push_back({tkPunct, std::string(1, s[i++])});
    } else if (c == '?' || c == ':' || c == '@' || c == '$') {
      const std::size_t b = i++;
      while (i < n && WordChar(static_cast<unsigned char>(s[i]))) ++i;
      out.push_back({tkOther, std::string(s.substr(b, i - b))});
    } else {
      out.push_back({tkOther, std::string(1, s[i++])});
    }
  }
  // Depths: a parenthesis followed by SELECT, VALUES or WITH opens a sub-query.
  std::vector<bool> stack;
  int subs = 0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    TLumbraSqlToken& t = out[k];
    // A closing parenthesis is popped before its depth is stored, so it gets the same Depth and
    // Sub as its opening one; an unmatched ) leaves the stack as it is. Example: in (SELECT a)
    // both parentheses have Depth 0, while SELECT and a have Depth 1 and Sub 1.
    if (IsSqlPunct(t, ')') && !stack.empty()) {
      subs -= stack.back() ? 1 : 0;
      stack.pop_back();
    }
    t.Depth = static_cast<int>(stack.size());
    t.Sub = subs;
    if (IsSqlPunct(t, '(')) {
      // Only the token right after the parenthesis decides; a parenthesis not followed by one of
      // these words, as in IN (1, 2), counts toward Depth only.
      const bool sub = k + 1 < out.size() && (IsSqlWord(out[k + 1], "SELECT") || IsSqlWord(out[k + 1], "VALUES") ||
                                              IsSqlWord(out[k + 1], "WITH"));
      stack.push_back(sub);
      subs += sub ? 1 : 0;
    }
  }
  return out;
}

}  // namespace lumbra
