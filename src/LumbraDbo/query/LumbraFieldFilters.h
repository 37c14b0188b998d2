// Filters written as text: per field a list of comparisons (field filters),
// and the filter set of a dataset that parses a filter text into them, tests
// records of the record cache against them and collects the matching
// positions for locate and lookup. A dataset owns four sets: its filter, its
// locate filter, its lookup filter and the key filter of its lookup fields.
//
// Filter text: groups "Field op value [and|or|, [op] value ...]" separated by
// ";", e.g. "Age > 18 AND < 65; Name = J*", "City = Paris, Lyon",
// "Comment NULL", "Born = #2001-05-17#". For texts in an equality, "*" and
// "%" are wildcards: "a*" starts with a, "*a" ends with a, two or more stars
// wherever they stand ("*a*", "a*b*") contain the text without its stars,
// and a single star in the middle ("a*b") is a contains test of "ab".
// A minus sign ends a value (no negative numbers), and a quoted value that
// begins with an SQL section keyword is no value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LumbraDbo/query/LumbraInMemoryIndexes.h"
#include "LumbraDbo/query/LumbraIndexKeys.h"
#include "LumbraUtils.h"
#include "platform/Set.h"
#include "platform/Variant.h"
#include "platform/db/DbCommon.h"

namespace lumbra {

namespace platform {
class TCollator;
class TField;
}  // namespace platform

class TLumbraDataset;
class TLumbraRecordset;
class TLumbraFieldFilter;
class TLumbraFieldFilters;

// How an expression joins the result of the expressions before it.
enum TLumbraFilterLogicalOperators : std::uint8_t { opNone, opAnd, opOr };
// fmDirect: the filter text is tested in memory; fmSQL: it joins the
// statement's WHERE section; fmSQLDirect: the text before the first ";" joins
// the WHERE section and the rest is tested in memory.
enum TLumbraFilterMode : std::uint8_t { fmDirect, fmSQL, fmSQLDirect };
enum TLumbraFilterChange : std::uint8_t { fcSQLFilter, fcDirectFilters, fcLowerLimit, fcUpperLimit };
using TLumbraFilterChanges = platform::Set<TLumbraFilterChange>;

// A record test: FieldValue points at a field's value in a record buffer (the
// flag byte just before it), FilterValue at the expression's converted value.
using TFieldFilterExpAcceptValueFunc = bool (*)(TLumbraRecordset& Recordset, const std::uint8_t* FieldValue,
                                                const void* FilterValue);

// An expression's converted value: the member its field's type uses.
struct TLumbraFilterValue {
  std::int32_t Int32 = 0;
  std::int64_t Int64 = 0;
  double Float = 0;
  std::int16_t Boolean = 0;
  std::string Text;                               // 8-bit text and memo fields (UTF-8)
  std::u16string WideText;                        // wide text fields
  const platform::TCollator* Collator = nullptr;  // the owning set's, for texts
};

// One comparison of a field filter. The value is set before the operator:
// the operator chooses the tests, once, from the field's type, the value's
// wildcards and the set's case option.
class TLumbraFieldFilterExp {
 public:
  explicit TLumbraFieldFilterExp(TLumbraFieldFilter* Owner);
  TLumbraFieldFilterExp(const TLumbraFieldFilterExp&) = delete;
  TLumbraFieldFilterExp& operator=(const TLumbraFieldFilterExp&) = delete;

  TLumbraFilterComparisonOperators ComparisonOperator() const { return FComparisonOperator; }
  void SetComparisonOperator(TLumbraFilterComparisonOperators Value);
  const std::string& Value() const {
    if (FTextIsInteger) WriteIntegerText();
    return FTextValue;
  }
  // Converts the text by the field's type; a float, currency or BCD text
  // that is no number, and a date or date-time the database's conversion
  // refuses, raise EConvertError.
  void SetValue(const std::string& Value);
  // A key value of a locate, a lookup or a lookup field: the text is
  // compared as it is (stars and percent signs are no wildcards), for
  // equality, or, with Contains on a text field, as a part of the record's
  // text. Selects the CmpEqual tests; the converted value keeps its address,
  // so a prepared scan needs no new set-up. A value the field's type cannot
  // take raises EConvertError.
  void SetKeyValue(const std::string& Value, bool Contains);
  // The same for a key value as given: an integer on an integer field is
  // taken without the detour through its text (the same value as the text
  // would give, also for a number the field cannot hold); anything else as
  // its text.
  void SetKeyValue(const platform::Variant& Value, bool Contains);
  // The integer form of that: only the value changes, when this is an exact
  // key expression on an integer field already (false, nothing done,
  // otherwise).
  bool SetIntegerKey(std::int64_t Value);
  // The key value's text without the stars of a contains test.
  std::string_view KeyText() const;
  // A key value taken as it stands in a record of another dataset, whose
  // field has the same type as this one (not a text type): its bytes are
  // copied, nothing is converted.
  void SetKeyValueFromRecord(const std::uint8_t* FieldValue);
  // An exact key expression whose value is not given yet (zero).
  void SetKeyPlaceholder();
  TLumbraFilterLogicalOperators LogicalOperator() const { return FLogicalOperator; }
  void SetLogicalOperator(TLumbraFilterLogicalOperators Value) { FLogicalOperator = Value; }
  // The expression as filter text: " And = \"abc\"".
  std::string ExpressionText() const;

