// LumbraConflictClauses.cpp — reads the conflict clauses of a CREATE TABLE
// text. The text is cut the way SQLite cuts it (quoted names and literals
// with their doubled marks, brackets, both kinds of comment), so that a
// word counts only where SQLite reads it as a word.
#include "LumbraDbo/sqltext/LumbraConflictClauses.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Ascii.h"

namespace lumbra {

namespace {

enum TPieceKind : std::uint8_t { pkWord, pkOpen, pkClose, pkOther };

struct TPiece {
  TPieceKind Kind;
  std::string Word;  // a bare word, ASCII letters in upper case
  int Depth;         // parentheses around it (a parenthesis counts outside itself)
};

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool WordStart(unsigned char c) { return IsLetter(c) || c == '_' || c >= 0x80; }
bool WordChar(unsigned char c) { return WordStart(c) || c == '$' || (c >= '0' && c <= '9'); }

std::vector<TPiece> Pieces(std::string_view s) {
  std::vector<TPiece> out;
  int depth = 0;
  std::size_t i = 0;
  const std::size_t n = s.size();
  // Past a quoted name or literal; its mark doubled stands for itself
  // (brackets know no doubling).
  const auto skipQuoted = [&](char Close) {
    for (++i; i < n; ++i) {
      if (s[i] != Close) continue;
      if (Close != ']' && i + 1 < n && s[i + 1] == Close) {
        ++i;
        continue;
      }
      ++i;
      return;
    }
  };
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c <= ' ') {
      ++i;
    } else if (s.compare(i, 2, "--") == 0) {
      const std::size_t nl = s.find('\n', i);
      i = nl == std::string_view::npos ? n : nl + 1;
    } else if (s.compare(i, 2, "/*") == 0) {
      const std::size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      skipQuoted(c == '[' ? ']' : static_cast<char>(c));
      out.push_back({pkOther, {}, depth});
    } else if (c == '(') {
      out.push_back({pkOpen, {}, depth++});
      ++i;
    } else if (c == ')') {
      if (depth > 0) --depth;
      out.push_back({pkClose, {}, depth});
      ++i;
    } else if (c >= '0' && c <= '9') {  // a number, 1.5e3 and 0x1F included
      while (i < n && (WordChar(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      out.push_back({pkOther, {}, depth});
    } else if (WordStart(c)) {
      const std::size_t b = i;
      while (i < n && WordChar(static_cast<unsigned char>(s[i]))) ++i;
      out.push_back({pkWord, platform::UpperAscii(s.substr(b, i - b)), depth});
    } else {
      out.push_back({pkOther, {}, depth});
      ++i;
    }
  }
  return out;
}

bool IsWord(const std::vector<TPiece>& p, std::size_t i, std::string_view Word) {
  return i < p.size() && p[i].Kind == pkWord && p[i].Word == Word;
}

}  // namespace

bool DeclaresReplaceOnKeyConflict(std::string_view CreateTableSql) {
  const std::vector<TPiece> p = Pieces(CreateTableSql);
  // CREATE [TEMP | TEMPORARY] TABLE: a virtual table (or anything else) has
  // no constraint of its own.
  std::size_t k = 0;
  if (!IsWord(p, k++, "CREATE")) return false;
  if (IsWord(p, k, "TEMP") || IsWord(p, k, "TEMPORARY")) ++k;
  if (!IsWord(p, k, "TABLE")) return false;
  // The clauses stand among the column definitions and table constraints,
  // inside the first parentheses; deeper ones (CHECK, DEFAULT, a
  // constraint's column list) hold expressions and names, never a clause.
  for (std::size_t i = k + 1; i + 2 < p.size(); ++i) {
    if (p[i].Depth != 1 || !IsWord(p, i, "ON") || !IsWord(p, i + 1, "CONFLICT") || !IsWord(p, i + 2, "REPLACE"))
      continue;
    // The constraint the clause belongs to: the nearest word before it at
    // its level, past the KEY, ASC or DESC of a primary key and the column
    // list of a table constraint. NOT NULL, NULL and CHECK take the clause
    // too; they delete no row.
    for (std::size_t j = i; j-- > k;) {
      if (p[j].Kind != pkWord || p[j].Depth != 1) continue;
      if (p[j].Word == "KEY" || p[j].Word == "ASC" || p[j].Word == "DESC") continue;
      if (p[j].Word == "UNIQUE" || p[j].Word == "PRIMARY") return true;
      break;
    }
  }
  return false;
}

}  // namespace lumbra
