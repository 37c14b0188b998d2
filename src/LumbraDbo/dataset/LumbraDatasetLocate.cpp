// TLumbraDataset, search side: locate and lookup over the visible records
// (through the locate and lookup filter sets), the find-record navigation,
// lookup fields filled from another dataset through its key filter set, and
// calculated fields through OnCalcFields.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/query/LumbraLocate.h"
#include "LumbraErrorLang.h"
#include "platform/Exceptions.h"
#include "platform/Utf.h"
#include "platform/db/Fields.h"

namespace lumbra {

using namespace platform;

namespace {

bool IsTextKeyType(TFieldType Type) {
  return Type == ftString || Type == ftFixedChar || Type == ftWideString || Type == ftMemo;
}

// Whether a value of type From sits in a slot of type To as it is.
bool SameSlotForm(TFieldType From, TFieldType To) {
  const TLumbraSlotKind kind = SlotKindOf(From);
  if (kind != SlotKindOf(To)) return false;
  if (kind != skValue64) return kind != skWideText || (From == ftWideString && To == ftWideString);
  const auto isDouble = [](TFieldType T) { return T == ftFloat || T == ftCurrency || T == ftDateTime; };
  return isDouble(From) == isDouble(To);
}

// Holds a state and the wait cursor for a computation, and puts them back.
struct TComputing {
  TLumbraDatabase* Database;
  explicit TComputing(TLumbraDatabase* Db) : Database(Db) {
    if (Database) Database->SetWaitCursor();
  }
  ~TComputing() {
    if (Database) Database->RestoreCursor();
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Properties

void TLumbraDataset::SetFLookUpCache(bool Value) {
  if (RefusedWhileActive(msgDatasetSetLookUpCache)) return;
  FLookUpCache = Value;
}

void TLumbraDataset::SetFLookupDisplayedRecordsOnly(bool Value) {
  if (RefusedWhileActive(msgDatasetSetLookupDisplayedRecordsOnly)) return;
  FLookupFieldsDisplayedRecordsOnly = Value;
  if (!Value) SetSortMode(smDirect);
}

void TLumbraDataset::SetFCalcDisplayedRecordsOnly(bool Value) {
  if (RefusedWhileActive(msgDatasetSetCalcDisplayedRecordsOnly)) return;
  FCalcDisplayedRecordsOnly = Value;
  if (!Value) SetSortMode(smDirect);
}

// ---------------------------------------------------------------------------
// Locate

bool TLumbraDataset::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  CheckBrowseMode();
  FLocateFieldFilters->ParseFilterText(KeyFields, KeyValues, Options);
  return LocateScan();
}

bool TLumbraDataset::Locate(const std::string& LocateStmt, TLocateOptions Options) {
  CheckBrowseMode();
  TLumbraFieldFilters& set = *FLocateFieldFilters;
  // The tests follow the options given now, also for the text parsed last.
  if (!(set.Options() == Options)) set.ParseFilterText(std::string());
  set.SetOptions(Options);
  set.ParseFilterText(LocateStmt);
  return LocateScan();
}

bool TLumbraDataset::LocateScan() {
  FLocateFieldFilters->InitActiveFilters();
  FLocateFieldFilters->ScanRecords();
  return MoveToLocateResult(FLocateFieldFilters->First());
}

// The cursor goes straight to the result's position (the result of moving
// by the distance from the active record, without stepping through the
// records between).
bool TLumbraDataset::MoveToLocateResult(bool Moved) {
  if (!Moved) return false;
  const int pos = FLocateFieldFilters->CurrentRecordIndex();
  if (pos < 0 || pos >= FRecordset->RecordsCount()) return false;  // the rows changed since the scan
  if (pos == ActiveRecordIndex()) return true;
  DoBeforeScroll();
  FRecordset->SetCurrentRecordIndex(pos);
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

bool TLumbraDataset::MoveOverLocateResults(bool (TLumbraFieldFilters::*Move)()) {
  CheckBrowseMode();
  return MoveToLocateResult(((*FLocateFieldFilters).*Move)());
}

bool TLumbraDataset::LocateFirst() { return MoveOverLocateResults(&TLumbraFieldFilters::First); }

bool TLumbraDataset::LocateNext() { return MoveOverLocateResults(&TLumbraFieldFilters::Next); }

bool TLumbraDataset::LocatePrior() { return MoveOverLocateResults(&TLumbraFieldFilters::Prior); }

bool TLumbraDataset::LocateLast() { return MoveOverLocateResults(&TLumbraFieldFilters::Last); }

void TLumbraDataset::RefreshLocate() {
  if (!FLocateSmartRefresh || !FRecordset->Active()) return;
  TLumbraFieldFilters& set = *FLocateFieldFilters;
  set.InitActiveFilters();
  if (set.ActiveFilters().empty()) return;
  set.ScanRecords();
  // Inside a fetch the framework puts the cursor back on its record
  // afterwards: the move waits for the end of the refresh.
  if (FFetchingRows || State() != dsBrowse) {
    FLocatePendingMove = true;
    return;
  }
  LocateFirst();
}

void TLumbraDataset::SmartRefreshSearches() {
  RefreshLocate();
  if (FLookUpSmartRefresh && FRecordset->Active()) {
    FLookupKeyFieldFilters->InitActiveFilters();
    FLookupKeyFieldFilters->ScanRecords();
    if (Active()) DataEvent(deDataSetChange);
  }
}

// ---------------------------------------------------------------------------
// Lookup

Variant TLumbraDataset::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                               const std::string& ResultFields) {
  return LookupEx(KeyFields, KeyValues, ResultFields, 1);
}

Variant TLumbraDataset::LookupEx(const std::string& KeyFields, const Variant& KeyValues,
                                 const std::string& ResultFields, int LookUpResultMaxRecordCount) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, KeyFields);
  if (fields.empty()) return Variant();
  const std::vector<Variant> values = KeyValueList(fields, KeyValues, KeyFields);
  FLookupKeyFieldFilters->SetKeyConditions(fields, values, false, LookupConditionText(fields, values));
  return LookupScan(ResultFields, LookUpResultMaxRecordCount);
}

Variant TLumbraDataset::LookupEx(const std::string& LookupStmt, const std::string& ResultFields,
                                 int LookUpResultMaxRecordCount) {
  CheckBrowseMode();
  if (LookupStmt.empty()) {
    FLookUpResultFields.clear();
    FLookupKeyFieldFilters->ResetResults();
    return Variant();
  }
  FLookupKeyFieldFilters->ParseFilterText(LookupStmt);
  return LookupScan(ResultFields, LookUpResultMaxRecordCount);
}

Variant TLumbraDataset::LookupScan(const std::string& ResultFields, int MaxCount) {
  GetFieldList(FLookUpResultFields, ResultFields);
  TLumbraFieldFilters& set = *FLookupKeyFieldFilters;
  set.SetResultRecordsMaxCount(MaxCount == 0 ? INT_MAX : MaxCount);
  set.InitActiveFilters();
  set.ScanRecords();
  DataEvent(deDataSetChange);
  Variant result;
  LookupFirst(result);
  return result;
}

bool TLumbraDataset::LookupResultOf(bool Moved, Variant& LookupResult) {
  LookupResult = Variant();
  if (!Moved) return false;
  const int pos = FLookupKeyFieldFilters->CurrentRecordIndex();
  if (pos < 0 || pos >= FRecordset->RecordsCount()) return false;  // the rows changed since the scan
  const std::size_t n = FLookUpResultFields.size();
  if (n == 1) {
    const TField* f = FLookUpResultFields[0];
    LookupResult = FRecordset->GetFieldValue(pos, f->Tag(), f->DataType());
  } else if (n > 1) {
    std::vector<Variant> values;
    values.reserve(n);
    for (const TField* f : FLookUpResultFields)
      values.push_back(FRecordset->GetFieldValue(pos, f->Tag(), f->DataType()));
    LookupResult = Variant::VarArrayOf(std::move(values));
  }
  return true;
}

bool TLumbraDataset::LookupFirst(Variant& LookupResult) {
  return LookupResultOf(FLookupKeyFieldFilters->First(), LookupResult);
}

bool TLumbraDataset::LookupNext(Variant& LookupResult) {
  return LookupResultOf(FLookupKeyFieldFilters->Next(), LookupResult);
}

bool TLumbraDataset::LookupPrior(Variant& LookupResult) {
  return LookupResultOf(FLookupKeyFieldFilters->Prior(), LookupResult);
}

bool TLumbraDataset::LookUpLast(Variant& LookupResult) {
  return LookupResultOf(FLookupKeyFieldFilters->Last(), LookupResult);
}

// ---------------------------------------------------------------------------
// Find-record

bool TLumbraDataset::FindRecord(bool Restart, bool GoForward) {
  TDataSet::FindRecord(Restart, GoForward);  // the move; found is what the cache's move answered
  SetFound(FRecordset->MoveState == grOK && FRecordset->RecordsCount() > 0);
  return Found();
}

// ---------------------------------------------------------------------------
// Lookup fields

void TLumbraDataset::ComputeLookupFields(int A, int B) {
  if (FLookupFieldsList.empty() || A < 0 || B < A || B > FRecordset->RecordsCount() || !FRecordset->Active()) return;
  TComputing computing(FDatabase);
  for (TField* f : FLookupFieldsList) ComputeLookupField(f, A, B);
}

// The key filter set of the lookup dataset is prepared once for the field;
// only its key values change from record to record.
void TLumbraDataset::ComputeLookupField(TField* Field, int A, int B) {
  const auto SetNull = [&](int From, int To) {
    for (int c = From; c <= To; ++c)
      if (std::uint8_t* rec = FRecordset->Records(c))
        FRecordset->ReleaseSlot(FRecordset->FieldValuePtr(rec, Field->Tag()), Field->DataType());
  };
  std::vector<TField*> sourceKeys, lookupKeys;
  auto* source = dynamic_cast<TLumbraDataset*>(Field->LookupDataSet());
  if (!source) {
    // Another kind of dataset: through its own Lookup, when it is open.
    TDataSet* other = Field->LookupDataSet();
    GetFieldList(sourceKeys, Field->KeyFields());
    for (int c = A; c <= B; ++c) {
      Variant value;
      if (other && other->Active() && !sourceKeys.empty()) {
        std::vector<Variant> keys;
        bool keyed = true;
        for (const TField* k : sourceKeys) {
          keys.push_back(FRecordset->GetFieldValue(c, k->Tag(), k->DataType()));
          keyed = keyed && !keys.back().IsNull();
        }
        if (keyed)
          value = other->Lookup(Field->LookupKeyFields(), keys.size() == 1 ? keys[0] : Variant::VarArrayOf(keys),
                                Field->LookupResultField());
      }
      StoreLookupVariant(Field, c, value);
    }
    return;
  }
  if (!source->Active()) source->Open();
  GetFieldList(sourceKeys, Field->KeyFields());
  source->GetFieldList(lookupKeys, Field->LookupKeyFields());
  TField* result = source->FindField(Field->LookupResultField());
  // Key lists that do not pair up find nothing.
  if (lookupKeys.empty() || lookupKeys.size() != sourceKeys.size() || !result) return SetNull(A, B);
  std::string text;
  for (const TField* k : lookupKeys) text += "\"" + k->FieldName() + "\" = \"0\";";
  TLumbraFieldFilters& keys = source->LookupFieldsKeyFilters();
  keys.PrepareKeyConditions(lookupKeys, text);
  for (std::size_t k = 0; k < lookupKeys.size(); ++k) {
    TLumbraFieldFilter* filter = keys.FilterByField(lookupKeys[k]);
    filter->SetKeyFieldIndex(sourceKeys[k]->Tag());
    filter->SetCanGetValueFromRecordBuffer(sourceKeys[k]->DataType() == lookupKeys[k]->DataType() &&
                                           !IsTextKeyType(sourceKeys[k]->DataType()));
  }
  keys.InitActiveFilters();
  std::vector<TFieldType> keyTypes;
  for (const TLumbraFieldFilter* filter : keys.ActiveFilters())
    keyTypes.push_back(FRecordset->SlotType(filter->KeyFieldIndex()));
  const TLumbraRecordset& sourceCache = source->Recordset();
  for (int c = A; c <= B; ++c) {
    std::uint8_t* rec = FRecordset->Records(c);
    if (!rec) continue;
    bool keyed = true;
    for (std::size_t k = 0; keyed && k < keys.ActiveFilters().size(); ++k) {
      const TLumbraFieldFilter* filter = keys.ActiveFilters()[k];
      TLumbraFieldFilterExp& exp = *filter->Items(0);
      const std::uint8_t* key = FRecordset->FieldValuePtr(rec, filter->KeyFieldIndex());
      if (TLumbraRecordset::IsFieldNull(key)) {
        keyed = false;  // a null key matches no record
      } else if (filter->CanGetValueFromRecordBuffer()) {
        exp.SetKeyValueFromRecord(key);
      } else {
        try {
          exp.SetKeyValue(FRecordset->GetFieldValue(c, filter->KeyFieldIndex(), keyTypes[k]).AsString(), false);
        } catch (const EConvertError&) {
          keyed = false;  // a key the lookup field cannot take matches no record
        }
      }
    }
    int found = -1;
    if (keyed) {
      keys.ScanRecords();
      if (keys.Results().Count() > 0) found = keys.Results().Items(0);
    }
    if (found < 0 ||
        TLumbraRecordset::IsFieldNull(sourceCache.FieldValuePtr(sourceCache.Records(found), result->Tag()))) {
      SetNull(c, c);
      continue;
    }
    StoreLookupValue(Field, c, sourceCache, found, result);
  }
}

// The found value goes into the lookup field's slot of the record at
// Position: as it is when both fields keep it in the same form (texts and
// memos copied into this cache's pools), else converted as a field
// assignment would.
void TLumbraDataset::StoreLookupValue(TField* Field, int Position, const TLumbraRecordset& Source, int SourcePosition,
                                      TField* ResultField) {
  const std::uint8_t* SourceValue = Source.FieldValuePtr(Source.Records(SourcePosition), ResultField->Tag());
  std::uint8_t* rec = FRecordset->Records(Position);
  std::uint8_t* value = FRecordset->FieldValuePtr(rec, Field->Tag());
  const TFieldType to = Field->DataType(), from = ResultField->DataType();
  if (SameSlotForm(from, to)) {
    switch (SlotKindOf(to)) {
      case skAnsiText:
        FRecordset->SetAnsiString(value, Source.GetAnsiString(SourceValue));
        return;
      case skWideText:
        FRecordset->SetWideString(value, Source.GetWideString(SourceValue));
        return;
      case skBlob: {
        const TMemoryStream* stream = Source.MemoryStreamOf(SourceValue);
        FRecordset->ReleaseSlot(value, to);
        FRecordset->NewMemoryStream(value);
        TMemoryStream& copy = *FRecordset->GetMemoryStream(rec, Field->Tag());
        if (stream && stream->Size() > 0) copy.Write(stream->Memory(), stream->Size());
        copy.SetPosition(0);
        return;
      }
      case skInt32:
        std::memcpy(value, SourceValue, 4);
        break;
      case skBoolean:
        std::memcpy(value, SourceValue, 2);
        break;
      case skValue64:
        std::memcpy(value, SourceValue, 8);
        break;
    }
    TLumbraRecordset::SetFieldNull(value, false);
    return;
  }
  // Another form: through the field, on this record, without a change event.
  StoreLookupVariant(Field, Position, Source.GetFieldValue(SourcePosition, ResultField->Tag(), from));
}

void TLumbraDataset::StoreLookupVariant(TField* Field, int Position, const Variant& Value) {
  std::uint8_t* value = FRecordset->FieldValuePtr(FRecordset->Records(Position), Field->Tag());
  if (Value.IsNull()) {
    FRecordset->ReleaseSlot(value, Field->DataType());
    return;
  }
  const Variant& v = Value;
  const TFieldType to = Field->DataType();
  const int saved = FRecordset->CurrentRecordIndex();
  const TDataSetState old = SetTempState(dsFilter);
  try {
    FRecordset->SetCurrentRecordIndex(Position);
    Field->SetAsVariant(v);
  } catch (...) {
    FRecordset->ReleaseSlot(value, to);  // a value the field cannot hold
  }
  RestoreState(old);
  FRecordset->SetCurrentRecordIndex(saved);
}

// ---------------------------------------------------------------------------
// Calculated fields

// OnCalcFields once per record, the record made current, its calculated
// values cleared first; the controls hear nothing meanwhile.
void TLumbraDataset::ComputeCalcFields(int A, int B) {
  if (!OnCalcFields || A < 0 || B < A || B > FRecordset->RecordsCount() || !FRecordset->Active()) return;
  DisableControls();
  TComputing computing(FDatabase);
  const TDataSetState old = SetTempState(dsFilter);
  const int saved = FRecordset->CurrentRecordIndex();
  struct Restore {
    TLumbraDataset& D;
    TDataSetState Old;
    int Saved;
    ~Restore() {
      D.FRecordset->SetCurrentRecordIndex(Saved);
      D.RestoreState(Old);
      D.EnableControls();
    }
  } restore{*this, old, saved};
  for (int c = A; c <= B; ++c) {
    std::uint8_t* rec = FRecordset->Records(c);
    if (!rec) continue;
    FRecordset->SetCurrentRecordIndex(c);
    for (TField* f : FCalcFieldsList) FRecordset->ReleaseSlot(FRecordset->FieldValuePtr(rec, f->Tag()), f->DataType());
    OnCalcFields(*this);
  }
}

void TLumbraDataset::CalculateFields(TRecordBuffer Buffer) {
  const int pos = BufferPosition(Buffer);
  if (!FLookupFieldsList.empty()) ComputeLookupFields(pos, pos);
  if (OnCalcFields) OnCalcFields(*this);
}

// After a fetch: the lookup fields and the calculated fields of every
// record, unless they are computed for the records shown only.
void TLumbraDataset::CalculateAllRecords() {
  const int last = FRecordset->RecordsCount() - 1;
  if (!FLookupFieldsDisplayedRecordsOnly) ComputeLookupFields(0, last);
  if (!FCalcDisplayedRecordsOnly) ComputeCalcFields(0, last);
  FRecordset->GoBeforeFirst();
}

}  // namespace lumbra
