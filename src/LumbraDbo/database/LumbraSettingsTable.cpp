// LumbraSettingsTable.cpp — the data-type options kept inside the database
// file, in the table "Lumbra__DbSettings": LoadFromDatabase (run by every
// table refresh) and SaveToDatabase (run by every close). The table has one
// row of four text cells; each cell holds lines alternating a name and a
// value, separated by CR LF with a line break after the last one, read back
// by position. Other programs read this table: its name, columns, cell layout
// and version text stay exactly as they are.
#include "LumbraDbo/database/LumbraSettingsTable.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraErrorLang.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/StringList.h"
#include "platform/Utf.h"

namespace lumbra {

namespace {

constexpr const char* kStorageVersion = "0.40";

// The field type the settings cells are written with.
constexpr TFieldType kStoredTextFieldType = ftString;

constexpr int kSqliteReadOnly = 8;  // SQLITE_READONLY
constexpr int kSqliteFull = 13;     // SQLITE_FULL
constexpr const char* kSqliteReadOnlyText = "attempt to write a readonly database";

constexpr const char* kCreateSettingsTable =
    "CREATE TABLE IF NOT EXISTS \"Lumbra__DbSettings\" (\"StorageVersion\" CBLOB, \"MainProperties\" CBLOB, "
    "\"TranslationRules\" CBLOB, \"CustomFieldDefs\" CBLOB);";

// What the settings cells hold that cannot be read back.
struct TSettingsDamaged {};

// The cell text of Lines: each line followed by CR LF.
class TCellText {
 public:
  void Add(const std::string& Name, const std::string& Value) {
    FText += Name;
    FText += "\r\n";
    FText += Value;
    FText += "\r\n";
  }
  void Add(const std::string& Name, int Value) { Add(Name, std::to_string(Value)); }
  const std::string& Text() const { return FText; }