  // The tests (accept-all until an operator is chosen).
  TFieldFilterExpAcceptValueFunc AcceptValue;
  TFieldFilterExpAcceptValueFunc IsEqual;
  TFieldFilterExpAcceptValueFunc IsLesser;
  const void* FilterValue() const { return FValue; }

 private:
  TLumbraFieldFilter* FFieldFilter;
  TLumbraFilterLogicalOperators FLogicalOperator = opNone;
  TLumbraFilterComparisonOperators FComparisonOperator = CmpUnknown;
  std::unique_ptr<TLumbraFilterValue> FValueMem;
  const void* FValue = nullptr;
  // The value's text; an integer key keeps its number and writes the text
  // when it is asked for.
  mutable std::string FTextValue;
  mutable bool FTextIsInteger = false;
  std::int64_t FIntegerText = 0;
  void WriteIntegerText() const;
  // How a text equality is tested: by the wildcards of the value (a filter
  // text), or as a key (exact, or contains).
  enum TKeyMatch : std::uint8_t { kmWildcards, kmExact, kmContains };
  TKeyMatch FKeyMatch = kmWildcards;
};

// The filter of one field: its expressions, in the order added.
class TLumbraFieldFilter : public TLumbraObjectListOf<TLumbraFieldFilterExp>, public TLumbraIndexableFilter {
 public:
  TLumbraFieldFilter(TLumbraFieldFilters* FieldFilters, platform::TField* Field);
  ~TLumbraFieldFilter() override;

  TLumbraFieldFilters* FieldFilters() const { return FFieldFilters; }
  platform::TField* Field() const { return FField; }
  // Nothing for CmpUnknown, nor for an empty value unless the operator is
  // CmpNull or CmpNotNull. A value or operator that fails leaves the filter
  // as it was (the error is swallowed).
  void AddFilterExpression(TLumbraFilterLogicalOperators LogicalOperator,
                           TLumbraFilterComparisonOperators ComparisonOperator, const std::string& FilterValue);
  // A key condition (see TLumbraFieldFilterExp::SetKeyValue); a value the
  // field cannot take raises and adds nothing.
  void AddKeyCondition(const std::string& Value, bool Contains);
  void ClearFilter();
  bool Filtered() const { return FFiltered; }
  void SetFiltered(bool Value);
  bool HasFilterExpression() const { return Count() > 0; }
  // "\"Name\" = \"a\" Or = \"b\";", empty without expressions.
  std::string FilterText() const;
  // The running result of the expressions on one field value.
  bool AcceptValue(TLumbraRecordset& Recordset, const std::uint8_t* FieldValue) const;

  // Set by the lookup fields.
  int KeyFieldIndex() const { return FKeyFieldIndex; }
  void SetKeyFieldIndex(int Value) { FKeyFieldIndex = Value; }
  bool CanGetValueFromRecordBuffer() const { return FCanGetValueFromRecordBuffer; }
  void SetCanGetValueFromRecordBuffer(bool Value) { FCanGetValueFromRecordBuffer = Value; }

  // TLumbraIndexableFilter
  platform::TField* FilterField() const override { return FField; }
  int FilterExpressionCount() const override { return Count(); }
  TLumbraFilterComparisonOperators FilterExpressionOperator(int Index) const override {
    return Items(Index)->ComparisonOperator();
  }

