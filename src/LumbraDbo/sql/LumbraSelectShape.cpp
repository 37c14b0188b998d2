// Lexical reading of a query's top level: see LumbraSelectShape.h.
#include "LumbraDbo/sql/LumbraSelectShape.h"

#include <cstddef>

#include "LumbraDbo/sqltext/LumbraSqlLex.h"

namespace lumbra {

namespace {

using TTok = TLumbraSqlToken;

bool Is(const TTok& t, std::string_view Word) { return IsSqlWord(t, Word); }
bool IsPunct(const TTok& t, char c) { return IsSqlPunct(t, c); }

// The index of the parenthesis closing the one at Open, or the end.
std::size_t Closing(const std::vector<TTok>& t, std::size_t Open) {
  // Returns the first ')' after Open at the same Depth as the '(' at Open. When there is none it
  // returns t.size(), so a caller's "+ 1" can step past the end, which ReadSource checks for.
  for (std::size_t k = Open + 1; k < t.size(); ++k)
    if (IsPunct(t[k], ')') && t[k].Depth == t[Open].Depth) return k;
  return t.size();
}

bool IsNamePart(const TTok& t) { return t.Kind == tkWord || t.Kind == tkName; }

// A result item: a column (parts joined by dots, with or without an alias),
// a star, a qualified star, or any other expression.
TLumbraSelectItem ReadItem(const std::vector<TTok>& t) {
  // The item keeps its default kind unless it is a bare star, a qualified star or a dotted name
  // with an optional alias. For example, "s.t.c AS x" gives Column c and Qualifier [s, t]; "t.*"
  // gives ikQualifiedStar with Qualifier [t]; "a + 1" stops after a and is left as another
  // expression.
  TLumbraSelectItem item;
  if (t.size() == 1 && IsPunct(t[0], '*')) {
    item.Kind = TLumbraSelectItem::ikStar;
    return item;
  }
  std::vector<std::string> parts;
  std::size_t k = 0;
  while (k < t.size() && IsNamePart(t[k])) {
    parts.push_back(t[k].Text);
    ++k;
    if (k < t.size() && IsPunct(t[k], '.')) {
      ++k;
      if (k < t.size() && IsPunct(t[k], '*') && k + 1 == t.size()) {
        item.Kind = TLumbraSelectItem::ikQualifiedStar;
        item.Qualifier = std::move(parts);
        return item;
      }
      continue;
    }
    break;
  }
  if (parts.empty()) return item;
  // The dotted name must fill the whole item, or be followed only by "AS alias" or by a bare alias
  // (a name or a string).
  bool column = k == t.size();
  if (!column && k + 2 == t.size() && Is(t[k], "AS") && (IsNamePart(t[k + 1]) || t[k + 1].Kind == tkString))
    column = true;
  if (!column && k + 1 == t.size() && (IsNamePart(t[k]) || t[k].Kind == tkString)) column = true;
  if (!column) return item;
  item.Kind = TLumbraSelectItem::ikColumn;
  item.Column = parts.back();
  parts.pop_back();
  item.Qualifier = std::move(parts);
  return item;
}

// One FROM source, its join constraint already cut off.
bool ReadSource(const std::vector<TTok>& t, TLumbraFromSource& Source) {
  std::size_t k = 0;
  if (t.empty()) return false;
  // A parenthesized source (a sub-select or a nested join) is skipped to its ')' and leaves Table
  // and Database empty.
  if (IsPunct(t[0], '(')) {
    k = Closing(t, 0) + 1;
  } else if (IsNamePart(t[0])) {
    Source.Table = t[0].Text;
    k = 1;
    // "main.t" gives Database main and Table t.
    if (k + 1 < t.size() && IsPunct(t[k], '.') && IsNamePart(t[k + 1])) {
      Source.Database = Source.Table;
      Source.Table = t[k + 1].Text;
      k += 2;
    }
    if (k < t.size() && IsPunct(t[k], '(')) {  // a table-valued function
      Source.Table.clear();
      Source.Database.clear();
      k = Closing(t, k) + 1;
    }
  } else {
    return false;
  }
  // An unclosed parenthesis makes Closing return the end, which pushes k past the token count.
  if (k > t.size()) return false;
  if (k < t.size() && Is(t[k], "AS")) ++k;
  // INDEXED and NOT are not taken as aliases, so "t INDEXED BY i" and "t NOT INDEXED" keep t
  // without an alias.
  if (k < t.size() && (IsNamePart(t[k]) || t[k].Kind == tkString) && !Is(t[k], "INDEXED") && !Is(t[k], "NOT")) {
    Source.Alias = t[k].Text;
    ++k;
  }
  // An INDEXED BY or NOT INDEXED tail is accepted without reading the rest.
  if (k < t.size() && (Is(t[k], "INDEXED") || Is(t[k], "NOT"))) return true;
  return k == t.size();
}

bool IsAggregateName(const TTok& t) {
  for (const char* w : {"COUNT", "SUM", "TOTAL", "AVG", "MIN", "MAX", "GROUP_CONCAT", "STRING_AGG", "JSON_GROUP_ARRAY",
                        "JSON_GROUP_OBJECT"})
    if (Is(t, w)) return true;
  return false;
}

// Whether the call whose name is at Name is an aggregate (not a window
// function, not the two-argument min or max).
bool IsAggregateCall(const std::vector<TTok>& t, std::size_t Name) {
  if (!IsAggregateName(t[Name]) || Name + 1 >= t.size() || !IsPunct(t[Name + 1], '(')) return false;
  const std::size_t close = Closing(t, Name + 1);
  // Counts only the commas directly inside the call's parentheses. For example, max(a, b) has one
  // and is the scalar form, while max(f(a, b)) has none and is an aggregate.
  int commas = 0;
  for (std::size_t k = Name + 2; k < close; ++k)
    if (IsPunct(t[k], ',') && t[k].Depth == t[Name + 1].Depth + 1) ++commas;
  if ((Is(t[Name], "MIN") || Is(t[Name], "MAX")) && commas > 0) return false;
  std::size_t k = close + 1;
  // A FILTER (...) clause is skipped so that a following OVER still marks a window function.
  if (k < t.size() && Is(t[k], "FILTER") && k + 1 < t.size() && IsPunct(t[k + 1], '(')) k = Closing(t, k + 1) + 1;
  return !(k < t.size() && Is(t[k], "OVER"));
}

enum TClause : unsigned char { clSelect, clFrom, clWhere, clGroup, clHaving, clWindow, clOrder, clLimit, clOther };

void ReadFrom(const std::vector<TTok>& t, TLumbraSelectShape& Shape) {
  std::vector<TTok> segment;
  bool inConstraint = false;
  auto finish = [&] {
    if (segment.empty()) return;
    TLumbraFromSource source;
    // A source that cannot be read is still recorded but marks the shape not understood.
    if (!ReadSource(segment, source)) Shape.Understood = false;
    Shape.From.push_back(std::move(source));
    segment.clear();
    inConstraint = false;
  };
  // Sources are separated only at depth 0, by a comma or by any join keyword. ON or USING drops
  // the tokens that follow until the next separator. For example, "a JOIN b ON a.x = b.x, c"
  // yields sources a, b and c.
  for (const TTok& tok : t) {
    if (tok.Depth == 0) {
      if (IsPunct(tok, ',')) {
        finish();
        continue;
      }
      if (Is(tok, "NATURAL") || Is(tok, "LEFT") || Is(tok, "RIGHT") || Is(tok, "FULL") || Is(tok, "OUTER") ||
          Is(tok, "INNER") || Is(tok, "CROSS") || Is(tok, "JOIN")) {
        if (Is(tok, "NATURAL")) Shape.NaturalOrUsing = true;
        finish();
        continue;
      }
      if (Is(tok, "ON") || Is(tok, "USING")) {
        if (Is(tok, "USING")) Shape.NaturalOrUsing = true;
        inConstraint = true;
        continue;
      }
    }
    if (!inConstraint) segment.push_back(tok);
  }
  finish();
}

}  // namespace

TLumbraSelectShape AnalyzeSelect(std::string_view Sql) {
  TLumbraSelectShape shape;
  const std::vector<TTok> t = LexSql(Sql);
  if (t.empty()) return shape;
  // Leading '(' are skipped to find the first keyword; a SELECT found behind them is not read
  // further.
  std::size_t first = 0;
  while (first < t.size() && IsPunct(t[first], '(')) ++first;
  if (first >= t.size()) return shape;
  // Only words at the WITH's own depth are looked at. A SELECT or VALUES makes the shape qkOther;
  // an INSERT, UPDATE, DELETE or REPLACE leaves the shape's default kind.
  if (Is(t[first], "WITH")) {
    for (std::size_t k = first + 1; k < t.size(); ++k) {
      if (t[k].Depth != t[first].Depth || t[k].Kind != tkWord) continue;
      if (Is(t[k], "SELECT") || Is(t[k], "VALUES")) {
        shape.Kind = qkOther;
        break;
      }
      if (Is(t[k], "INSERT") || Is(t[k], "UPDATE") || Is(t[k], "DELETE") || Is(t[k], "REPLACE")) break;
    }
    return shape;
  }
  if (Is(t[first], "VALUES")) {
    shape.Kind = qkOther;
    return shape;
  }
  if (!Is(t[first], "SELECT")) return shape;
  shape.Kind = qkSelect;
  if (first > 0) {
    // A query in parentheses: read no further.
    shape.Understood = false;
    return shape;
  }

  // Token 0 is SELECT here, because a parenthesized query has already returned.
  std::size_t k = 1;
  if (k < t.size() && Is(t[k], "DISTINCT")) {
    shape.Distinct = true;
    ++k;
  } else if (k < t.size() && Is(t[k], "ALL")) {
    ++k;
  }
  TClause clause = clSelect;
  std::vector<TTok> item, from;
  auto closeItem = [&] {
    if (item.empty()) shape.Understood = false;
    shape.Items.push_back(ReadItem(item));
    item.clear();
  };
  for (; k < t.size(); ++k) {
    const TTok& tok = t[k];
    // Clause changes come only from top-level words. Once a compound operator is seen, the clause
    // stays clOther, so the later parts of a compound never change it.
    if (tok.Depth == 0 && tok.Kind == tkWord) {
      TClause next = clause;
      if (Is(tok, "UNION") || Is(tok, "INTERSECT") || Is(tok, "EXCEPT")) {
        shape.Compound = true;
        next = clOther;
      } else if (clause == clOther) {
        // The later parts of a compound are not read.
      } else if (Is(tok, "FROM") && clause == clSelect) {
        next = clFrom;
      } else if (Is(tok, "WHERE")) {
        next = clWhere;
      } else if (Is(tok, "GROUP") && k + 1 < t.size() && Is(t[k + 1], "BY")) {
        shape.Grouped = true;
        next = clGroup;
      } else if (Is(tok, "HAVING")) {
        shape.Grouped = true;
        next = clHaving;
      } else if (Is(tok, "WINDOW")) {
        next = clWindow;
      } else if (Is(tok, "ORDER") && k + 1 < t.size() && Is(t[k + 1], "BY")) {
        next = clOrder;
      } else if (Is(tok, "LIMIT")) {
        next = clLimit;
      }
      // Leaving the result list closes the item in progress. An empty item (as in "SELECT FROM t")
      // marks the shape not understood.
      if (next != clause) {
        if (clause == clSelect) closeItem();
        clause = next;
        continue;
      }
    }
    if (tok.Depth == 0 && IsPunct(tok, ';')) {
      if (clause == clSelect) closeItem();
      clause = clOther;
      continue;
    }
    // Aggregate calls are looked for only in the result list, HAVING and ORDER BY; WHERE and GROUP
    // BY are not searched.
    if ((clause == clSelect || clause == clOrder || clause == clHaving) && tok.Sub == 0 && IsAggregateCall(t, k))
      shape.Aggregate = true;
    if (clause == clSelect) {
      if (tok.Depth == 0 && IsPunct(tok, ','))
        closeItem();
      else
        item.push_back(tok);
    } else if (clause == clFrom) {
      from.push_back(tok);
    }
  }
  // Closes the last item when the text ends inside the result list, as in "SELECT 1".
  if (clause == clSelect) closeItem();
  // The FROM tokens are gathered first and read only once the whole statement has been scanned.
  ReadFrom(from, shape);
  return shape;
}

}  // namespace lumbra
