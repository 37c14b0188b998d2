// Field definitions, the field base class, the field list and the lookup
// list (see Fields.h).
#include "platform/db/Fields.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/Locale.h"
#include "platform/Utf.h"
#include "platform/db/DataSet.h"

namespace lumbra::platform {

// ---------------------------------------------------------------------------
// TFieldDef, TFieldDefs

int TFieldDef::Index() const {
  if (!FCollection) return -1;
  const auto& items = FCollection->FItems;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == this) return static_cast<int>(i);
  return -1;
}

// The dataset's GetFieldClass is asked first, so a dataset can supply its own class for a type.
// DefaultFieldClass is used only when the def has no collection or the collection has no dataset.
// An unsupported type raises before any field object exists.
TField* TFieldDef::CreateField(Component* Owner) const {
  TDataSet* dataSet = FCollection ? FCollection->DataSet() : nullptr;
  const TFieldClass make = dataSet ? dataSet->GetFieldClass(FDataType) : DefaultFieldClass(FDataType);
  if (!make)
    DatabaseError("Field '" + FName + "' is of an unsupported type (" + std::to_string(FDataType) + ")", dataSet);
  TField* field = make(Owner);
  // From here on the new field is deleted if any step throws, for example SetDataSet refusing an
  // active dataset or a duplicate name. The caller therefore gets either a fully attached field or
  // nothing.
  try {
    field->FFieldName = FName;
    // A TBlobField made for ftFmtMemo would otherwise keep its constructor's ftBlob.
    field->FDataType = FDataType;  // the class may serve several types
    field->FSize = FSize;
    // FRequired is assigned directly before the field is attached, so TFields::Add counts it
    // exactly once.
    field->FRequired = FRequired;
    // Precision is copied only when positive, so a def with 0 keeps the class default: shortest
    // round-trip text for floats and 32 for BCD.
    if (auto* f = dynamic_cast<TFloatField*>(field); f && FPrecision > 0) f->SetPrecision(FPrecision);
    if (auto* f = dynamic_cast<TBCDField*>(field); f && FPrecision > 0) f->SetPrecision(FPrecision);
    // Attaching comes last because SetDataSet checks the name set above for duplicates.
    field->SetDataSet(dataSet);
  } catch (...) {
    delete field;
    throw;
  }
  return field;
}

TFieldDef& TFieldDefs::operator[](int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return *FItems[static_cast<std::size_t>(Index)];
}

// Field numbers are 1-based and follow insertion order: Count() + 1 is read before push_back, so
// the first def gets 1 and the second gets 2. A name that matches an existing def ignoring case
// (see IndexOf) is rejected before anything is added.
TFieldDef& TFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size, bool Required) {
  if (Find(Name)) DatabaseError("Duplicate name '" + Name + "' in field definitions", FDataSet);
  FItems.push_back(std::make_unique<TFieldDef>(this, Name, DataType, Size, Required, Count() + 1));
  return *FItems.back();
}

TFieldDef* TFieldDefs::Find(const std::string& Name) const {
  const int i = IndexOf(Name);
  return i < 0 ? nullptr : FItems[static_cast<std::size_t>(i)].get();
}

int TFieldDefs::IndexOf(const std::string& Name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (SameText(FItems[i]->Name(), Name)) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------------------
// TLookupList

Variant TLookupList::ValueOfKey(const Variant& Key) const {
  // This is a linear scan, and the first matching key wins if keys repeat. A missing key gives a
  // default Variant, not an error.
  for (const Item& item : FItems)
    if (item.Key == Key) return item.Value;
  return Variant();
}

// ---------------------------------------------------------------------------
// TField

TField::TField(Component* AOwner) : Component(AOwner) {}

// The field removes itself from its dataset's list so that list never holds a dangling pointer.
// Unlike SetDataSet, no inactive check is made here.
TField::~TField() {
  Destroying();
  if (FDataSet) {
    FDataSet->FFields->Remove(this);
    FDataSet = nullptr;
  }
}

// Both the old and the new dataset must be inactive. The duplicate-name check runs before anything
// changes, so a failure leaves the field on its old dataset. A field with an empty name skips the
// check.
void TField::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  if (FDataSet) FDataSet->CheckInactive();
  if (Value) {
    Value->CheckInactive();
    if (!FFieldName.empty() && Value->FFields->FindField(FFieldName))
      DatabaseError("Duplicate field name '" + FFieldName + "'", Value);
  }
  if (FDataSet) FDataSet->FFields->Remove(this);
  FDataSet = Value;
  if (Value) Value->FFields->Add(this);
}

void TField::SetRequired(bool Value) {
  // The early return keeps FRequiredCount from being adjusted twice for the same state.
  if (Value == FRequired) return;
  FRequired = Value;
  if (FDataSet) FDataSet->FFields->FRequiredCount += Value ? 1 : -1;
}

void TField::SetFieldName(const std::string& Value) {
  if (Value == FFieldName) return;
  if (FDataSet) {
    FDataSet->CheckInactive();
    // The match with the field itself is excluded, so renaming "id" to "ID" is allowed. A detached
    // field can take any name.
    const TField* other = FDataSet->FFields->FindField(Value);
    if (other && other != this) DatabaseError("Duplicate field name '" + Value + "'", FDataSet);
  }
  FFieldName = Value;
}

