// SQL text cut into tokens the way SQLite cuts it: words, quoted names and
// literals (their doubled quote marks undone), numbers, punctuation and
// parameters; blanks and both kinds of comment dropped. Not a parser:
// callers read the few shapes they need from the tokens (the query shape of
// a dataset's SQL, the conflict clauses of a CREATE TABLE text).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumbra {

enum TLumbraSqlTokenKind : unsigned char { tkWord, tkName, tkString, tkNumber, tkPunct, tkOther };

struct TLumbraSqlToken {
  TLumbraSqlTokenKind Kind;
  std::string Text;  // a quoted name without its quotes; a word as written
  int Depth = 0;     // parentheses around the token (a parenthesis counts outside itself)
  int Sub = 0;       // of those, the ones that open a sub-query (SELECT, VALUES or WITH follows)
};

std::vector<TLumbraSqlToken> LexSql(std::string_view Sql);

// Whether T is the word Word, given in upper case (T's ASCII letters in any case).
bool IsSqlWord(const TLumbraSqlToken& T, std::string_view Word);
// Whether T is the punctuation mark C: ( ) , . ; or *.
bool IsSqlPunct(const TLumbraSqlToken& T, char C);

}  // namespace lumbra
