// The shape of a query's text, read lexically: what kind of statement it is
// (a SELECT, another query such as WITH ... SELECT or VALUES, or a statement
// that returns no rows to show), whether its rows stand for rows of its
// tables (no DISTINCT, grouping, aggregate or compound), its result items
// and the tables of its FROM clause with their aliases. The statement model
// uses it to decide where rowid columns may go and which table instance a
// result column comes from. Not a parser: whatever it does not understand
// it reports as such, so that callers stay on the safe side.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumbra {

enum TLumbraQueryKind : unsigned char {
  qkNone,    // returns no rows to show (or is not understood as a query)
  qkSelect,  // a plain SELECT (compound or not)
  qkOther,   // WITH ... SELECT, VALUES, a parenthesised query
};

struct TLumbraSelectItem {
  enum TKind : unsigned char { ikExpression, ikColumn, ikStar, ikQualifiedStar };
  TKind Kind = ikExpression;
  std::vector<std::string> Qualifier;  // the parts before the column (or the star)
  std::string Column;                  // ikColumn: the column's name
};

struct TLumbraFromSource {
  std::string Database;  // as written before the table, or empty
  std::string Table;     // empty for a sub-select, a join in parentheses, a table function
  std::string Alias;     // empty when none is given
  // The name columns are qualified with: the alias, else the table.
  const std::string& RefName() const { return Alias.empty() ? Table : Alias; }
};

struct TLumbraSelectShape {
  TLumbraQueryKind Kind = qkNone;
  bool Distinct = false;
  bool Compound = false;   // UNION, INTERSECT or EXCEPT at the top
  bool Grouped = false;    // GROUP BY or HAVING at the top
  bool Aggregate = false;  // an aggregate call in the result or the ORDER BY
  bool Understood = true;  // false: something the reading did not follow
  bool NaturalOrUsing = false;
  std::vector<TLumbraSelectItem> Items;
  std::vector<TLumbraFromSource> From;

  // Whether each result row stands for one row of each of its tables.
  bool RowsAreTableRows() const {
    return Kind == qkSelect && Understood && !Distinct && !Compound && !Grouped && !Aggregate;
  }
};

TLumbraSelectShape AnalyzeSelect(std::string_view Sql);

}  // namespace lumbra