void TField::SetFieldKind(TFieldKind Value) {
  if (Value == FFieldKind) return;
  if (FDataSet) FDataSet->CheckInactive();
  FFieldKind = Value;
}

void TField::SetSize(int Value) {
  // There is no early return, so even setting the same size requires an inactive dataset.
  if (FDataSet) FDataSet->CheckInactive();
  FSize = Value;
}

int TField::Index() const { return FDataSet ? FDataSet->FFields->IndexOf(this) : -1; }

bool TField::CanModify() const {
  if (FReadOnly || !FDataSet) return false;
  if (FFieldKind != fkData) return true;  // computed into the record by the dataset
  // The dataset's own CanModify decides only for fkData fields.
  return FDataSet->CanModify();
}

void TField::SetLookupDataSet(TDataSet* Value) {
  if (Value == FLookupDataSet) return;
  if (FDataSet) FDataSet->CheckInactive();
  // Moving the free-notification registration lets Notification clear the pointer if the lookup
  // dataset is destroyed.
  if (FLookupDataSet) RemoveFreeNotification(FLookupDataSet);
  FLookupDataSet = Value;
  if (Value) FreeNotification(Value);
}

void TField::Notification(Component* AComponent, TOperation Operation) {
  Component::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FLookupDataSet) {
    FLookupDataSet = nullptr;
    // The cached pairs came from the removed dataset, so they are dropped with it.
    FLookupList.Clear();
  }
}

// The list is rebuilt from scratch, and an inactive or empty lookup dataset leaves it empty. Keys
// take the same form ValueOfKey is later given: one key field gives its value, and several give a
// Variant array in FLookupKeyFields order, e.g. [a, b].
void TField::RefreshLookupList() {
  FLookupList.Clear();
  TDataSet* ds = FLookupDataSet;
  if (!ds || !ds->Active() || ds->IsEmpty()) return;
  std::vector<TField*> keys;
  ds->GetFieldList(keys, FLookupKeyFields);
  TField* result = ds->FieldByName(FLookupResultField);
  // The scan moves the lookup dataset's cursor, so the position is saved. With an empty bookmark
  // the cursor is left at Eof.
  const TBookmark here = ds->GetBookmark();
  ds->DisableControls();
  try {
    for (ds->First(); !ds->Eof(); ds->Next()) {
      Variant key;
      if (keys.size() == 1) {
        key = keys[0]->AsVariant();
      } else {
        std::vector<Variant> parts;
        for (TField* k : keys) parts.push_back(k->AsVariant());
        key = Variant::VarArrayOf(std::move(parts));
      }
      FLookupList.Add(key, result->AsVariant());
    }
    if (!here.empty()) ds->GotoBookmark(here);
  } catch (...) {
    ds->EnableControls();
    throw;
  }
  ds->EnableControls();
}

// The base getters below end in this call without a return statement, so it must always throw.
void TField::AccessError(const char* TypeName) const {
  DatabaseError("Cannot access field '" + FFieldName + "' as type " + TypeName, FDataSet);
}

