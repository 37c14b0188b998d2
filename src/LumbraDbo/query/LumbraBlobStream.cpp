// LumbraBlobStream.cpp — a blob field's value as a stream over the record
// cache, stored back when the stream goes.
#include "LumbraDbo/query/LumbraBlobStream.h"

#include <exception>
#include <string>

#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/dataset/LumbraRecordset.h"
#include "LumbraErrorLang.h"
#include "platform/Application.h"
#include "platform/Format.h"
#include "platform/db/FieldClasses.h"
#include "platform/db/Fields.h"

namespace lumbra {

using namespace platform;

namespace {

// Records Message (with the field's name) through the dataset's database,
// when it has one, and raises it as a database error of the dataset.
[[noreturn]] void RaiseFieldError(const TLumbraDataset& Dataset, int Message, const TField& Field) {
  const std::string msg = Format(LumbraMsg(Message), {Field.FieldName()});
  if (Dataset.Database()) Dataset.Database()->DatabaseError().RaiseError(msg, -1, &Dataset);
  DatabaseError(msg, &Dataset);
}

// The record at Index of the dataset's visible list, or the new record just
// past it; null for any other position.
std::uint8_t* RecordAt(const TLumbraDataset& Dataset, int Index) {
  const TLumbraRecordset& r = Dataset.Recordset();
  if (Index < 0 || Index > r.RecordsCount()) return nullptr;
  return r.Records(Index);
}

// Whether a field change is told to the data links in this state (not while
// values are computed, filtered or set as new values).
bool TellsFieldChange(TDataSetState State) {
  return State != dsCalcFields && State != dsFilter && State != dsNewValue && State != dsInternalCalc;
}

}  // namespace

TLumbraBlobStream::TLumbraBlobStream(TField* Field, TBlobStreamMode Mode) : FField(Field) {
  FDataSet = Field ? dynamic_cast<TLumbraDataset*>(Field->DataSet()) : nullptr;
  if (!FDataSet) return;
  if (SlotKindOf(Field->DataType()) != skBlob) RaiseFieldError(*FDataSet, msgBlobStreamNotBlobField, *Field);
  if (Mode != bmRead) FDataSet->CheckFieldWrite(Field);
  const int index = FDataSet->ActiveRecordIndex();
  std::uint8_t* record = RecordAt(*FDataSet, index);
  if (!record || Field->Tag() < 0 || Field->Tag() >= FDataSet->Recordset().FieldsCount()) return;
  FActiveRecIndex = index;
  FRecord = record;
  FOpened = true;
  if (Mode == bmWrite) {
    // The record keeps its value until the stream is stored.
    FModified = true;
    return;
  }
  const TMemoryStream* content = FDataSet->Recordset().GetMemoryStream(FRecord, Field->Tag());
  if (content && content->Size() > 0) {
    TMemoryStream::Write(content->Memory(), content->Size());
    SetPosition(0);
  }
}

TLumbraBlobStream::~TLumbraBlobStream() {
  if (!FModified) return;
  try {
    SaveToRecord();
  } catch (const std::exception& E) {
    Application().ShowException(E);
  } catch (...) {
  }
  FOpened = false;
  FModified = false;
}

std::int64_t TLumbraBlobStream::Read(void* Buffer, std::int64_t Count) {
  return FOpened ? TMemoryStream::Read(Buffer, Count) : 0;
}

std::int64_t TLumbraBlobStream::Write(const void* Buffer, std::int64_t Count) {
  if (!FOpened) return 0;
  const std::int64_t n = TMemoryStream::Write(Buffer, Count);
  if (n > 0) FModified = true;
  return n;
}

void TLumbraBlobStream::SetSize(std::int64_t NewSize) {
  if (!FOpened) return;
  if (NewSize != Size()) FModified = true;
  TMemoryStream::SetSize(NewSize);
}

void TLumbraBlobStream::Clear() {
  if (!FOpened) return;
  TMemoryStream::Clear();
  FModified = true;
}

void TLumbraBlobStream::LoadFromStream(TStream& Stream) {
  if (!FOpened) return;
  TMemoryStream::LoadFromStream(Stream);
  FModified = true;
}

void TLumbraBlobStream::SaveToRecord() {
  // The value goes in only while its record is still the one being edited:
  // after a Post or a Cancel it would change the cache behind SQLite's back.
  FDataSet->CheckFieldWrite(FField);
  if (FDataSet->ActiveRecordIndex() != FActiveRecIndex || RecordAt(*FDataSet, FActiveRecIndex) != FRecord)
    RaiseFieldError(*FDataSet, msgBlobStreamRecordLeft, *FField);

  TLumbraRecordset& r = FDataSet->Recordset();
  std::uint8_t* value = r.FieldValuePtr(FRecord, FField->Tag());
  if (Size() == 0) {
    r.ClearMemoryStream(value);  // empty content: null, and the pool entry is free again
  } else {
    if (TLumbraRecordset::IsFieldNull(value)) r.NewMemoryStream(value);
    TMemoryStream& stored = *r.GetMemoryStream(FRecord, FField->Tag());
    stored.Clear();
    stored.Write(Memory(), Size());
    stored.SetPosition(0);
  }
  TLumbraRecordset::SetFieldText(value, FHoldsText && Size() > 0);
  if (FField->FieldKind() == fkData) {
    // As every stored field's write: the UPDATE takes the field, and a
    // postponed write takes the record.
    TLumbraRecordset::SetFieldChanged(value, true);
    TLumbraRecordset::SetRecordState(FRecord, rsUpdated, true);
  }
  if (auto* blob = dynamic_cast<TBlobField*>(FField)) blob->SetModified(true);
  FOpened = false;
  FModified = false;
  if (TellsFieldChange(FDataSet->State())) FDataSet->DataEvent(deFieldChange, FField);
}

}  // namespace lumbra