 private:
  std::string FText;
};

// A decimal integer, the whole text (an optional minus sign, digits).
int StrictInt(const std::string& Text) {
  int value = 0;
  const char* first = Text.data();
  const char* last = Text.data() + Text.size();
  const auto res = std::from_chars(first, last, value);
  if (first == last || res.ec != std::errc() || res.ptr != last) throw TSettingsDamaged();
  return value;
}

// An ordinal of an enumeration with Count values.
int StrictOrdinal(const std::string& Text, int Count) {
  const int value = StrictInt(Text);
  if (value < 0 || value >= Count) throw TSettingsDamaged();
  return value;
}

// Line Index of List; a missing line is damage.
const std::string& Line(const platform::StringList& List, int Index) {
  if (Index < 0 || Index >= List.Count()) throw TSettingsDamaged();
  return List[Index];
}

// The database's data-type options in the cell layout.
std::string StorageVersionCell() {
  TCellText cell;
  cell.Add("StorageVersion", kStorageVersion);
  return cell.Text();
}

std::string MainPropertiesCell(const TLumbraDatabaseDataTypeOptions& O) {
  TCellText cell;
  cell.Add("BooleanExtension", O.BooleanFormat());
  cell.Add("BooleanStorage", O.BooleanStorage());
  cell.Add("DateFormat", O.DateFormat());
  cell.Add("DateStorage", O.DateStorage());
  cell.Add("DateTimeFormat", O.DateTimeFormat());
  cell.Add("DateTimeStorage", O.DateTimeStorage());
  cell.Add("DecimalSeparator", platform::Utf16ToUtf8(std::u16string(1, O.DecimalSeparator())));
  cell.Add("DefaultFieldType", FieldTypeToText(O.DefaultFieldType()));
  cell.Add("DetectionMode", O.DetectionMode());
  cell.Add("TimeFormat", O.TimeFormat());
  cell.Add("TimeStorage", O.TimeStorage());
  return cell.Text();
}

std::string TranslationRulesCell(const TLumbraFieldTypesTranslationRules& Rules) {
  TCellText cell;
  for (int i = 0; i < Rules.Count(); ++i) {
    const TLumbraFieldTypeTranslationRule* r = Rules.Items(i);
    cell.Add("DatatypeName", r->DatatypeName());
    cell.Add("MappingMode", r->MappingMode());
    cell.Add("FieldType", FieldTypeToText(r->FieldType()));
  }
  return cell.Text();
}

std::string CustomFieldDefsCell(const TLumbraCustomFieldDefs& Defs) {
  TCellText cell;
  for (int i = 0; i < Defs.Count(); ++i) {
    const TLumbraCustomFieldDef* d = Defs.Items(i);
    cell.Add("TableName", d->TableName());
    cell.Add("FieldName", d->FieldName());
    cell.Add("FieldType", FieldTypeToText(d->FieldType()));
    cell.Add("FieldSize", d->FieldSize());
    cell.Add("FieldPrecision", d->FieldPrecision());
  }
  return cell.Text();
}

}  // namespace

void TLumbraDatabaseDataTypeOptions::LoadFromDatabase(TLumbraDataTypeStorageLoadOptions _LoadOptions) {
  TLumbraDatabase* db = Database();
  if (!db || !db->Connected()) return;
  const TLumbraDataTypeStorageLoadOptions options = _LoadOptions.Empty() ? FLoadOptions : _LoadOptions;
  if (options.Empty()) return;
  TLumbraEngine& engine = db->GetEngine();
  if (engine.QueryRows("select * from sqlite_master where name = 'Lumbra__DbSettings'").empty()) return;

  // The guarded formats take the stored values also when a table refresh
  // runs outside the database's own work (the application's own refresh).
  struct Loading {
    bool& Flag;
    ~Loading() { Flag = false; }
  } loading{FLoadingFromDatabase};
  FLoadingFromDatabase = true;
  try {
    // The cells are texts; a NULL cell reads as an empty one.
    platform::StringList L[4];
    const TLumbraTextRows rows = engine.QueryRows("SELECT * FROM \"Lumbra__DbSettings\";");
    if (!rows.empty())
      for (std::size_t i = 0; i < 4 && i < rows[0].size(); ++i) L[i].SetText(rows[0][i]);

    if (L[0].Count() == 2) FStorageVersion = L[0][1];
    if (FStorageVersion != kStorageVersion) throw TSettingsDamaged();

    if (options.Contains(loCustomProperties)) {
      const platform::StringList& M = L[1];
      SetFBooleanFormat(Line(M, 1));
      FBooleanStorage = static_cast<TLumbraBooleanStorage>(StrictOrdinal(Line(M, 3), 2));
      SetFDateFormat(Line(M, 5));
      FDateStorage = static_cast<TLumbraBooleanStorage>(StrictOrdinal(Line(M, 7), 2));
      SetFDateTimeFormat(Line(M, 9));
      FDateTimeStorage = static_cast<TLumbraDateTimeStorage>(StrictOrdinal(Line(M, 11), 5));
      const std::u16string separator = platform::Utf8ToUtf16(Line(M, 13));
      if (separator.empty()) throw TSettingsDamaged();
      FDecimalSeparator = separator[0];
      FDefaultFieldType = TextToFieldType(Line(M, 15));
      FDetectionMode = static_cast<TLumbraDataTypeDetectionMode>(StrictOrdinal(Line(M, 17), 4));
      SetFTimeFormat(Line(M, 19));
      FTimeStorage = static_cast<TLumbraBooleanStorage>(StrictOrdinal(Line(M, 21), 2));
    }
    if (options.Contains(loTranslationRules)) {
      const platform::StringList& R = L[2];
      for (int k = 1; k < R.Count() - 1; k += 6) {
        auto rule = std::make_unique<TLumbraFieldTypeTranslationRule>(
            Line(R, k), static_cast<TLumbraDataTypeMappingMode>(StrictOrdinal(Line(R, k + 2), mmAll + 1)),
            TextToFieldType(Line(R, k + 4)));
        // A stored rule that a preset already gives is not added twice.
        if (FFieldTypesTranslationRules.IsCustomized(*rule)) FFieldTypesTranslationRules.Add(std::move(rule));
      }
    }
    if (options.Contains(loCustomFieldDefs)) {
      const platform::StringList& C = L[3];
      FCustomFieldDefs.ClearAndFreeItems();
      for (int k = 1; k < C.Count() - 1; k += 10) {
        const std::string& table = Line(C, k);
        const std::string& field = Line(C, k + 2);
        const TFieldType type = TextToFieldType(Line(C, k + 4));
        const int size = StrictInt(Line(C, k + 6));
        const int precision = StrictInt(Line(C, k + 8));
        FCustomFieldDefs.Add(std::make_unique<TLumbraCustomFieldDef>(table, field, type, size, precision));
      }
    }
  } catch (const TSettingsDamaged&) {
    AskToDropDamagedTable();
  } catch (const std::bad_alloc&) {
    throw;  // nothing is known about the table: no question about dropping it
  } catch (const std::exception&) {
    // A cell that does not read, or a table SQLite cannot read: the same
    // question.
    AskToDropDamagedTable();
  }
}

void TLumbraDatabaseDataTypeOptions::AskToDropDamagedTable() {
  TLumbraDatabase* db = Database();
  const int answer = db->DatabaseError().ShowErrorDlg(LumbraMsg(msgDataTypeOptionsLoadFromDatabase),
                                                      platform::mtWarning, {platform::mbYes, platform::mbNo});
  if (answer != platform::mrYes) return;
  try {
    db->GetEngine().ExecSQL("Drop table \"Lumbra__DbSettings\";");
  } catch (const std::exception&) {
    // Recorded by the engine; the work goes on with the table as it is.
  }
}

void TLumbraDatabaseDataTypeOptions::SaveToDatabase(TLumbraDataTypeStorageSaveOptions _SaveOptions) {
  const TLumbraDataTypeStorageSaveOptions options = _SaveOptions.Empty() ? FSaveOptions : _SaveOptions;
  TLumbraDatabase* db = Database();
  // A close run by this save's own reconnect (below) does not save again.
  if (options.Empty() || !db || FSavingToDatabase) return;
  FSavingToDatabase = true;

  const bool wasConnected = db->Connected();
  const bool wasReadOnly = db->ReadOnly();
  std::unique_ptr<TLumbraDataset> dataset;
  // The table and its row are written in one transaction of the save's own
  // when the application holds none: a save that fails leaves the file as it
  // was, not a table without its row (which the next open would take for a
  // damaged one).
  bool ownTransaction = false;
  // Whatever happened: the row posted when it is being edited, the save's
  // transaction ended, the dataset released, ReadOnly and Connected as they
  // were. The first error is the one passed on.
  const auto finish = [&](std::exception_ptr First) {
    try {
      if (dataset && (dataset->State() == platform::dsEdit || dataset->State() == platform::dsInsert)) dataset->Post();
    } catch (...) {
      if (!First) First = std::current_exception();
    }
    if (ownTransaction) {
      TLumbraTransaction& transaction = db->GetEngine().Transaction();
      try {
        if (First)
          transaction.Rollback();
        else
          transaction.Commit();
      } catch (...) {
        if (!First) First = std::current_exception();
        try {
          transaction.Rollback();
        } catch (...) {
          // Recorded by the engine; the first error is the one passed on.
        }
      }
    }
    dataset.reset();
    db->SetReadOnly(wasReadOnly);
    try {
      if (!wasConnected) db->SetConnected(false);
    } catch (...) {
      if (!First) First = std::current_exception();
    }
    FSavingToDatabase = false;
    if (First) std::rethrow_exception(First);
  };

  try {
    db->SetReadOnly(false);
    db->Open();
    // A file that cannot be opened leaves nothing to write into.
    if (db->Connected()) {
      TLumbraTransaction& transaction = db->GetEngine().Transaction();
      if (transaction.Level() == 0 && !transaction.Active()) {
        transaction.Start();
        ownTransaction = true;
      }
      // The main file's own table: an attached file's table of the same name
      // is not this database's, and the statement creates it in main.
      TLumbraTableDefs& tables = db->TableDefs();
      const auto mainTable = [&tables]() -> TLumbraTableDef* {
        TLumbraTableDef* found = tables.FindTable("Lumbra__DbSettings");
        return found && !found->Attached() ? found : nullptr;
      };
      TLumbraTableDef* table = mainTable();
      if (!table) {
        tables.CreateTable(kCreateSettingsTable);
        table = mainTable();
      }
      // The cells are written and read as texts whatever the rules make of
      // CBLOB: whole UTF-8 texts, bound as SQLite text (the same value a memo
      // field writes; an 8-bit string field takes it without a blob stream).
      if (table)
        for (int i = 0; i < table->FieldDefs().Count(); ++i)
          table->FieldDefs().Items(i)->SetDataType(kStoredTextFieldType);

      dataset = std::make_unique<TLumbraDataset>(nullptr);
      dataset->SetFDatabase(db);
      dataset->SetFDatasetName("Lumbra__DbSettings");
      dataset->SetReadOnly(false);
      dataset->Open();
      dataset->First();
      dataset->Edit();  // appends a row when the table is empty

      const platform::TFields& fields = dataset->Fields();
      fields[0]->SetAsString(StorageVersionCell());
      if (options.Contains(soCustomProperties)) fields[1]->SetAsString(MainPropertiesCell(*this));
      if (options.Contains(soTranslationRules))
        fields[2]->SetAsString(TranslationRulesCell(FFieldTypesTranslationRules));
      if (options.Contains(soCustomFieldDefs)) fields[3]->SetAsString(CustomFieldDefsCell(FCustomFieldDefs));
    }
  } catch (...) {
    finish(std::current_exception());
  }
  finish(nullptr);
}

void SaveSettingsAtClose(TLumbraDatabase& Database, std::string& NotSaved, int& NotSavedCode,
                         std::exception_ptr& Failure) {
  if (Database.DatatypeOptions().SaveOptions().Empty()) return;
  // Also a file that this process could write but whose mode says nobody
  // may: opening and closing a read-only file never changes it.
  if (!platform::FileWritable(Database.Database())) {
    NotSaved = kSqliteReadOnlyText;
    NotSavedCode = kSqliteReadOnly;
    return;
  }
  try {
    Database.DatatypeOptions().SaveToDatabase({});
  } catch (const platform::EDatabaseError& E) {
    // The file cannot take the write (read-only, or the disk is full): the
    // same as a file known to be read-only.
    const int code = E.SqliteCode & 0xFF;
    if (code == kSqliteReadOnly || code == kSqliteFull) {
      NotSaved = !E.SqliteMessage.empty() ? E.SqliteMessage : code == kSqliteReadOnly ? kSqliteReadOnlyText : E.what();
      NotSavedCode = E.SqliteCode;
    } else {
      Failure = std::current_exception();
    }
  } catch (...) {
    Failure = std::current_exception();
  }
}

}  // namespace lumbra
