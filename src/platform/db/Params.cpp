// Parameters and their collection, with the stored-property form (see
// Params.h).
#include "platform/db/Params.h"

#include <limits>

#include "platform/Component.h"
#include "platform/Exceptions.h"
#include "platform/Locale.h"

namespace lumbra::platform {

namespace {

// Picks the field type SetValue gives a parameter whose DataType is still ftUnknown. Any integer
// Variant gets ftLargeint, not ftInteger. Null and Array kinds fall to the default and give
// ftUnknown, so a later value can still fix the type.
TFieldType TypeOfValue(const Variant& Value) {
  switch (Value.Type()) {
    case VarType::Boolean:
      return lumbra::ftBoolean;
    case VarType::Integer:
      return lumbra::ftLargeint;
    case VarType::Float:
      return lumbra::ftFloat;
    case VarType::String:
      return lumbra::ftString;
    case VarType::WideString:
      return lumbra::ftWideString;
    case VarType::DateTime:
      return lumbra::ftDateTime;
    case VarType::Bytes:
      return lumbra::ftBlob;
    default:
      return lumbra::ftUnknown;
  }
}

// A value as (kind, value): the kind is the VarType ordinal; an array is a
// list of such pairs.
void WriteValue(TWriter& W, const Variant& V) {
  // The kind goes first so that ReadValue knows which reader calls follow. Null writes the kind
  // alone. Reordering VarType's enumerators would make stored data read back as other kinds.
  W.WriteInteger(static_cast<int>(V.Type()));
  switch (V.Type()) {
    case VarType::Null:
      break;
    case VarType::Boolean:
      W.WriteBoolean(V.AsBoolean());
      break;
    case VarType::Integer:
      W.WriteInteger(V.AsInt64());
      break;
    // Float and DateTime are both written as a float; only the kind written before them lets
    // ReadValue restore a DateTime.
    case VarType::Float:
    case VarType::DateTime:
      W.WriteFloat(V.AsFloat());
      break;
    case VarType::String:
    case VarType::WideString:
    case VarType::Bytes:
      W.WriteString(V.AsString());
      break;  // bytes are written as they are
    // Each array item is a full (kind, value) pair written recursively, so nested arrays
    // round-trip.
    case VarType::Array:
      W.WriteListBegin();
      for (const Variant& item : V.ArrayItems()) WriteValue(W, item);
      W.WriteListEnd();
      break;
  }
}

Variant ReadValue(TReader& R) {
  const std::int64_t kind = R.ReadInteger();
  switch (static_cast<VarType>(kind)) {
    case VarType::Null:
      return Variant();
    case VarType::Boolean:
      return Variant(R.ReadBoolean());
    case VarType::Integer:
      // The cast picks the 64-bit Variant constructor, matching the AsInt64 that WriteValue wrote.
      return Variant(static_cast<long long>(R.ReadInteger()));
    case VarType::Float:
      return Variant(R.ReadFloat());
    case VarType::DateTime:
      return Variant::FromDateTime(R.ReadFloat());
    case VarType::String:
      return Variant(R.ReadString());
    case VarType::WideString:
      // A WideString was stored through AsString, so it is read as a narrow string and converted
      // back by Variant.
      return Variant(Variant(R.ReadString()).AsWideString());
    case VarType::Bytes: {
      const std::string s = R.ReadString();
      // The bytes come back one per character of the stored string, the reverse of WriteValue's
      // AsString.
      return Variant(std::vector<std::uint8_t>(s.begin(), s.end()));
    }
    case VarType::Array: {
      std::vector<Variant> items;
      R.ReadListBegin();
      while (!R.EndOfList()) items.push_back(ReadValue(R));
      R.ReadListEnd();
      return Variant::VarArrayOf(std::move(items));
    }
  }
  // Reached only for a kind that no case handles. The error names the property being read and the
  // raw number.
  throw EReadError("Error reading property '" + R.PropertyName() + "': unknown value kind " + std::to_string(kind));
}

}  // namespace

// ---------------------------------------------------------------------------
// TParam

void TParam::Store(Variant Value, TFieldType DataType) {
  // Every typed setter and SetValue pass through here, so any assignment marks the parameter
  // Bound.
  FValue = std::move(Value);
  FDataType = DataType;
  FBound = true;
}

void TParam::SetValue(const Variant& Value) {
  // An already set DataType is kept: a parameter declared ftInteger given Variant(3.5) stays
  // ftInteger, while an ftUnknown one given a string becomes ftString.
  Store(Value, FDataType == lumbra::ftUnknown ? TypeOfValue(Value) : FDataType);
}

// Unlike SetValue, each typed setter overwrites DataType with its own type, whatever it was.
void TParam::SetAsString(std::string_view Value) { Store(Variant(std::string(Value)), lumbra::ftString); }
void TParam::SetAsWideString(std::u16string_view Value) { Store(Variant(std::u16string(Value)), lumbra::ftWideString); }

std::int32_t TParam::AsInteger() const {
  const std::int64_t v = FValue.AsInt64();
  // The value is read as 64-bit first so that out-of-range values are caught: 3000000000 raises
  // EConvertError "3000000000 is out of the Integer range" instead of being truncated.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    throw EConvertError(std::to_string(v) + " is out of the Integer range");
  return static_cast<std::int32_t>(v);
}

void TParam::SetAsInteger(std::int32_t Value) { Store(Variant(Value), lumbra::ftInteger); }
void TParam::SetAsLargeInt(std::int64_t Value) { Store(Variant(static_cast<long long>(Value)), lumbra::ftLargeint); }
void TParam::SetAsFloat(double Value) { Store(Variant(Value), lumbra::ftFloat); }
void TParam::SetAsBoolean(bool Value) { Store(Variant(Value), lumbra::ftBoolean); }
void TParam::SetAsDateTime(TDateTime Value) { Store(Variant::FromDateTime(Value), lumbra::ftDateTime); }

void TParam::Assign(const TParam& Source) {
  FName = Source.FName;
  FDataType = Source.FDataType;
  FParamType = Source.FParamType;
  FSize = Source.FSize;
  FBound = Source.FBound;
  FValue = Source.FValue;
}

// The Type comparison makes values of different kinds unequal, whatever Variant's == does across
// kinds.
bool TParam::operator==(const TParam& Other) const {
  return FName == Other.FName && FDataType == Other.FDataType && FParamType == Other.FParamType &&
         FSize == Other.FSize && FBound == Other.FBound && FValue.Type() == Other.FValue.Type() &&
         FValue == Other.FValue;
}

// ---------------------------------------------------------------------------
// TParams

TParam& TParams::operator[](int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return *FItems[static_cast<std::size_t>(Index)];
}

TParam& TParams::Add() {
  // Each parameter sits behind its own unique_ptr, so the returned reference stays valid when the
  // vector grows.
  FItems.push_back(std::make_unique<TParam>(this));
  return *FItems.back();
}

TParam& TParams::CreateParam(TFieldType DataType, const std::string& Name, TParamType ParamType) {
  TParam& p = Add();
  p.SetName(Name);
  p.SetDataType(DataType);
  p.SetParamType(ParamType);
  return p;
}

// A linear, case-insensitive search; with duplicate names the first in order wins.
TParam* TParams::FindParam(std::string_view Name) const {
  for (const auto& p : FItems)
    if (SameText(p->Name(), Name)) return p.get();
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view Name) const {
  TParam* p = FindParam(Name);
  if (!p) throw EDatabaseError("Parameter '" + std::string(Name) + "' not found");
  return *p;
}

void TParams::Delete(int Index) {
  (void)(*this)[Index];  // range check
  // The unique_ptr destroys the removed parameter, so references taken to it earlier must not be
  // used afterwards.
  FItems.erase(FItems.begin() + Index);
}

void TParams::Assign(const TParams& Source) {
  // Without this guard, the clear below would empty Source before it is copied.
  if (&Source == this) return;
  FItems.clear();
  // Add gives each copy this collection as owner; Assign then copies everything else.
  for (const auto& p : Source.FItems) Add().Assign(*p);
}

void TParams::AssignValues(const TParams& Source) {
  for (const auto& p : FItems)
    if (const TParam* s = Source.FindParam(p->Name())) {
      // SetValue keeps a DataType this parameter already has, and it sets Bound to true. The next
      // line therefore copies Source's Bound afterwards.
      p->SetValue(s->Value());
      p->SetBound(s->Bound());
    }
}

bool TParams::IsEqual(const TParams& Other) const {
  // The comparison is positional: the same parameters in a different order are unequal.
  if (Count() != Other.Count()) return false;
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (!(*FItems[i] == *Other.FItems[i])) return false;
  return true;
}

void TParams::WriteData(TWriter& Writer) const {
  Writer.WriteListBegin();
  for (const auto& p : FItems) {
    Writer.WriteListBegin();
    Writer.WriteString(p->Name());
    // Both types are written as their enum ordinals; ReadData range-checks them on the way back.
    Writer.WriteInteger(p->DataType());
    Writer.WriteInteger(p->ParamType());
    Writer.WriteInteger(p->Size());
    Writer.WriteBoolean(p->Bound());
    WriteValue(Writer, p->Value());
    Writer.WriteListEnd();
  }
  Writer.WriteListEnd();
}

void TParams::ReadData(TReader& Reader) {
  // The old parameters are dropped before reading. An EReadError part-way leaves those read so
  // far, the last one possibly only named.
  FItems.clear();
  Reader.ReadListBegin();
  while (!Reader.EndOfList()) {
    Reader.ReadListBegin();
    TParam& p = Add();
    p.SetName(Reader.ReadString());
    const std::int64_t type = Reader.ReadInteger();
    const std::int64_t paramType = Reader.ReadInteger();
    // Valid values are 0 <= type < FieldTypeCount and ptUnknown..ptResult; anything else raises
    // EReadError.
    if (type < 0 || type >= lumbra::FieldTypeCount || paramType < ptUnknown || paramType > ptResult)
      throw EReadError("Error reading property '" + Reader.PropertyName() + "': bad parameter type");
    p.SetSize(static_cast<int>(Reader.ReadInteger()));
    const bool bound = Reader.ReadBoolean();
    // SetValue runs before the setters because it sets DataType (from the value, as the new
    // parameter is ftUnknown) and Bound. Example: stored ftInteger, Null, unbound gives ftUnknown
    // and bound after SetValue, then the next lines restore ftInteger and false.
    p.SetValue(ReadValue(Reader));
    p.SetDataType(static_cast<TFieldType>(type));
    p.SetParamType(static_cast<TParamType>(paramType));
    p.SetBound(bound);
    Reader.ReadListEnd();
  }
  Reader.ReadListEnd();
}

}  // namespace lumbra::platform
