// The data-type options as the database drives them: the defaults of each
// database type, and the guarded options, which the application may change
// only while the database is disconnected, while the database's own refresh
// resets them at any time.
#include "DatabaseFixture.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"

using namespace lumbra;
using lumbra::test::DatabaseTest;
using lumbra::test::Lines;
using lumbra::test::RaisedBy;

TEST(DataTypeDefaults, FollowTheDatabaseType) {
  const struct {
    const char* file;
    const char* booleanFormat;
    const char* dateTimeFormat;
    TLumbraDateTimeStorage dateTimeStorage;
    TLumbraBooleanStorage dateAndTimeStorage;
    TLumbraDataTypeDetectionMode detection;
    TFieldType defaultFieldType;
    TLumbraQuoteStyle quoteStyle;
  } cases[] = {
      {"a.lb3", "1-0", "YYYY-MM-DD hh:mm:ss.zzz", dtsDateTime, asInteger, dmTypeName, ftUnknown, qsDoubleQuote},
      {"a.kexi", "1-0", "YYYY-MM-DDThh:mm:ss", dtsText, asText, dmDbSpecific, ftUnknown, qsDoubleQuote},
      {"a.s3db", "1-0", "YYYY-MM-DD hh:mm:ss", dtsText, asText, dmTypeName, ftUnknown, qsBracket},
      {"a.s3fpc", "True,Yes,On,1,-False,No,Off,0", "YYYY-MM-DD hh:mm:ss", dtsText, asInteger, dmTypeName, ftString,
       qsDoubleQuote},
      {"a.db3", "1-0", "YYYY-MM-DD hh:mm:ss", dtsText, asText, dmTypeName, ftUnknown, qsBracket},
      {"a.sqlite", "True,Yes,On,1,-False,No,Off,0", "YYYY-MM-DD hh:mm:ss", dtsText, asInteger, dmTypeName, ftUnknown,
       qsDoubleQuote},
  };
  TLumbraDatabase db;
  TLumbraDatabaseDataTypeOptions& o = db.DatatypeOptions();
  for (const auto& c : cases) {
    db.SetFDatabase(c.file);
    // Settings of another kind first: every one of them is reset.
    db.Options().SetQuoteStyle(qsGraveQuote);
    o.SetFDateFormat("DD.MM.YY");
    o.SetFTimeFormat("hh.mm");
    o.SetDecimalSeparator(u',');
    o.SetBooleanStorage(asText);
    o.SetDetectionMode(dmForceStr);

    o.SetDefaultPropertiesValues();
    EXPECT_EQ(o.BooleanFormat(), c.booleanFormat) << c.file;
    EXPECT_EQ(o.DateTimeFormat(), c.dateTimeFormat) << c.file;
    EXPECT_EQ(o.DateTimeStorage(), c.dateTimeStorage) << c.file;
    EXPECT_EQ(o.DateStorage(), c.dateAndTimeStorage) << c.file;
    EXPECT_EQ(o.TimeStorage(), c.dateAndTimeStorage) << c.file;
    EXPECT_EQ(o.DetectionMode(), c.detection) << c.file;
    EXPECT_EQ(o.DefaultFieldType(), c.defaultFieldType) << c.file;
    EXPECT_EQ(db.Options().QuoteStyle(), c.quoteStyle) << c.file;
    EXPECT_EQ(db.Options().QuoteOpen(), c.quoteStyle == qsBracket ? u'[' : u'"') << c.file;
    EXPECT_EQ(o.DateFormat(), "YYYY-MM-DD");
    EXPECT_EQ(o.DatePattern(0).Length, 4);
    EXPECT_EQ(o.TimeFormat(), "hh:mm:ss");
    EXPECT_EQ(o.DecimalSeparator(), u'.');
    EXPECT_EQ(o.BooleanStorage(), asInteger);
  }
  // The Boolean lists follow the format.
  db.SetFDatabase("a.s3db");
  o.SetDefaultPropertiesValues();
  EXPECT_EQ(o.BooleanTrueValues().Items(), Lines{"1"});
  EXPECT_EQ(o.BooleanFalseValues().Items(), Lines{"0"});
}

TEST(DataTypeDefaults, ConstructionByTheDatabase) {
  TLumbraDatabase db;
  const TLumbraDatabaseDataTypeOptions& o = db.DatatypeOptions();
  EXPECT_EQ(o.Database(), &db);
  EXPECT_EQ(db.SystemEncoding(), sysUTF16);
  EXPECT_EQ(o.UnicodeEncoding(), ueUTF16);  // "automatic" follows the system encoding
  EXPECT_EQ(o.DateTimeFormat(), "YYYY-MM-DD hh:mm:ss.zzz");
  EXPECT_TRUE(o.LoadOptions().Contains(loDefaultProperties));
}

TEST_F(DatabaseTest, GuardedDataTypeOptionsChangeOnlyWhileDisconnected) {
  TLumbraDatabaseDataTypeOptions& o = db.DatatypeOptions();
  const struct {
    const char* method;
    const char* property;
    std::function<void()> set;
    std::function<std::string()> read;
  } guarded[] = {
      {"SetFBooleanFormat", "BooleanFormat", [&] { o.SetFBooleanFormat("Y-N"); }, [&] { return o.BooleanFormat(); }},
      {"SetFDateFormat", "DateFormat", [&] { o.SetFDateFormat("DD.MM.YYYY"); }, [&] { return o.DateFormat(); }},
      {"SetFTimeFormat", "TimeFormat", [&] { o.SetFTimeFormat("hh.mm"); }, [&] { return o.TimeFormat(); }},
      {"SetFDateTimeFormat", "DateTimeFormat", [&] { o.SetFDateTimeFormat("DD.MM.YYYY"); },
       [&] { return o.DateTimeFormat(); }},
      {"SetFUnicodeEncoding", "UnicodeEncoding", [&] { o.SetFUnicodeEncoding(ueUTF8); },
       [&] { return std::to_string(o.UnicodeEncoding()); }},
  };
  // Disconnected: allowed.
  for (const auto& g : guarded) g.set();
  EXPECT_EQ(o.DateFormat(), "DD.MM.YYYY");

  // The open's own refresh resets them while connected.
  Connect();
  EXPECT_EQ(o.DateFormat(), "YYYY-MM-DD");
  EXPECT_EQ(o.BooleanFormat(), "1-0");

  // The application's changes are refused while connected; nothing changes.
  const auto expectRefused = [&] {
    for (const auto& g : guarded) {
      const std::string before = g.read();
      EXPECT_EQ(RaisedBy(g.set), std::string("TLumbraDatabaseDataTypeOptions.") + g.method + " : Cannot set the " +
                                     g.property + " property while Database is connected.");
      EXPECT_EQ(g.read(), before) << g.method;
    }
  };
  expectRefused();

  // A later refresh may reset them; the refusal holds again after it.
  db.DatatypeOptions().SetDateStorage(asText);  // not guarded
  EXPECT_NO_THROW(db.RefreshDefinitions());
  EXPECT_EQ(o.DateStorage(), asInteger);
  EXPECT_TRUE(db.State().Empty());
  expectRefused();

  // Without loDefaultProperties the refresh keeps them.
  o.SetLoadOptions({loCustomProperties});
  o.SetDateStorage(asText);
  db.RefreshDefinitions();
  EXPECT_EQ(o.DateStorage(), asText);

  // Closed: allowed again.
  db.Close();
  for (const auto& g : guarded) EXPECT_NO_THROW(g.set()) << g.method;
  EXPECT_EQ(o.DateFormat(), "DD.MM.YYYY");
}
