// Field typing: the preset tables' worked results, the mapping modes, the
// detection modes, the Unicode handling, the custom field definitions, the
// stored type names and the two lists stored with the component.
#include <gtest/gtest.h>

#include <climits>

#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraFieldTypeRules.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "SchemaFixture.h"
#include "platform/Component.h"

namespace lumbra::test {
namespace {

// Free-standing options with the presets of Type active and no Unicode
// change, so that the rules' own result shows.
struct Typing {
  // Order matters: LoadDefaultTranslationRules copies the default table into the active rules, so
  // the presets must be loaded first; Default is the type a declared type no rule matches
  // receives.
  explicit Typing(TLumbraDatabaseType Type, TFieldType Default = ftVariant) {
    Options.DefaultTranslationRules().LoadPresetFieldTypes(Type);
    Options.TranslationRules().LoadDefaultTranslationRules();
    Options.SetFUnicodeEncoding(ueRawText);
    Options.SetDefaultFieldType(Default);
  }
  // A fresh field def for each call, so one call's result cannot carry into the next; returns the
  // type the active rules set.
  TFieldType TypeOf(const std::string& Declared) {
    TLumbraTableFieldDef field(nullptr);
    field.SetNativeDataType(Declared);
    Options.TranslationRules().SetFieldDefDataType(field);
    return field.DataType();
  }
  TLumbraDatabaseDataTypeOptions Options{nullptr};
};

TEST(FieldTypeRules, PresetTablesAreAllMmAllInTableOrder) {
  struct Case {
    TLumbraDatabaseType Type;
    int Count;
    const char* First;
    const char* Last;
  } cases[] = {
      {dbtLumbra, 22, "widestring", "fixedchar"},
      {dbtUnknown, 22, "widestring", "fixedchar"},
      {dbtKexi, 13, "integer", "blob"},
      {dbtSqliteAdmin, 12, "boolean", "blob"},
      {dbtSqliteExpert, 41, "autoinc", "varchar"},
      {dbtSqlite4Fpc, 14, "autoinc", "word"},
  };
  for (const Case& c : cases) {
    TLumbraFieldTypesDefaultTranslationRules rules(nullptr);
    // A leftover rule first, to show that loading a preset replaces the list: the counts below do
    // not include it.
    rules.Add(std::make_unique<TLumbraFieldTypeTranslationRule>("stale", mmExact, ftString));
    rules.LoadPresetFieldTypes(c.Type);
    ASSERT_EQ(rules.Count(), c.Count) << int(c.Type);
    EXPECT_EQ(rules.Items(0)->DatatypeName(), c.First);
    EXPECT_EQ(rules.Items(c.Count - 1)->DatatypeName(), c.Last);
    // Every preset rule uses mmAll, so within a table the order of the rules decides among names
    // that match.
    for (int i = 0; i < rules.Count(); ++i) EXPECT_EQ(rules.Items(i)->MappingMode(), mmAll);
  }
}

TEST(FieldTypeRules, WorkedResultsOfThePresets) {
  // ftVariant stands for "no rule matched: DefaultFieldType".
  struct Case {
    TLumbraDatabaseType Type;
    const char* Declared;
    TFieldType Expected;
  } cases[] = {
      {dbtLumbra, "INTEGER", ftInteger},
      {dbtLumbra, "SMALLINT", ftSmallint},
      {dbtLumbra, "FLOAT", ftFloat},
      {dbtLumbra, "BOOLEAN", ftBoolean},
      {dbtLumbra, "DATETIME", ftDateTime},
      {dbtLumbra, "TIMESTAMP", ftTime},
      {dbtLumbra, "datetext", ftDate},
      {dbtLumbra, "BLOB", ftBlob},
      {dbtLumbra, "MEMO", ftMemo},
      {dbtLumbra, "shortinteger", ftInteger},
      {dbtLumbra, "biginteger", ftInteger},
      {dbtLumbra, "autoinc", ftLargeint},
      {dbtLumbra, "BIGINT", ftVariant},
      {dbtLumbra, "TINYINT", ftVariant},
      {dbtLumbra, "varchar(20)", ftVariant},
      {dbtLumbra, "CHAR(10)", ftVariant},
      {dbtLumbra, "TEXT", ftVariant},
      {dbtLumbra, "CLOB", ftVariant},
      {dbtLumbra, "NUMERIC(10,2)", ftVariant},
      {dbtLumbra, "DECIMAL", ftVariant},
      {dbtLumbra, "REAL", ftVariant},
      {dbtLumbra, "DOUBLE", ftVariant},
      {dbtLumbra, "MONEY", ftVariant},
      {dbtLumbra, "", ftVariant},
      {dbtSqliteExpert, "INTEGER", ftInteger},
      {dbtSqliteExpert, "SMALLINT", ftInteger},
      {dbtSqliteExpert, "TINYINT", ftInteger},
      {dbtSqliteExpert, "largeint", ftInteger},
      {dbtSqliteExpert, "BIGINT", ftLargeint},
      {dbtSqliteExpert, "biginteger", ftLargeint},
      {dbtSqliteExpert, "int64", ftLargeint},
      {dbtSqliteExpert, "varchar(20)", ftString},
      {dbtSqliteExpert, "CHAR(10)", ftString},
      {dbtSqliteExpert, "nvarchar(50)", ftString},
      {dbtSqliteExpert, "TEXT", ftString},
      {dbtSqliteExpert, "CLOB", ftMemo},
      {dbtSqliteExpert, "NUMERIC(10,2)", ftFloat},
      {dbtSqliteExpert, "DECIMAL", ftFloat},
      {dbtSqliteExpert, "REAL", ftFloat},
      {dbtSqliteExpert, "TIMESTAMP", ftDateTime},
      {dbtSqliteExpert, "MONEY", ftCurrency},
      {dbtSqliteExpert, "DOUBLE", ftVariant},
      {dbtKexi, "shortinteger", ftInteger},
      {dbtKexi, "biginteger", ftInteger},
      {dbtKexi, "byte", ftSmallint},
      {dbtKexi, "text", ftString},
      {dbtSqliteAdmin, "text", ftMemo},
      {dbtSqliteAdmin, "nvarchar(10)", ftString},
      {dbtSqlite4Fpc, "word", ftWord},
      {dbtSqlite4Fpc, "numeric", ftFloat},
  };
  // Fresh options for each case keep one database type's presets out of another's results.
  for (const Case& c : cases) {
    Typing t(c.Type);
    EXPECT_EQ(t.TypeOf(c.Declared), c.Expected) << int(c.Type) << " " << c.Declared;
  }
  // Without a default the unmatched type stays ftUnknown.
  EXPECT_EQ(Typing(dbtLumbra, ftUnknown).TypeOf("TEXT"), ftUnknown);
}

TEST(FieldTypeRules, MappingModes) {
  struct Case {
    const char* Name;
    TLumbraDataTypeMappingMode Mode;
    const char* Declared;
    bool Matches;
  } cases[] = {
      {"Integer", mmExact, "INTEGER", false},
      {"Integer", mmExact, "Integer", true},
      {"Integer", mmExactNoCase, "INTEGER", true},
      {"Integer", mmExactNoCase, "INTEGER(4)", false},
      {"int", mmPartial, "INTEGER", false},
      {"int", mmPartial, "bigint", true},
      {"int", mmPartialNoCase, "BIGINT", true},
      {"int", mmPartialNoCase, "TEXT", false},
      {"", mmPartial, "TEXT", false},
      {"", mmPartialNoCase, "TEXT", false},
      {"", mmAll, "TEXT", false},
      {"", mmExact, "", true},
      {"text", mmAll, "TEXT", true},
      {"char", mmAll, "VARCHAR(20)", true},
      // Whole-text comparisons are locale-aware; containment folds ASCII only.
      {"straße", mmExactNoCase, "STRASSE", true},
      {"é", mmPartialNoCase, "TYPÉ", false},
      {"É", mmPartialNoCase, "TYPÉ", true},
  };
  for (const Case& c : cases) {
    // The field type ftLargeint plays no part here; only whether the name matches is checked. An
    // empty name matches nothing under the containment modes, yet matches empty text under
    // mmExact.
    const TLumbraFieldTypeTranslationRule rule(c.Name, c.Mode, ftLargeint);
    // Matches takes the declared text and an upper-cased copy; only a to z are raised here, so É
    // stays É and é is not found in TYPÉ.
    std::string upper = c.Declared;
    for (char& ch : upper)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    EXPECT_EQ(rule.Matches(c.Declared, upper), c.Matches) << c.Name << " " << int(c.Mode) << " " << c.Declared;
  }
}

TEST(FieldTypeRules, FirstRuleThatLeavesATypeWins) {
  Typing t(dbtLumbra);
  auto& rules = t.Options.TranslationRules();
  rules.ClearAndFreeItems();
  // This rule matches shortinteger but leaves ftUnknown, so the search goes on; integer is
  // contained in shortinteger and comes before the exact name, so ftInteger wins.
  rules.Add(std::make_unique<TLumbraFieldTypeTranslationRule>("short", mmAll, ftUnknown));  // matches, no type
  rules.Add(std::make_unique<TLumbraFieldTypeTranslationRule>("integer", mmAll, ftInteger));
  rules.Add(std::make_unique<TLumbraFieldTypeTranslationRule>("shortinteger", mmAll, ftSmallint));
  EXPECT_EQ(t.TypeOf("shortinteger"), ftInteger);
  // Placed first with the exact mode, Integer/ftLargeint needs the same letter case.
  rules.Insert(0, std::make_unique<TLumbraFieldTypeTranslationRule>("Integer", mmExact, ftLargeint));
  // mmExact compares with letter case, so Integer misses INTEGER and the integer rule further down
  // decides.
  EXPECT_EQ(t.TypeOf("INTEGER"), ftInteger);
  rules.Items(0)->SetMappingMode(mmExactNoCase);
  // Ignoring case, the inserted rule now matches first and gives ftLargeint.
  EXPECT_EQ(t.TypeOf("INTEGER"), ftLargeint);
}

TEST(FieldTypeRules, UnicodeEncodingTurnsTextTypes) {
  Typing t(dbtLumbra, ftUnknown);
  t.Options.SetFUnicodeEncoding(ueUTF16);
  // With UTF-16 the text types string and memo become their wide forms; a non-text type such as
  // integer is left as the rules set it.
  EXPECT_EQ(t.TypeOf("string"), ftWideString);
  EXPECT_EQ(t.TypeOf("memo"), ftWideMemo);
  EXPECT_EQ(t.TypeOf("integer"), ftInteger);
  t.Options.SetFUnicodeEncoding(ueUTF8);
  // UTF-8 turns the other way: a wide type becomes the narrow ftString.
  EXPECT_EQ(t.TypeOf("widestring"), ftString);
  t.Options.SetFUnicodeEncoding(ueAuto);  // the system encoding, UTF-16
  EXPECT_EQ(t.Options.UnicodeEncoding(), ueUTF16);
  EXPECT_EQ(t.TypeOf("string"), ftWideString);
}

TEST(FieldTypeRules, AssignAndIsCustomized) {
  Typing t(dbtLumbra);
  auto& active = t.Options.TranslationRules();
  // 22 rules: the dbtLumbra preset table that Typing copied in.
  ASSERT_EQ(active.Count(), 22);
  active.Add(std::make_unique<TLumbraFieldTypeTranslationRule>("x", mmExact, ftString));
  active.LoadDefaultTranslationRules();  // back to the presets only
  EXPECT_EQ(active.Count(), 22);
  EXPECT_EQ(active.Items(21)->DatatypeName(), "fixedchar");

  // A rule named INTEGER with mmAll and ftInteger counts as not customized against the presets; a
  // different mode, field type or name each makes it customized.
  EXPECT_FALSE(active.IsCustomized(TLumbraFieldTypeTranslationRule("INTEGER", mmAll, ftInteger)));
  EXPECT_TRUE(active.IsCustomized(TLumbraFieldTypeTranslationRule("integer", mmExact, ftInteger)));
  EXPECT_TRUE(active.IsCustomized(TLumbraFieldTypeTranslationRule("integer", mmAll, ftLargeint)));
  EXPECT_TRUE(active.IsCustomized(TLumbraFieldTypeTranslationRule("int", mmAll, ftInteger)));
}

TEST(FieldTypeRules, StoredTypeNames) {
  for (int i = 0; i < FieldTypeCount; ++i) {
    const auto t = static_cast<TFieldType>(i);
    // Types up to ftDataSet survive the round trip through their stored name; every later type is
    // written as Unknown and so reads back as ftUnknown.
    EXPECT_EQ(TextToFieldType(FieldTypeToText(t)), t <= ftDataSet ? t : ftUnknown) << i;
  }
  EXPECT_EQ(FieldTypeToText(ftSmallint), "Smallint");
  EXPECT_EQ(FieldTypeToText(ftWideMemo), "Unknown");
  EXPECT_EQ(FieldTypeToText(ftTimeStamp), "Unknown");
  struct Case {
    const char* Text;
    TFieldType Type;
  } cases[] = {
      {"smallint", ftSmallint},      {"SMALLINT", ftSmallint}, {"WideMemo", ftWideMemo},
      {"SQLTimeStamp", ftTimeStamp}, {"string", ftString},     {"dbaseole", ftDBaseOle},
      {"Single", ftSingle},          {"nonsense", ftUnknown},  {"", ftUnknown},
  };
  // Reading ignores letter case and accepts names such as WideMemo and SQLTimeStamp that writing
  // turns into Unknown; text it does not know, empty text included, gives ftUnknown.
  for (const Case& c : cases) EXPECT_EQ(TextToFieldType(c.Text), c.Type) << c.Text;
}

// ---- typing through a database: detection modes and custom definitions ----

class FieldTyping : public SchemaTest {
 protected:
  void SetUp() override {
    SchemaTest::SetUp();
    // Column c's declared type code5 matches no preset rule, so it shows what the translator and
    // the default type make of it.
    Exec("CREATE TABLE t (a INTEGER, b TEXT, c code5, d memo);");
  }
  // The types of t's fields after a refresh, in column order.
  std::vector<TFieldType> Types() {
    // Refresh re-reads every table, so each call reflects the options as they stand.
    db.TableDefs.Refresh();
    std::vector<TFieldType> out;
    const TLumbraTableDef* t = db.TableDefs.TableByName("t");
    for (int i = 0; i < t->FieldDefs().Count(); ++i) out.push_back(t->FieldDefs().Items(i)->DataType());
    return out;
  }
  TLumbraDatabaseDataTypeOptions& Options() { return db.DatatypeOptions(); }
};

TEST_F(FieldTyping, DetectionModes) {
  // ftFloat as the default makes an unmatched field visible, and UTF-8 keeps the text types
  // narrow.
  Options().SetDefaultFieldType(ftFloat);
  Options().SetFUnicodeEncoding(ueUTF8);

  Options().SetDetectionMode(dmTypeName);
  EXPECT_EQ(Types(), (std::vector<TFieldType>{ftInteger, ftFloat, ftFloat, ftMemo}));

  // The translator's code decides first; the rules only when it gives nothing.
  Options().SetDetectionMode(dmDbSpecific);
  // Here code5 becomes ftBoolean through the translator, while a, b and d are typed as under
  // dmTypeName.
  EXPECT_EQ(Types(), (std::vector<TFieldType>{ftInteger, ftFloat, ftBoolean, ftMemo}));
  Exec("CREATE TABLE k (x code2, y INTEGER);");
  db.TableDefs.Refresh();
  EXPECT_EQ(db.TableDefs.FindFieldDef("k", "x")->DataType(), ftSmallint);
  EXPECT_EQ(db.TableDefs.FindFieldDef("k", "y")->DataType(), ftInteger);

  // Without a handler every field keeps ftUnknown.
  Options().SetDetectionMode(dmCustom);
  EXPECT_EQ(Types(), (std::vector<TFieldType>(4, ftUnknown)));

  // With one: rules, then the translator, then the handler, which sees the
  // field's table and may change anything.
  std::vector<std::string> seen;
  db.OnDataTypeConversion = [&](TLumbraDatabase& D, TLumbraTableDef& T, TLumbraTableFieldDef& F) {
    EXPECT_EQ(&D, static_cast<TLumbraDatabase*>(&db));
    seen.push_back(T.TableName() + "." + F.FieldName() + "=" + std::to_string(F.DataType()));
    if (F.FieldName() == "b") F.SetDataType(ftBoolean);
  };
  EXPECT_EQ(Types(), (std::vector<TFieldType>{ftInteger, ftBoolean, ftFloat, ftMemo}));
  // The handler runs once for each field of each table, k before t, and sees the type set before
  // it; the final types show that 3 is ftInteger, 6 ftFloat and 16 ftMemo.
  EXPECT_EQ(seen, (std::vector<std::string>{"k.x=6", "k.y=3", "t.a=3", "t.b=6", "t.c=6", "t.d=16"}));
  // Cleared because the handler holds a reference to seen, a local of this test, and later
  // refreshes must not call it.
  db.OnDataTypeConversion = nullptr;

  // Forced text: the wide type of the UTF-16 system encoding, then the
  // Unicode encoding of the options.
  Options().SetDetectionMode(dmForceStr);
  EXPECT_EQ(Types(), (std::vector<TFieldType>(4, ftString)));
  Options().SetFUnicodeEncoding(ueUTF16);
  EXPECT_EQ(Types(), (std::vector<TFieldType>(4, ftWideString)));
}

TEST_F(FieldTyping, CustomFieldDefinitions) {
  // Raw text, so no Unicode handling changes the types the definitions set.
  Options().SetFUnicodeEncoding(ueRawText);
  // A table with one field, used further down once its fields are removed.
  Exec("CREATE TABLE empty_t (x);");
  auto& defs = Options().CustomFieldDefs();
  defs.Add(std::make_unique<TLumbraCustomFieldDef>("T", "B", ftCurrency, 0, 4));           // size 0 -> 50
  defs.Add(std::make_unique<TLumbraCustomFieldDef>("t", "a", ftLargeint, 65536 + 7, -1));  // 16 bits
  defs.Add(std::make_unique<TLumbraCustomFieldDef>("t", "nope", ftBlob, 1, 1));            // no such field
  defs.Add(std::make_unique<TLumbraCustomFieldDef>("nope", "a", ftBlob, 1, 1));            // no such table
  // Refresh applies the definitions after typing: T and B find t.b, ignoring letter case, size 0
  // becomes 50, size 65543 keeps its low 16 bits, 7, and entries naming a missing table or field
  // are passed over.
  db.TableDefs.Refresh();

  const TLumbraTableFieldDef* b = db.TableDefs.FindFieldDef("t", "b");
  EXPECT_EQ(b->DataType(), ftCurrency);
  EXPECT_EQ(b->Size(), 50);
  EXPECT_EQ(b->Precision(), 4);
  const TLumbraTableFieldDef* a = db.TableDefs.FindFieldDef("t", "a");
  EXPECT_EQ(a->DataType(), ftLargeint);
  EXPECT_EQ(a->Size(), 7);
  EXPECT_EQ(a->Precision(), -1);

  // A rowid name on a table without fields is skipped like any missing field.
  db.TableDefs.TableByName("empty_t")->FieldDefs().ClearAndFreeItems();
  defs.Add(std::make_unique<TLumbraCustomFieldDef>("empty_t", "oid", ftBlob, 1, 1));
  EXPECT_NO_THROW(Options().ApplyCustomFieldDefs());

  // Only until the next read: a re-read without the definitions forgets them.
  db.TableDefs.CreateTable("CREATE TABLE other (z);");
  EXPECT_EQ(db.TableDefs.FindFieldDef("t", "b")->DataType(), ftUnknown);
}

TEST_F(FieldTyping, CustomDefinitionReachesTheAttachedCopyByItsFullName) {
  TLumbraTableDefs attachedDefs(nullptr);
  TLumbraDatabaseAttached alias(nullptr);
  alias.SetAliasName("a");
  db.TableDefs.Refresh();
  attachedDefs.AddTableDefs(db.TableDefs, nullptr);
  // attachedDefs holds copies of main's tables; adding them back under alias a names them a.t, so
  // db holds both t and a.t.
  db.TableDefs.AddTableDefs(attachedDefs, &alias);  // main t first, then a.t

  auto& defs = Options().CustomFieldDefs();
  defs.Add(std::make_unique<TLumbraCustomFieldDef>("a.t", "a", ftBlob, 9, 0));
  // The entry is matched by the full name a.t, so main's t keeps its ftInteger.
  Options().ApplyCustomFieldDefs();
  EXPECT_EQ(db.TableDefs.FindFieldDef("a.t", "a")->DataType(), ftBlob);
  EXPECT_EQ(db.TableDefs.FindFieldDef("t", "a")->DataType(), ftInteger);

  defs.Items(0)->SetTableName("t");
  defs.Items(0)->SetFieldType(ftGuid);
  Options().ApplyCustomFieldDefs();
  EXPECT_EQ(db.TableDefs.FindFieldDef("t", "a")->DataType(), ftGuid);
  // Applying again changes only the fields an entry names, so a.t keeps the ftBlob set before.
  EXPECT_EQ(db.TableDefs.FindFieldDef("a.t", "a")->DataType(), ftBlob);
}

// ---- the two stored lists ----

class OptionsHolder : public platform::Component {
 public:
  TLumbraDatabaseDataTypeOptions Options{nullptr};
  // Hands the holder's filer to the options, so the platform's property writer and reader reach
  // the two lists.
  void DefineProperties(platform::TFiler& Filer) override { Options.DefineProperties(Filer); }
};

TEST(DataTypeOptionsStoredLists, RoundTrip) {
  OptionsHolder source;
  auto& rules = source.Options.TranslationRules();
  rules.Add(std::make_unique<TLumbraFieldTypeTranslationRule>("varchar", mmExact, ftString));
  rules.Add(std::make_unique<TLumbraFieldTypeTranslationRule>("it's \"odd\"", mmAll, ftLargeint));
  rules.Add(std::make_unique<TLumbraFieldTypeTranslationRule>("nmemo", mmPartialNoCase, ftWideMemo));
  source.Options.CustomFieldDefs().Add(std::make_unique<TLumbraCustomFieldDef>("a.t", "f g", ftCurrency, 12, -3));
  source.Options.CustomFieldDefs().Add(
      std::make_unique<TLumbraCustomFieldDef>("t", "w", ftWideMemo, INT32_MAX, INT32_MIN));
  // Each rule is written as its quoted name, its mode number (0 for mmExact) and its quoted type
  // name; each definition as table, field, type, size and precision.
  const std::string text = platform::WriteComponentProperties(source);
  EXPECT_EQ(text.find("pTranslationsRules = ('varchar' 0 'String' "), 0u) << text;
  EXPECT_NE(text.find("pCustomFieldDefs = ('a.t' 'f g' 'Currency' 12 -3 "), std::string::npos) << text;

  OptionsHolder target;
  target.Options.TranslationRules().Add(std::make_unique<TLumbraFieldTypeTranslationRule>("stale", mmAll, ftBlob));
  target.Options.CustomFieldDefs().Add(std::make_unique<TLumbraCustomFieldDef>("x", "y", ftBlob, 1, 1));
  // Reading replaces each list, so the leftover entries added just above are gone.
  platform::ReadComponentProperties(target, text);

  const auto& r = target.Options.TranslationRules();
  ASSERT_EQ(r.Count(), 3);
  EXPECT_EQ(r.Items(1)->DatatypeName(), "it's \"odd\"");
  EXPECT_EQ(r.Items(1)->MappingMode(), mmAll);
  EXPECT_EQ(r.Items(1)->FieldType(), ftLargeint);
  EXPECT_EQ(r.Items(2)->MappingMode(), mmPartialNoCase);
  EXPECT_EQ(r.Items(2)->FieldType(), ftUnknown);  // stored as "Unknown"
  const auto& d = target.Options.CustomFieldDefs();
  ASSERT_EQ(d.Count(), 2);
  EXPECT_EQ(d.Items(0)->TableName(), "a.t");
  EXPECT_EQ(d.Items(0)->FieldName(), "f g");
  EXPECT_EQ(d.Items(0)->FieldType(), ftCurrency);
  EXPECT_EQ(d.Items(0)->FieldSize(), 12);
  EXPECT_EQ(d.Items(0)->FieldPrecision(), -3);
  // ftWideMemo is written as Unknown as well, while size and precision keep the full 32-bit range,
  // INT32_MAX and INT32_MIN.
  EXPECT_EQ(d.Items(1)->FieldType(), ftUnknown);
  EXPECT_EQ(d.Items(1)->FieldSize(), INT32_MAX);
  EXPECT_EQ(d.Items(1)->FieldPrecision(), INT32_MIN);

  // Empty lists are written too, and read back empty.
  OptionsHolder empty;
  // Both properties are written even when empty, so reading them clears a target's lists.
  EXPECT_EQ(platform::WriteComponentProperties(empty), "pTranslationsRules = ()\npCustomFieldDefs = ()\n");
  platform::ReadComponentProperties(target, platform::WriteComponentProperties(empty));
  EXPECT_EQ(target.Options.TranslationRules().Count(), 0);
  EXPECT_EQ(target.Options.CustomFieldDefs().Count(), 0);
}

TEST(DataTypeOptionsStoredLists, UnreadableEntriesRaise) {
  const char* texts[] = {
      "pTranslationsRules = ('a' 5 'String')\n",  // no such mapping mode
      "pTranslationsRules = ('a' -1 'String')\n",
      "pTranslationsRules = ('a' 'x' 'String')\n",             // not an integer
      "pCustomFieldDefs = ('t' 'f' 'String' 4294967296 0)\n",  // size beyond 32 bits
      "pCustomFieldDefs = ('t' 'f' 'String' 1)\n",             // an entry cut short
  };
  for (const char* text : texts) {
    // A fresh holder for each text, so one failed read cannot change what the next one sees.
    OptionsHolder target;
    EXPECT_THROW(platform::ReadComponentProperties(target, text), platform::EReadError) << text;
  }
}

}  // namespace
}  // namespace lumbra::test
