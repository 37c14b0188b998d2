// The typed field classes, one per family of field types, and the default
// class of each type. A dataset creates its fields from these (through
// TDataSet::GetFieldClass); each class reads and writes its value in the
// native form of DbCommon.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Fields.h"

namespace lumbra::platform {

class TStream;

// Makes a field owned by Owner.
using TFieldClass = TField* (*)(Component* Owner);

// The class of each type: TStringField (ftString, ftFixedChar),
// TWideStringField, TSmallintField, TIntegerField, TWordField, TBooleanField,
// TFloatField, TCurrencyField, TBCDField, TDateField, TTimeField,
// TDateTimeField, TBytesField, TVarBytesField, TAutoIncField, TBlobField
// (ftBlob, ftFmtMemo, ftTypedBinary), TMemoField, TGraphicField,
// TWideMemoField, TLargeintField. Null for the other types.
TFieldClass DefaultFieldClass(TFieldType DataType);

// 8-bit (UTF-8) text; ftString or ftFixedChar. Size is informative: texts are
// stored whole. The number, Boolean and date accessors convert the text
// (EConvertError for a text that is no such value; null reads as 0).
class TStringField : public TField {
 public:
  explicit TStringField(Component* AOwner);
  bool FixedChar() const { return DataType() == lumbra::ftFixedChar; }
  void SetFixedChar(bool Value) { SetDataType(Value ? lumbra::ftFixedChar : lumbra::ftString); }

  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;
  std::u16string AsWideString() const override;
  void SetAsWideString(std::u16string_view Value) override;
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t Value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool Value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;

 protected:
  TStringField(Component* AOwner, TFieldType DataType);
};

// UTF-16 text (ftWideString). It converts like TStringField, through its
// UTF-8 form.
class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(Component* AOwner);
  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;
  std::u16string AsWideString() const override;
  void SetAsWideString(std::u16string_view Value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
};

// 32-bit integers (ftInteger; ftSmallint and ftWord below). A value outside
// the type's range raises EDatabaseError.
class TIntegerField : public TField {
 public:
  explicit TIntegerField(Component* AOwner);
  std::int32_t MinValue() const { return FMinValue; }
  std::int32_t MaxValue() const { return FMaxValue; }

  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t Value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;  // rounded, halves to even
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;

 protected:
  TIntegerField(Component* AOwner, TFieldType DataType, std::int32_t MinValue, std::int32_t MaxValue);

 private:
  void CheckRange(std::int64_t Value) const;
  std::int32_t FMinValue;
  std::int32_t FMaxValue;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(Component* AOwner);  // -32768 .. 32767
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(Component* AOwner);  // 0 .. 65535
};

// 64-bit integers (ftLargeint; ftAutoInc below).
class TLargeintField : public TField {
 public:
  explicit TLargeintField(Component* AOwner);
  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;
  std::int32_t AsInteger() const override;  // EConvertError outside 32 bits
  void SetAsInteger(std::int32_t Value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;

 protected:
  TLargeintField(Component* AOwner, TFieldType DataType);
};

// The row identifier a database assigns; 64-bit like the rowids it holds.
class TAutoIncField : public TLargeintField {
 public:
  explicit TAutoIncField(Component* AOwner);
};

// 64-bit floats (ftFloat; ftCurrency below).
class TFloatField : public TField {
 public:
  explicit TFloatField(Component* AOwner);
  // Significant digits of AsString; 0 (the default): the shortest text that
  // reads back as the same value.
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value) { FPrecision = Value < 1 ? 0 : Value; }
  bool Currency() const { return FCurrency; }
  void SetCurrency(bool Value) { FCurrency = Value; }

  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t Value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;

 protected:
  TFloatField(Component* AOwner, TFieldType DataType);

 private:
  int FPrecision = 0;
  bool FCurrency = false;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(Component* AOwner);
};

// Fixed-point numbers with four decimals, held as the value times 10,000.
// AsString and SetAsString are exact; float access rounds to 4 decimals.
class TBCDField : public TField {
 public:
  explicit TBCDField(Component* AOwner);
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value) { FPrecision = Value; }

  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t Value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;

 private:
  int FPrecision = 32;
};

// ftBoolean; its text is "True" or "False".
class TBooleanField : public TField {
 public:
  explicit TBooleanField(Component* AOwner);
  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;  // "true"/"false" in any case; "" clears
  bool AsBoolean() const override;
  void SetAsBoolean(bool Value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
};

// Date and time (ftDateTime; ftDate and ftTime below). Texts are
// "YYYY-MM-DD", "HH:MM:SS" or both separated by a space; AsFloat is the
// day-based TDateTime.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(Component* AOwner);
  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double Value) override { SetAsDateTime(Value); }
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;

 protected:
  TDateTimeField(Component* AOwner, TFieldType DataType);
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(Component* AOwner);
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;  // keeps the date part
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(Component* AOwner);
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;  // keeps the time of day
};

// Byte strings kept in the record (ftBytes, ftVarBytes).
class TBinaryField : public TField {
 public:
  std::string AsString() const override;  // the bytes as they are
  void SetAsString(std::string_view Value) override;
  std::vector<std::uint8_t> AsBytes() const override;
  void SetAsBytes(const std::vector<std::uint8_t>& Value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;

 protected:
  TBinaryField(Component* AOwner, TFieldType DataType);
};

class TBytesField : public TBinaryField {
 public:
  explicit TBytesField(Component* AOwner);
};

class TVarBytesField : public TBinaryField {
 public:
  explicit TVarBytesField(Component* AOwner);
};

// Large values read and written through the dataset's blob streams (ftBlob,
// ftFmtMemo, ftTypedBinary; memo, wide memo and graphic below). A dataset
// without blob streams (CreateBlobStream gives null) raises EDatabaseError.
class TBlobField : public TField {
 public:
  explicit TBlobField(Component* AOwner);
  bool IsBlob() const override { return true; }
  // Set when the value was written through a stream since the record was read.
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  void LoadFromStream(TStream& Stream);  // replaces the value by all of Stream
  void SaveToStream(TStream& Stream);    // writes the value at Stream's position

  std::string AsString() const override;  // the bytes as they are
  // The text's bytes, given to the dataset as a text (CreateBlobTextStream).
  void SetAsString(std::string_view Value) override;
  std::vector<std::uint8_t> AsBytes() const override;
  void SetAsBytes(const std::vector<std::uint8_t>& Value) override;
  Variant AsVariant() const override;  // the bytes
  // Bytes as SetAsBytes; a string as SetAsString.
  void SetAsVariant(const Variant& Value) override;

 protected:
  TBlobField(Component* AOwner, TFieldType DataType);
  // Replaces the value; Text: the bytes are a text's (see SetAsString).
  void WriteBytes(const void* Data, std::size_t Size, bool Text = false);

 private:
  bool FModified = false;
};

// Text in a blob (ftMemo): AsVariant is the text.
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(Component* AOwner);
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
};

// UTF-16 text in a blob (ftWideMemo), held as UTF-16 code units in the
// machine's byte order.
class TWideMemoField : public TBlobField {
 public:
  explicit TWideMemoField(Component* AOwner);
  std::string AsString() const override;
  void SetAsString(std::string_view Value) override;
  std::u16string AsWideString() const override;
  void SetAsWideString(std::u16string_view Value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(Component* AOwner);
};

}  // namespace lumbra::platform
