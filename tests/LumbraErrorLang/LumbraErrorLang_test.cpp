// The message catalogue: complete, ordered, looked up by number, and the
// texts whose exact form is easy to break (quotes, double spaces, the line
// break, kept typos, placeholders) stay as they are.
#include "LumbraErrorLang.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/Format.h"

using namespace lumbra;

TEST(LumbraErrorLang, HoldsEveryNumberOnceWithAText) {
  const auto messages = LumbraMessages();
  // The allowed ranges hold 9, 32, 18 and 3 numbers plus 65234, 63 in total. With 63 entries and
  // no duplicates, every allowed number appears exactly once.
  EXPECT_EQ(messages.size(), 63u);
  std::set<int> numbers;
  for (const TLumbraMessage& m : messages) {
    SCOPED_TRACE(m.Number);
    EXPECT_TRUE((m.Number >= 65152 && m.Number <= 65160) || (m.Number >= 65168 && m.Number <= 65199) ||
                (m.Number >= 65208 && m.Number <= 65225) || (m.Number >= 65230 && m.Number <= 65232) ||
                m.Number == 65234);
    EXPECT_FALSE(m.Text.empty());
    // Looking a message up by number must give the same text as its catalogue entry.
    EXPECT_EQ(LumbraMsg(m.Number), m.Text);
    numbers.insert(m.Number);
  }
  // A smaller set than the list would mean two entries share a number.
  EXPECT_EQ(numbers.size(), messages.size());
}

TEST(LumbraErrorLang, UnknownNumbersHaveNoText) {
  // 0 and -1, plus the number on each side of every range, must give empty text.
  for (int n : {0, -1, 65151, 65161, 65167, 65200, 65207, 65226, 65233, 65235}) EXPECT_EQ(LumbraMsg(n), "") << n;
}

TEST(LumbraErrorLang, KeepsTextsExactly) {
  EXPECT_EQ(LumbraMsg(msgNoError), "No Error");
  // The line break is CR LF, two characters, not a lone LF.
  EXPECT_EQ(LumbraMsg(msgLineBreak), "\r\n");
  EXPECT_EQ(LumbraMsg(msgDatasetSetDatasetName),
            "TLumbraDataset.SetFDatasetName : This will clear all defined fields. Do ou want to continue ?");
  EXPECT_EQ(LumbraMsg(msgDataTypeOptionsLoadFromDatabase),
            "TLumbraDatabase.DataTypeOptions.LoadFromDatabase : Error while loading data from database. The "
            "\"Lumbra__DbSettings\" table is corrupted or was created using an old version of this component.  Do "
            "you want to remove the \"Lumbra__DbSettings\" from your database ? (A new table will be created on "
            "database closing).");
  EXPECT_EQ(LumbraMsg(msgDatasetInitFieldDefs),
            "TLumbraDataset.InitFieldDefs : Columns count from parsed SQL statement doesn't match SQLite engine "
            "columns count.");
  EXPECT_EQ(LumbraMsg(msgDatabaseOpen), "TLumbraDatabase.Open : Unable to open the database.");
}

TEST(LumbraErrorLang, PlaceholdersFillWithFormat) {
  // Format fills the placeholders in order from the argument list.
  EXPECT_EQ(platform::Format(LumbraMsg(msgFunctionNotFound), {"sqlite3_collation_needed"}),
            "The function sqlite3_collation_needed was not found in the current installed Sqlite library");
  EXPECT_EQ(platform::Format(LumbraMsg(msgLibraryNotFound), {"libnone.so"}), "file libnone.so not found in path");
  EXPECT_EQ(platform::Format(LumbraMsg(msgPropertyWhileConnected), {"TLumbraDatabase.SetFDatabase", "Database"}),
            "TLumbraDatabase.SetFDatabase : Cannot set the Database property while Database is connected.");
  // One message can fill another's placeholder: here the CR LF line break goes between the text
  // and the query.
  EXPECT_EQ(platform::Format(LumbraMsg(msgUnableToExecuteQuery), {LumbraMsg(msgLineBreak), "SELECT 1"}),
            "Unable to execute SQL query : \r\nSELECT 1");
}
