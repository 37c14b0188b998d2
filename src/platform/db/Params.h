// Parameters: named, typed values a dataset keeps for its application
// (TParam), and their collection (TParams), which can store itself as a
// component's stored property ("ParamData").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"
#include "platform/db/DbCommon.h"

namespace lumbra::platform {

class TParams;
class TReader;
class TWriter;

enum TParamType : std::uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
 public:
  explicit TParam(TParams* Collection = nullptr, TParamType ParamType = ptUnknown)
      : FCollection(Collection), FParamType(ParamType) {}

  TParams* Collection() const { return FCollection; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value) { FDataType = Value; }
  TParamType ParamType() const { return FParamType; }
  void SetParamType(TParamType Value) { FParamType = Value; }
  int Size() const { return FSize; }
  void SetSize(int Value) { FSize = Value; }
  // A value was assigned (the application may also set it).
  bool Bound() const { return FBound; }
  void SetBound(bool Value) { FBound = Value; }

  bool IsNull() const { return FValue.IsNull(); }
  void Clear() { FValue = Variant(); }
  const Variant& Value() const { return FValue; }
  // Stores the value; an ftUnknown DataType takes the value's kind.
  void SetValue(const Variant& Value);
  // Typed access: the getters convert the value (EConvertError when it has no
  // such form); the setters store the value and set DataType to their type.
  std::string AsString() const { return FValue.AsString(); }
  void SetAsString(std::string_view Value);
  std::u16string AsWideString() const { return FValue.AsWideString(); }
  void SetAsWideString(std::u16string_view Value);
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t Value);
  std::int64_t AsLargeInt() const { return FValue.AsInt64(); }
  void SetAsLargeInt(std::int64_t Value);
  double AsFloat() const { return FValue.AsFloat(); }
  void SetAsFloat(double Value);
  bool AsBoolean() const { return FValue.AsBoolean(); }
  void SetAsBoolean(bool Value);
  TDateTime AsDateTime() const { return FValue.AsDateTime(); }
  void SetAsDateTime(TDateTime Value);

  // Copies name, types, size, value and Bound (not the collection).
  void Assign(const TParam& Source);
  bool operator==(const TParam& Other) const;

 private:
  void Store(Variant Value, TFieldType DataType);

  TParams* FCollection;
  std::string FName;
  TFieldType FDataType = lumbra::ftUnknown;
  TParamType FParamType;
  int FSize = 0;
  bool FBound = false;
  Variant FValue;
};

// Owns its parameters, in order. Names are matched without regard to case.
class TParams {
 public:
  TParams() = default;
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  // REQUIRES: 0 <= Index < Count(); EListError otherwise.
  TParam& operator[](int Index) const;
  TParam& Add();
  TParam& CreateParam(TFieldType DataType, const std::string& Name, TParamType ParamType);
  TParam* FindParam(std::string_view Name) const;    // null when absent
  TParam& ParamByName(std::string_view Name) const;  // EDatabaseError "Parameter 'X' not found"
  void Delete(int Index);
  void Clear() { FItems.clear(); }
  // Becomes a copy of Source.
  void Assign(const TParams& Source);
  // Each parameter takes the value of Source's parameter of the same name
  // (parameters without namesake keep theirs).
  void AssignValues(const TParams& Source);
  bool IsEqual(const TParams& Other) const;

  // The collection as a stored property: a list with one list per parameter
  // (name, data type, parameter type, size, bound, value). ReadData replaces
  // the collection.
  void WriteData(TWriter& Writer) const;
  void ReadData(TReader& Reader);

 private:
  std::vector<std::unique_ptr<TParam>> FItems;
};

}  // namespace lumbra::platform