 private:
  TLumbraFieldFilters* FFieldFilters;
  platform::TField* FField;
  TLumbraInMemoryIndex* FInMemoryIndex = nullptr;  // not used
  int FKeyFieldIndex = -1;
  bool FCanGetValueFromRecordBuffer = false;
  bool FFiltered = false;
};

// A filter set: one field filter per field of the dataset, at the field's Tag.
class TLumbraFieldFilters : public TLumbraObjectListOf<TLumbraFieldFilter> {
 public:
  using TNotifyEvent = std::function<void(TLumbraFieldFilters&)>;
  TLumbraFieldFilters(TLumbraDataset* Dataset, TNotifyEvent OnChange = nullptr);
  ~TLumbraFieldFilters() override;

  TLumbraDataset* Dataset() const { return FDataset; }
  // One field filter per field of the dataset (at the dataset's open); the
  // filter text is forgotten.
  void InitFieldFilters();
  // Drops every field filter (the dataset closes).
  void DestroyFieldFilters();

  // Builds the expressions of a filter text (see the head of this file);
  // nothing when it is the text last parsed. An unknown field or another
  // error reports the syntax error at level 3 (raised); a value without an
  // operator ends the parse quietly. Only a parse that ends normally enables
  // the field filters that have expressions.
  void ParseFilterText(const std::string& Value);
  // The locate form: KeyFields separated by ";", KeyValues one value or an
  // array; Options stored first.
  // The condition is one equality per key field, "Name= \"*Smi*\"; Age=
  // \"5\"" (stars around a text value with loPartialKey: it is a contains
  // test); Null matches null values. The expressions are made straight from
  // the values, so any value (a negative number, quotes, a keyword) is
  // compared as given, and a repeated call with other values or options only
  // changes the values and tests in place. An unknown field raises the
  // field-not-found error; a value a field cannot take raises EConvertError.
  void ParseFilterText(const std::string& KeyFields, const platform::Variant& KeyValues,
                       platform::TLocateOptions FilterOptions);
  // The same with key fields and values already split, and Text the
  // condition as filter text (kept as FilterText); the options stay.
  // Contains: stars around text values.
  void SetKeyConditions(const std::vector<platform::TField*>& Fields, const std::vector<platform::Variant>& Values,
                        bool Contains, const std::string& Text);
  // The key filter of lookup fields: one CmpEqual key expression per field
  // in Fields, its value given record by record (SetKeyValue,
  // SetKeyValueFromRecord); Text is kept as FilterText.
  void PrepareKeyConditions(const std::vector<platform::TField*>& Fields, const std::string& Text);
  void ClearFilters();
  // Forgets the results of the last scan.
  void ResetResults();
  void EnableFilters();
  void DisableFilters();
  void InitActiveFilters();
  // Every active field filter accepts the record (true when none is active).
  bool AcceptRecord(const std::uint8_t* RecordBuffer) const;
  // After InitActiveFilters: true when one field filter of one expression is
  // active, with its test, the field's offset in a record and the value to
  // give the test (the filter pass then calls the test alone).
  bool SingleTest(TFieldFilterExpAcceptValueFunc& Test, int& Offset, const void*& Value) const;
  // Fills Results with the visible positions of the accepted records.
  void ScanRecords();
  bool First();
  bool Next();
  bool Prior();
  bool Last();
  TLumbraFieldFilter* FilterByField(const platform::TField* Field) const;
  // An unknown name raises "Requested filter not found".
  TLumbraFieldFilter* FilterByFieldName(const std::string& Value) const;
  std::string GetFilterText(bool FilteredOnly) const;
  void BeginUpdate() { FUpdating = true; }
  void EndUpdate();
  bool Updating() const { return FUpdating; }
  void Assign(const TLumbraFieldFilters& Source);

  bool Filtered() const;
  // A locate's condition text is written when it is first asked for.
  const std::string& FilterText() const {
    if (FFilterTextPending) WriteLocateFilterText();
    return FFilterText;
  }
  platform::TGetResult MoveState() const { return FMoveState; }
  platform::TLocateOptions Options() const { return FOptions; }
  void SetOptions(platform::TLocateOptions Value) { FOptions = Value; }
  const TLumbraIntegerList& Results() const { return FResultRecordsList; }
  int CurrentRecordIndex() const { return FResultRecordsListCurrentRecordIndex; }
  int ResultRecordsMaxCount() const { return FResultRecordsMaxCount; }
  void SetResultRecordsMaxCount(int Value) { FResultRecordsMaxCount = Value < 1 ? 1 : Value; }
  const std::vector<TLumbraFieldFilter*>& ActiveFilters() const { return FActiveFilters; }
  // Whether the last scan was narrowed through an in-memory index.
  bool CanDoBinaryScan() const { return FCanDoBinaryScan; }
  // Whether scans may narrow through an in-memory index (on by default; off
  // gives the full scan, for comparison).
  bool AllowNarrowing() const { return FAllowNarrowing; }
  void SetAllowNarrowing(bool Value) { FAllowNarrowing = Value; }
  // The collation of the user's locale, with or without regard to case;
  // made once per set, when first needed.
  const platform::TCollator* Collator(bool CaseInsensitive);