std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(std::string_view) { AccessError("String"); }
// The wide-string pair converts through the UTF-8 accessors. A class that overrides only AsString
// and SetAsString therefore gets wide access as well.
std::u16string TField::AsWideString() const { return Utf8ToUtf16(AsString()); }
void TField::SetAsWideString(std::u16string_view Value) { SetAsString(Utf16ToUtf8(Value)); }
std::int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(std::int32_t) { AccessError("Integer"); }
std::int64_t TField::AsLargeInt() const { AccessError("Largeint"); }
void TField::SetAsLargeInt(std::int64_t) { AccessError("Largeint"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
std::vector<std::uint8_t> TField::AsBytes() const { AccessError("Bytes"); }
void TField::SetAsBytes(const std::vector<std::uint8_t>&) { AccessError("Bytes"); }
Variant TField::AsVariant() const { AccessError("Variant"); }

void TField::SetAsVariant(const Variant& Value) {
  // Each variant type is sent to the matching typed setter, and null clears the field.
  switch (Value.Type()) {
    case VarType::Null:
      Clear();
      return;
    case VarType::Boolean:
      SetAsBoolean(Value.AsBoolean());
      return;
    case VarType::Integer:
      // Every integer variant goes through SetAsLargeInt, so a class must override it to accept
      // integer variants.
      SetAsLargeInt(Value.AsInt64());
      return;
    case VarType::Float:
      SetAsFloat(Value.AsFloat());
      return;
    case VarType::String:
      SetAsString(Value.AsString());
      return;
    case VarType::WideString:
      SetAsWideString(Value.AsWideString());
      return;
    case VarType::DateTime:
      SetAsDateTime(Value.AsDateTime());
      return;
    case VarType::Bytes:
      SetAsBytes(Value.AsBytes());
      return;
    case VarType::Array:
      // Arrays fall through to the error below.
      break;
  }
  AccessError("Array");
}

Variant TField::ValueInState(TDataSetState State) const {
  if (!FDataSet) return Variant();
  // The dataset is switched into State so that AsVariant reads that buffer. The previous state is
  // restored on both return and throw.
  const TDataSetState old = FDataSet->SetTempState(State);
  try {
    Variant v = AsVariant();
    FDataSet->RestoreState(old);
    return v;
  } catch (...) {
    FDataSet->RestoreState(old);
    throw;
  }
}

Variant TField::OldValue() const { return ValueInState(dsOldValue); }
Variant TField::NewValue() const { return ValueInState(dsNewValue); }

bool TField::GetData(void* Buffer) const {
  // During OnValidate, reads come from the value being stored rather than the record, so handlers
  // see the new value.
  if (FInValidate) return ReadValidating(Buffer);
  if (!FDataSet) DatabaseError("Field '" + FFieldName + "' has no dataset");
  return FDataSet->GetFieldData(this, Buffer);
}

void TField::SetData(const void* Buffer) {
  if (!FDataSet) DatabaseError("Field '" + FFieldName + "' has no dataset");
  FDataSet->SetFieldData(this, Buffer);
}

void TField::DoValidate(const void* Buffer) {
  FInValidate = true;
  // FValidating points at the caller's buffer only while OnValidate runs. Both members are reset
  // on exit and on throw, so later reads go back to the dataset.
  FValidating = Buffer;
  try {
    OnValidate(*this);
  } catch (...) {
    FInValidate = false;
    FValidating = nullptr;
    throw;
  }
  FInValidate = false;
  FValidating = nullptr;
}

// Turns the value being stored (SetFieldData's form) into GetFieldData's form.
bool TField::ReadValidating(void* Buffer) const {
  // With nothing being validated the read reports false. A null Buffer only asks whether a value
  // exists.
  if (!FValidating) return false;
  if (!Buffer) return true;
  switch (FDataType) {
    case lumbra::ftString:
    case lumbra::ftFixedChar:
      *static_cast<std::string*>(Buffer) = std::string(*static_cast<const std::string_view*>(FValidating));
      return true;
    case lumbra::ftWideString:
      *static_cast<std::u16string*>(Buffer) = std::u16string(*static_cast<const std::u16string_view*>(FValidating));
      return true;
    case lumbra::ftSmallint:
    case lumbra::ftInteger:
    case lumbra::ftWord:
    case lumbra::ftDate:
    case lumbra::ftTime:
      // The copied widths are 4 bytes for 32-bit integers and dates or times, 2 for Boolean and 8
      // for 64-bit values.
      std::memcpy(Buffer, FValidating, 4);
      return true;
    case lumbra::ftBoolean:
      std::memcpy(Buffer, FValidating, 2);
      return true;
    case lumbra::ftAutoInc:
    case lumbra::ftLargeint:
    case lumbra::ftFloat:
    case lumbra::ftCurrency:
    case lumbra::ftBCD:
    case lumbra::ftDateTime:
      std::memcpy(Buffer, FValidating, 8);
      return true;
    case lumbra::ftBytes:
    case lumbra::ftVarBytes: {
      const auto* span = static_cast<const TByteSpan*>(FValidating);
      static_cast<std::vector<std::uint8_t>*>(Buffer)->assign(span->Data, span->Data + span->Size);
      return true;
    }
    default:
      // Nothing is written to Buffer here.
      return true;  // blobs have no buffer form
  }
}

// ---------------------------------------------------------------------------
// TFields

void TFields::Add(TField* Field) {
  // There is no duplicate check here; SetDataSet does it before calling.
  FList.push_back(Field);
  if (Field->Required()) ++FRequiredCount;
}

void TFields::Remove(TField* Field) {
  // Every occurrence is removed. A field not in the list leaves the required count untouched, so a
  // second removal does no harm.
  const auto it = std::remove(FList.begin(), FList.end(), Field);
  if (it == FList.end()) return;
  FList.erase(it, FList.end());
  if (Field->Required()) --FRequiredCount;
}

TField* TFields::operator[](int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FList[static_cast<std::size_t>(Index)];
}

// Names match ignoring case, and the first match is returned.
TField* TFields::FindField(std::string_view Name) const {
  for (TField* f : FList)
    if (SameText(f->FieldName(), Name)) return f;
  return nullptr;
}

TField* TFields::FieldByName(std::string_view Name) const {
  TField* f = FindField(Name);
  // Unlike FindField, a missing name raises instead of returning null.
  if (!f) DatabaseError("Field '" + std::string(Name) + "' not found", FDataSet);
  return f;
}

TField* TFields::FieldByNumber(int FieldNo) const {
  // This is a linear search by FieldNo that returns null when nothing matches, without raising.
  for (TField* f : FList)
    if (f->FieldNo() == FieldNo) return f;
  return nullptr;
}

int TFields::IndexOf(const TField* Field) const {
  // Fields are matched by pointer identity, not by name.
  const auto it = std::find(FList.begin(), FList.end(), Field);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

}  // namespace lumbra::platform
