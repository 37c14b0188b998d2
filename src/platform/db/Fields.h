// Field definitions (what a dataset's rows hold), fields (typed access to the
// active record's values), the field list of a dataset with its name lookup,
// and the lookup list of cached lookup values. The typed field classes are in
// FieldClasses.h; the dataset that owns all of them in DataSet.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Component.h"
#include "platform/Variant.h"
#include "platform/db/DbCommon.h"

namespace lumbra::platform {

class TDataSet;
class TField;
class TFieldDefs;

// One column as the dataset's cursor describes it.
class TFieldDef {
 public:
  TFieldDef(TFieldDefs* Collection, std::string Name, TFieldType DataType, int Size, bool Required, int FieldNo)
      : FCollection(Collection),
        FName(std::move(Name)),
        FDataType(DataType),
        FSize(Size),
        FRequired(Required),
        FFieldNo(FieldNo) {}

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value) { FDataType = Value; }
  int Size() const { return FSize; }  // characters of a text, bytes of ftBytes, decimals of ftBCD
  void SetSize(int Value) { FSize = Value; }
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value) { FPrecision = Value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  int FieldNo() const { return FFieldNo; }  // 1-based position in the cursor
  void SetFieldNo(int Value) { FFieldNo = Value; }
  TFieldDefs* Collection() const { return FCollection; }
  int Index() const;

  // A field of the dataset's class for DataType, named and sized after this
  // definition, owned by Owner and put in the dataset's field list.
  // EDatabaseError when the dataset has no field class for the type.
  TField* CreateField(Component* Owner) const;

 private:
  TFieldDefs* FCollection;
  std::string FName;
  TFieldType FDataType;
  int FSize;
  int FPrecision = 0;
  bool FRequired;
  int FFieldNo;
};

// The field definitions of a dataset, in cursor order. Owns its items.
class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* DataSet) : FDataSet(DataSet) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  TDataSet* DataSet() const { return FDataSet; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // REQUIRES: 0 <= Index < Count(); EListError otherwise.
  TFieldDef& operator[](int Index) const;
  // Appends a definition numbered Count() + 1. A name already present
  // (without regard to case) raises EDatabaseError.
  TFieldDef& Add(const std::string& Name, TFieldType DataType, int Size = 0, bool Required = false);
  TFieldDef* Find(const std::string& Name) const;  // null when absent
  int IndexOf(const std::string& Name) const;      // -1 when absent
  void Clear() { FItems.clear(); }

 private:
  friend class TFieldDef;
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
};

// Key/value pairs a lookup field caches when its LookupCache is on.
class TLookupList {
 public:
  void Add(const Variant& Key, const Variant& Value) { FItems.push_back({Key, Value}); }
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  Variant ValueOfKey(const Variant& Key) const;  // Null when no entry has Key

 private:
  struct Item {
    Variant Key;
    Variant Value;
  };
  std::vector<Item> FItems;
};

// A field: typed access to one value of the dataset's active record (or of
// the record a computation is about, see TDataSetState).
//
// Persistent and created fields: fields that exist when the dataset opens are
// persistent and stay after it closes; when there are none, the dataset
// creates one per field definition on open (owned by the dataset) and
// destroys them on close.
//
// Values: the As... getters and setters convert between the field's type and
// the asked one; a conversion that makes no sense raises EDatabaseError
// ("Cannot access field 'X' as type Y"), a text that is no value of the type
// EConvertError. A null value reads as 0, false, "" or Null. Each setter
// passes the value in the field's native form (DbCommon.h) straight to the
// dataset's SetFieldData, which validates, stores and notifies.
class TField : public Component {
 public:
  explicit TField(Component* AOwner);
  ~TField() override;

