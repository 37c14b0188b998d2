// Tests of the quoting functions, by exact text: identifiers and literals
// double their own mark; names between the quote characters of a quote
// style, cut at dots or kept whole; the generated write statements.
#include "LumbraDbo/sqltext/LumbraSqlText.h"

#include <gtest/gtest.h>

#include "LumbraDbo/sqltext/LumbraWriteSql.h"

namespace lumbra::test {
namespace {

TEST(SqlText, QuotesDoubleTheirOwnMark) {
  EXPECT_EQ(QuoteIdentifier("t"), "\"t\"");
  EXPECT_EQ(QuoteIdentifier("a\"b; c"), "\"a\"\"b; c\"");
  EXPECT_EQ(QuoteIdentifier(""), "\"\"");
  EXPECT_EQ(QuoteLiteral("it's \"x\""), "'it''s \"x\"'");
}

TEST(SqlText, NamesBetweenTheQuoteStyleMarks) {
  struct Case {
    const char* Name;
    char16_t Open, Close;
    const char* Whole;  // QuoteSQLNamePart
    const char* Cut;    // QuoteSQLName
  };
  const Case cases[] = {
      {"a.b", u'"', u'"', "\"a.b\"", "\"a\".\"b\""},
      {"my \"t\"", u'"', u'"', "\"my \"\"t\"\"\"", "\"my \"\"t\"\"\""},
      {"a.b", u'[', u']', "[a.b]", "[a].[b]"},
      {"x]y", u'[', u']', "\"x]y\"", "\"x]y\""},  // no doubling inside brackets
      {"a`b", u'`', u'`', "`a``b`", "`a``b`"},
      {"a.b", 0, 0, "a.b", "a.b"},
      {"", u'"', u'"', "\"\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(QuoteSQLNamePart(c.Name, c.Open, c.Close), c.Whole);
    EXPECT_EQ(QuoteSQLName(c.Name, c.Open, c.Close), c.Cut);
  }
}

TEST(SqlText, WriteStatementsByExactText) {
  EXPECT_EQ(InsertSql("\"t\"", {"\"a.b\"", "[c]"}), "INSERT INTO \"t\" (\"a.b\", [c]) VALUES (:val_0, :val_1);");
  EXPECT_EQ(InsertSql("\"t\"", {}), "INSERT INTO \"t\" DEFAULT VALUES;");
  // A conflict verb is the one change a dataset may ask for.
  const std::pair<TLumbraInsertConflict, const char*> verbs[] = {{icNone, "INSERT INTO"},
                                                                 {icRollback, "INSERT OR ROLLBACK INTO"},
                                                                 {icAbort, "INSERT OR ABORT INTO"},
                                                                 {icFail, "INSERT OR FAIL INTO"}};
  for (const auto& [verb, start] : verbs) {
    EXPECT_EQ(InsertSql("\"t\"", {"a"}, verb), std::string(start) + " \"t\" (a) VALUES (:val_0);");
    EXPECT_EQ(InsertSql("\"t\"", {}, verb), std::string(start) + " \"t\" DEFAULT VALUES;");
  }
  EXPECT_EQ(UpdateAssignment("\"a.b\""), "\"a.b\"= ?, ");
  EXPECT_EQ(UpdateSql("\"t\"", UpdateAssignment("\"a.b\"") + UpdateAssignment("[c]"), "RowId"),
            "UPDATE \"t\" SET \"a.b\"= ?, [c]= ? WHERE RowId=?;");
  EXPECT_EQ(DeleteRowSql("\"t\"", "_rowid_"), "DELETE FROM \"t\" WHERE _rowid_=?;");
  EXPECT_EQ(DeleteAllSql("\"a\".\"t\""), "DELETE FROM \"a\".\"t\";");
}

}  // namespace
}  // namespace lumbra::test