  // For the field filters: a change.
  void Changed();

 private:
  bool Move(int Index);
  // The locate form's key values given in place to the key expressions of
  // the same key fields (false, nothing changed, when the set holds another
  // condition).
  bool UpdateLocateKeys(const platform::Variant* Values, std::size_t N, bool Partial);
  void WriteLocateFilterText() const;
  // Current: the filter's index, known to be current (null: looked up).
  void NarrowRange(TLumbraFieldFilter* Filter, const TLumbraInMemoryIndex* Current);
  void MapIndexPositions(const std::vector<std::uint8_t*>& Sorted);
  [[noreturn]] void SyntaxError(const std::string& Before);

  TLumbraDataset* FDataset;
  std::vector<TLumbraFieldFilter*> FActiveFilters;
  bool FCanDoBinaryScan = false;
  bool FAllowNarrowing = true;
  mutable std::string FFilterText;
  // FFilterText is the locate condition of FKeyFields still to be written
  // from FLocateKeyTexts (with stars when FLocatePartial).
  mutable bool FFilterTextPending = false;
  bool FLocatePartial = false;
  // The active tests were brought up to date with key values given in
  // place: the next InitActiveFilters has nothing to do.
  bool FKeyTestsCurrent = false;
  TLumbraFieldFilter* FInMemoryIndexedFilter = nullptr;
  // The one active filter the last scan narrowed through (dropped by every
  // change).
  TLumbraFieldFilter* FSingleIndexedFilter = nullptr;
  platform::TGetResult FMoveState = platform::grError;
  platform::TLocateOptions FOptions;
  int FRangeStart = 0;
  int FRangeStop = -1;
  TLumbraIntegerList FResultRecordsList;
  int FResultRecordsListCurrentRecordIndex = -1;
  int FResultRecordsListCurrentIndex = -1;
  int FResultRecordsMaxCount = 2147483647;
  bool FUpdating = false;
  // Holds the notifications back while a whole change is made, then puts
  // FUpdating back and tells the change once (defined with the parsers).
  class TOneNotification;
  TNotifyEvent FOnChange;
  std::unique_ptr<platform::TCollator> FCollators[2];
  // The active filters as the record test runs them: a filter of one
  // expression by that expression's test alone. Made by InitActiveFilters,
  // dropped by every change.
  struct TActiveTest {
    std::int32_t Offset;                  // of the field's value in a record
    TFieldFilterExpAcceptValueFunc Test;  // null: the filter's whole evaluation
    const void* Value;
    const TLumbraFieldFilter* Filter;
  };
  std::vector<TActiveTest> FActiveTests;
  bool FActiveTestsValid = false;
  std::vector<TLumbraIndexableFilter*> FCandidates;  // kept for their capacity
  std::string FKeyFieldsText;                        // the key list last read, and its fields
  std::vector<platform::TField*> FKeyFields;
  // The key values of the locate condition, for its text: an integer as
  // its number, anything else as its text.
  struct TLocateKeyText {
    bool IsInteger = false;
    std::int64_t Integer = 0;
    std::string Text;
  };
  std::vector<TLocateKeyText> FLocateKeyTexts;
  // The set holds one key expression on each of FKeyFields and nothing else
  // (checked by the first in-place update, dropped by every change).
  bool FLocateKeysHeld = false;
  bool FKeyFieldsValid = false;
  std::vector<int> FRunPositions;
  // The search copy of the last 32-bit integer index narrowed through, and
  // which index and generation it copies.
  TLumbraIndexKeys FIndexKeys;
  const TLumbraInMemoryIndex* FIndexKeysOf = nullptr;
  std::uint64_t FIndexKeysGeneration = 0;
  // The visible position of each entry of the last index narrowed through,
  // checked entry by entry before use.
  std::vector<int> FIndexPositions;
};

}  // namespace lumbra