  // The dataset whose Fields list holds this field; setting it moves the
  // field there (EDatabaseError while either dataset is open).
  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value);
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& Value);
  // The caption; the field name when none was set.
  const std::string& DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const std::string& Value) { FDisplayLabel = Value; }
  TFieldType DataType() const { return FDataType; }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind Value);
  bool Calculated() const { return FFieldKind == fkCalculated; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  // The definition's number for a bound data field, -1 for a calculated or
  // lookup field, 0 while unbound.
  int FieldNo() const { return FFieldNo; }
  int Index() const;  // position in the dataset's Fields, -1 without dataset
  int Size() const { return FSize; }
  void SetSize(int Value);
  // Free for the dataset's use (the record cache keeps the slot index here).
  int Tag() const { return FTag; }
  void SetTag(int Value) { FTag = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }
  virtual bool IsBlob() const { return false; }
  // Not read-only, a dataset that can modify, and (for data fields) in a
  // state that writes.
  bool CanModify() const;

  // Lookup fields: KeyFields (of this dataset) are matched with
  // LookupKeyFields of LookupDataSet; the value is that record's
  // LookupResultField. Names lists are ';'-separated.
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* Value);
  const std::string& KeyFields() const { return FKeyFields; }
  void SetKeyFields(const std::string& Value) { FKeyFields = Value; }
  const std::string& LookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(const std::string& Value) { FLookupKeyFields = Value; }
  const std::string& LookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(const std::string& Value) { FLookupResultField = Value; }
  bool LookupCache() const { return FLookupCache; }
  void SetLookupCache(bool Value) { FLookupCache = Value; }
  TLookupList& LookupList() { return FLookupList; }
  // Refills LookupList from every record of LookupDataSet (left empty when
  // it is not open); its cursor is put back where it was.
  void RefreshLookupList();

  // Values.
  bool IsNull() const { return !GetData(nullptr); }
  void Clear() { SetData(nullptr); }
  virtual std::string AsString() const;
  virtual void SetAsString(std::string_view Value);
  virtual std::u16string AsWideString() const;
  virtual void SetAsWideString(std::u16string_view Value);
  virtual std::int32_t AsInteger() const;
  virtual void SetAsInteger(std::int32_t Value);
  virtual std::int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(std::int64_t Value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double Value);
  virtual double AsCurrency() const { return AsFloat(); }
  virtual void SetAsCurrency(double Value) { SetAsFloat(Value); }
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool Value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime Value);
  virtual std::vector<std::uint8_t> AsBytes() const;
  virtual void SetAsBytes(const std::vector<std::uint8_t>& Value);
  virtual Variant AsVariant() const;
  // Null clears; other kinds are converted to the field's type.
  virtual void SetAsVariant(const Variant& Value);
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& Value) { SetAsVariant(Value); }
  std::string Text() const { return AsString(); }
  void SetText(std::string_view Value) { SetAsString(Value); }
  // The value before the current edit, and the one being written.
  Variant OldValue() const;
  Variant NewValue() const;

  // Exchange with the dataset, in the native form of DataType().
  // GetData: false for null; Buffer may be null to ask only that.
  bool GetData(void* Buffer) const;
  // Buffer null makes the value null.
  void SetData(const void* Buffer);
  // The dataset's SetFieldData calls this before storing Buffer: OnValidate
  // runs, and the field's getters read the value being stored meanwhile.
  void Validate(const void* Buffer) {
    if (OnValidate) DoValidate(Buffer);
  }
  // Called by the dataset's field-change notification.
  void Change() {
    if (OnChange) OnChange(*this);
  }

  std::function<void(TField&)> OnChange;
  std::function<void(TField&)> OnValidate;  // raise to refuse the value

 protected:
  void SetDataType(TFieldType Value) { FDataType = Value; }
  [[noreturn]] void AccessError(const char* TypeName) const;
  void Notification(Component* AComponent, TOperation Operation) override;

 private:
  friend class TDataSet;
  friend class TFieldDef;
  void DoValidate(const void* Buffer);
  bool ReadValidating(void* Buffer) const;
  Variant ValueInState(TDataSetState State) const;

  TDataSet* FDataSet = nullptr;
  std::string FFieldName;
  std::string FDisplayLabel;
  TFieldType FDataType = lumbra::ftUnknown;
  TFieldKind FFieldKind = fkData;
  int FFieldNo = 0;
  int FSize = 0;
  int FTag = 0;
  bool FReadOnly = false;
  bool FRequired = false;
  bool FVisible = true;
  bool FInValidate = false;
  const void* FValidating = nullptr;  // the value OnValidate looks at
  TDataSet* FLookupDataSet = nullptr;
  std::string FKeyFields;
  std::string FLookupKeyFields;
  std::string FLookupResultField;
  bool FLookupCache = false;
  TLookupList FLookupList;
};

// The fields of a dataset, in order. Does not own them (their owner
// component does); a field leaves the list when it is destroyed.
class TFields {
 public:
  explicit TFields(TDataSet* DataSet) : FDataSet(DataSet) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  int Count() const { return static_cast<int>(FList.size()); }
  // REQUIRES: 0 <= Index < Count(); EListError otherwise.
  TField* operator[](int Index) const;
  TField* FindField(std::string_view Name) const;    // without regard to case; null when absent
  TField* FieldByName(std::string_view Name) const;  // EDatabaseError "Field 'X' not found"
  TField* FieldByNumber(int FieldNo) const;          // null when absent
  int IndexOf(const TField* Field) const;
  const std::vector<TField*>& List() const { return FList; }
  // How many fields of the list are Required (the post's check skips the
  // list when none is).
  int RequiredCount() const { return FRequiredCount; }

 private:
  friend class TField;
  friend class TDataSet;
  void Add(TField* Field);
  void Remove(TField* Field);

  TDataSet* FDataSet;
  std::vector<TField*> FList;
  int FRequiredCount = 0;
};

}  // namespace lumbra::platform
