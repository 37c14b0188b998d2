// LumbraConflictClauses.cpp — reads the conflict clauses of a CREATE TABLE
// text. The text is cut the way SQLite cuts it (LumbraSqlLex.h: quoted
// names and literals with their doubled marks, brackets, both kinds of
// comment), so that a word counts only where SQLite reads it as a word.
#include "LumbraDbo/sqltext/LumbraConflictClauses.h"

#include <vector>

#include "LumbraDbo/sqltext/LumbraSqlLex.h"

namespace lumbra {

namespace {

bool IsWordAt(const std::vector<TLumbraSqlToken>& t, std::size_t i, std::string_view Word) {
  return i < t.size() && IsSqlWord(t[i], Word);
}

}  // namespace

bool DeclaresReplaceOnKeyConflict(std::string_view CreateTableSql) {
  const std::vector<TLumbraSqlToken> t = LexSql(CreateTableSql);
  // CREATE [TEMP | TEMPORARY] TABLE: a virtual table (or anything else) has
  // no constraint of its own.
  std::size_t k = 0;
  if (!IsWordAt(t, k++, "CREATE")) return false;
  if (IsWordAt(t, k, "TEMP") || IsWordAt(t, k, "TEMPORARY")) ++k;
  if (!IsWordAt(t, k, "TABLE")) return false;
  // The clauses stand among the column definitions and table constraints,
  // inside the first parentheses; deeper ones (CHECK, DEFAULT, a
  // constraint's column list) hold expressions and names, never a clause.
  for (std::size_t i = k + 1; i + 2 < t.size(); ++i) {
    if (t[i].Depth != 1 || !IsWordAt(t, i, "ON") || !IsWordAt(t, i + 1, "CONFLICT") || !IsWordAt(t, i + 2, "REPLACE"))
      continue;
    // The constraint the clause belongs to: the nearest word before it at
    // its level, past the KEY, ASC or DESC of a primary key and the column
    // list of a table constraint. NOT NULL, NULL and CHECK take the clause
    // too; they delete no row.
    for (std::size_t j = i; j-- > k;) {
      if (t[j].Kind != tkWord || t[j].Depth != 1) continue;
      if (IsSqlWord(t[j], "KEY") || IsSqlWord(t[j], "ASC") || IsSqlWord(t[j], "DESC")) continue;
      if (IsSqlWord(t[j], "UNIQUE") || IsSqlWord(t[j], "PRIMARY")) return true;
      break;
    }
  }
  return false;
}

}  // namespace lumbra
