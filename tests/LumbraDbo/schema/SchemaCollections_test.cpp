// The schema collections in memory: full names, the Find / ...ByName pairs
// with their messages, the rowid names of the field lookup, the search for a
// field's table, copying, and the index name rule.
#include <gtest/gtest.h>

#include "LumbraErrorLang.h"
#include "SchemaFixture.h"
#include "platform/Format.h"

namespace lumbra::test {
namespace {

// Builds a table named Name with one field per entry of Fields, in the given order, and hands both
// to the collections. Each field's parent is the table's field list, and the table's parent is
// Defs. The raw pointer is returned so the caller can still reach the table after Defs has taken
// ownership of it.
TLumbraTableDef* AddTable(TLumbraTableDefs& Defs, const std::string& Name, std::initializer_list<const char*> Fields) {
  auto table = std::make_unique<TLumbraTableDef>(&Defs);
  table->SetTableName(Name);
  for (const char* f : Fields) {
    auto field = std::make_unique<TLumbraTableFieldDef>(&table->FieldDefs());
    field->SetFieldName(f);
    table->FieldDefs().Add(std::move(field));
  }
  // This pointer has to be taken before the move, because after std::move the unique_ptr is empty.
  TLumbraTableDef* raw = table.get();
  Defs.Add(std::move(table));
  return raw;
}

// A database named Db whose collections hold t(id, name, rowid) and u(x) of
// the main database, then copies of them as attached under the alias a.
class Collections : public ::testing::Test {
 protected:
  // Assign with nullptr puts the main copies of t and u at positions 0 and 1. AddTableDefs with
  // the alias then appends the attached copies at 2 and 3. Every test below depends on this order
  // of four tables.
  Collections() {
    db.SetName("Db");
    alias.SetAliasName("a");
    TLumbraTableDefs other(nullptr);
    AddTable(other, "t", {"id", "name", "rowid"});
    AddTable(other, "u", {"x"});
    db.TableDefs.Assign(other, nullptr);
    db.TableDefs.AddTableDefs(other, &alias);
  }
  // Declared before db, so it is built first and destroyed after db.
  TLumbraDatabaseAttached alias{nullptr};
  SchemaDb db;
};

TEST_F(Collections, TablesByPlainAndFullName) {
  ASSERT_EQ(db.TableDefs.Count(), 4);
  const TLumbraTableDef* mainT = db.TableDefs.Items(0);
  const TLumbraTableDef* attachedT = db.TableDefs.Items(2);
  EXPECT_FALSE(mainT->Attached());
  EXPECT_TRUE(attachedT->Attached());
  EXPECT_EQ(mainT->TableFullName(), "t");
  EXPECT_EQ(attachedT->TableFullName(), "a.t");
  // A field's full name uses the table's plain name, never its full name.
  EXPECT_EQ(attachedT->FieldDefs().Items(1)->FieldFullName(), "t.name");

  // Matching ignores case, and a plain name is matched against tables of both kinds. Here "T"
  // finds t at 0 before the attached t at 2.
  EXPECT_EQ(db.TableDefs.FindTable("T"), mainT);  // first in collection order
  // The alias part of a full name also matches without regard to case.
  EXPECT_EQ(db.TableDefs.FindTable("A.t"), attachedT);
  // An unknown alias makes Find give nullptr, where ByName would raise.
  EXPECT_EQ(db.TableDefs.FindTable("b.t"), nullptr);
  EXPECT_EQ(db.TableDefs.TableByName("a.u"), db.TableDefs.Items(3));
  // With a database name set, the message starts with that name followed by ": ".
  EXPECT_EQ(RaisedBy([&] { db.TableDefs.TableByName("missing"); }),
            "Db: TLumbraTableDefs.TableByName : Requested TableDef not found");
  // With an empty name, the whole prefix, colon included, is left off.
  db.SetName("");
  EXPECT_EQ(RaisedBy([&] { db.TableDefs.TableByName("missing"); }),
            "TLumbraTableDefs.TableByName : Requested TableDef not found");
}

TEST_F(Collections, FieldLookupAndRowidNames) {
  TLumbraTableFieldDefs& fields = db.TableDefs.Items(0)->FieldDefs();
  // The three rowid names give the first field, even beside a field named rowid.
  for (const char* name : {"OID", "oid", "Rowid", "ROWID", "_rowid_"})
    EXPECT_EQ(fields.FindFieldDef(name), fields.Items(0)) << name;
  // Table, point, rowid reaches the field named rowid by its full name.
  EXPECT_EQ(fields.FindFieldDef("T.ROWID"), fields.Items(2));
  // A plain field name matches without regard to case.
  EXPECT_EQ(fields.FindFieldDef("NAME"), fields.Items(1));
  // A name qualified by another table does not match, even though this table has a field called
  // name.
  EXPECT_EQ(fields.FindFieldDef("u.name"), nullptr);
  // The first argument is the table's full name and the second the field's full name. Since field
  // full names use the plain table name, the attached field is reached as "t.name".
  EXPECT_EQ(db.TableDefs.FindFieldDef("a.t", "t.name"), db.TableDefs.Items(2)->FieldDefs().Items(1));
  // An unknown table gives nullptr here and does not raise.
  EXPECT_EQ(db.TableDefs.FindFieldDef("nope", "name"), nullptr);
  // No component prefix on this one.
  EXPECT_EQ(RaisedBy([&] { fields.FieldDefByName("nope"); }), LumbraMsg(msgFieldDefsFieldByName));
  // A table without fields: the rowid names reach past the end.
  TLumbraTableFieldDefs empty(nullptr);
  EXPECT_THROW(empty.FindFieldDef("oid"), platform::EListError);
  // An ordinary name on the same empty list simply gives nullptr.
  EXPECT_EQ(empty.FindFieldDef("x"), nullptr);
}

// When the list passed in is empty, it is filled with the plain name of every table in collection
// order, so the attached copies show up again as t and u. The first table in that list with field
// x is u.
TEST_F(Collections, FindFieldTableName) {
  platform::StringList names;
  EXPECT_EQ(db.TableDefs.FindFieldTableName("x", names), "u");
  EXPECT_EQ(names.Items(), (std::vector<std::string>{"t", "u", "t", "u"}));  // filled in collection order
  platform::StringList mine;
  mine.Add("nope");
  mine.Add("a.u");
  mine.Add("u");
  // When the list is not empty it is searched exactly as given. "nope" names no table and is
  // passed over, and "a.u" is found before "u". The field name X matches x without regard to case.
  EXPECT_EQ(db.TableDefs.FindFieldTableName("X", mine), "a.u");  // the caller's order
  // If no table in the list holds the field, the result is an empty string.
  EXPECT_EQ(db.TableDefs.FindFieldTableName("missing", mine), "");
  // A list the caller filled is left unchanged, still holding three entries.
  EXPECT_EQ(mine.Count(), 3);
}

TEST_F(Collections, CopiesKeepWhatTheyShould) {
  TLumbraTableFieldDef source(nullptr);
  source.SetFieldName("f");
  source.SetNativeDataType("varchar");
  source.SetNativeDataTypeCode(7);
  source.StoreDataType(ftString);
  source.SetSize(20);
  source.SetPrecision(2);
  source.SetHint("h");
  source.SetDisplayName("F");
  source.SetPrimaryKey(true);
  source.SetAutoInc(true);
  source.SetDefaultValue("'x'");
  source.SetTableFieldNo(4);
  source.SetRecordFieldIndex(9);
  TLumbraTableFieldDef copy(nullptr);
  copy.Assign(source);
  EXPECT_EQ(copy.FieldName(), "f");
  EXPECT_EQ(copy.NativeDataType(), "varchar");
  EXPECT_EQ(copy.NativeDataTypeCode(), 7);
  EXPECT_EQ(copy.DataType(), ftString);
  EXPECT_EQ(copy.Size(), 20);
  EXPECT_EQ(copy.Precision(), 2);
  EXPECT_EQ(copy.Hint(), "h");
  EXPECT_EQ(copy.DisplayName(), "F");
  EXPECT_TRUE(copy.PrimaryKey());
  EXPECT_TRUE(copy.AutoInc());
  EXPECT_EQ(copy.DefaultValue(), "'x'");
  EXPECT_EQ(copy.TableFieldNo(), 0);       // not copied
  EXPECT_EQ(copy.RecordFieldIndex(), -1);  // a schema field's own value

  // A field list's Assign appends.
  TLumbraTableFieldDefs list(nullptr);
  // The first Assign adds the three fields of t and the second adds u's one field, giving 3 + 1 =
  // 4.
  list.Assign(db.TableDefs.Items(0)->FieldDefs());
  list.Assign(db.TableDefs.Items(1)->FieldDefs());
  EXPECT_EQ(list.Count(), 4);
  // A collection's Assign replaces and marks every copy.
  TLumbraTableDefs replaced(nullptr);
  // This table gets dropped when Assign replaces the contents.
  AddTable(replaced, "stale", {});
  // Each copy is marked as attached under a, so the first one's full name is a.t, and its three
  // fields are copied with it.
  replaced.Assign(db.TableDefs, &alias);
  ASSERT_EQ(replaced.Count(), 4);
  EXPECT_EQ(replaced.Items(0)->TableFullName(), "a.t");
  EXPECT_EQ(replaced.Items(0)->FieldDefs().Count(), 3);
}

TEST_F(Collections, IndexesViewsTriggersQueriesDatabases) {
  auto index = std::make_unique<TLumbraDatabaseIndex>(&db.IndexDefs);
  index->SetFIndexName("ix");
  auto column = std::make_unique<TLumbraIndexColumn>();
  column->ColumnName = "Col";
  index->Columns().Add(std::move(column));
  db.IndexDefs.Add(std::move(index));
  TLumbraDatabaseIndexDefs copies(nullptr);
  // Copies made with nullptr count as main. Appending them back under the alias gives ix at 0 and
  // a.ix at 1.
  copies.AddIndexes(db.IndexDefs, nullptr);
  db.IndexDefs.AddIndexes(copies, &alias);
  EXPECT_EQ(db.IndexDefs.FindIndex("A.IX"), db.IndexDefs.Items(1));
  EXPECT_EQ(db.IndexDefs.FindIndex("ix"), db.IndexDefs.Items(0));
  // Column names match without regard to case, and the copy keeps the column's original spelling,
  // Col.
  EXPECT_EQ(db.IndexDefs.Items(1)->Columns().FindColumn("col")->ColumnName, "Col");
  EXPECT_EQ(RaisedBy([&] { db.IndexDefs.IndexByName("x"); }),
            "Db: TLumbraIndexDefs.IndexByName : Requested index not found");
  // A missing column raises the same message as IndexByName, and without the database prefix.
  EXPECT_EQ(RaisedBy([&] { db.IndexDefs.Items(0)->Columns().ColumnByName("x"); }),
            "TLumbraIndexDefs.IndexByName : Requested index not found");

  TLumbraViews views(nullptr);
  auto view = std::make_unique<TLumbraView>(&views);
  view->SetViewName("v");
  views.Add(std::move(view));
  // db.Views was empty, so the attached view ends up at position 0.
  db.Views.AddViews(views, &alias);
  EXPECT_EQ(db.Views.FindView("a.V")->ViewFullName(), "a.v");
  // A view can be found by its plain name as well, which is not the case for stored queries.
  EXPECT_EQ(db.Views.FindView("v"), db.Views.Items(0));
  EXPECT_EQ(RaisedBy([&] { db.Views.ViewByName("x"); }), "Db: TLumbraViews.ViewByName : Requested view not found");

  auto trigger = std::make_unique<TLumbraTrigger>(&db.Triggers);
  trigger->SetTriggerName("tr");
  db.Triggers.Add(std::move(trigger));
  EXPECT_EQ(db.Triggers.FindTrigger("TR"), db.Triggers.Items(0));
  EXPECT_EQ(RaisedBy([&] { db.Triggers.TriggerByName("x"); }),
            "Db: TLumbraTriggers.TriggerByName : Requested Trigger not found");

  // Stored queries match by full name only.
  TLumbraQueryDefs queries(nullptr);
  auto query = std::make_unique<TLumbraQueryDef>(&queries);
  query->SetQueryName("q");
  query->Fields().Add("f", ftInteger);
  queries.Add(std::move(query));
  db.QueryDefs.AddQueryDefs(queries, &alias);
  // For an attached query, the plain name gives nullptr.
  EXPECT_EQ(db.QueryDefs.FindQuery("q"), nullptr);
  ASSERT_NE(db.QueryDefs.FindQuery("A.Q"), nullptr);
  // The copy carries along the query's field list of one field.
  EXPECT_EQ(db.QueryDefs.FindQuery("A.Q")->Fields().Count(), 1);
  EXPECT_EQ(RaisedBy([&] { db.QueryDefs.QueryByName("q"); }),
            "Db: TLumbraQueryDefs.QueryByName : Requested query not found");

  auto entry = std::make_unique<TLumbraDatabaseAttached>(&db.Databases);
  entry->SetAliasName("Sales");
  db.Databases.Add(std::move(entry));
  EXPECT_EQ(db.Databases.FindDatabase("SALES"), db.Databases.Items(0));
  // This message names the requested alias and ends in a period, unlike the other ByName messages.
  EXPECT_EQ(RaisedBy([&] { db.Databases.DatabaseByName("x y"); }),
            "Db: TLumbraDatabasesAttached.DatabaseByName : Database x y not found.");
}

// Names taken in the first loop leave "_1" set, and every rejected name must leave it that way.
TEST(IndexName, OnlyIdentifiersAreTaken) {
  TLumbraIndex index;
  for (const char* good : {"_", "a", "Ab_9", "_1"}) {
    index.SetFIndexName(good);
    EXPECT_EQ(index.IndexName(), good);
  }
  for (const char* bad : {"", "1abc", "a-b", "a b", "\xC3\xA9t\xC3\xA9", "a\"b", "a;b"}) {
    try {
      index.SetFIndexName(bad);
      // Getting here means SetFIndexName did not raise.
      ADD_FAILURE() << bad;
    } catch (const platform::EDatabaseError&) {
      // Catch clauses are tried in the order written. This one comes first so that an
      // EDatabaseError fails the test even when it is also a platform::Exception.
      ADD_FAILURE() << "a general error, not a database error: " << bad;
    } catch (const platform::Exception& e) {
      // The message is msgIndexSetIndexName with the rejected name filled in.
      EXPECT_EQ(e.Message(), platform::Format(LumbraMsg(msgIndexSetIndexName), {bad}));
    }
    EXPECT_EQ(index.IndexName(), "_1");
  }
}

}  // namespace
}  // namespace lumbra::test
