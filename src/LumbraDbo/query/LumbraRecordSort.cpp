// The value comparators by field type, the sort text reader and the record
// sort over lists of record buffers.
#include "LumbraDbo/query/LumbraRecordSort.h"

#include <unicode/ucol.h>

#include <cstring>
#include <string>
#include <utility>

#include "LumbraDbo/dataset/LumbraRecordset.h"
#include "LumbraDbo/sql/LumbraSQLTokenizer.h"
#include "LumbraErrorLang.h"
#include "platform/Format.h"
#include "platform/Locale.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"

namespace lumbra {

namespace {

template <class T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

template <class T>
int Order(T A, T B) {
  return (A > B) - (A < B);
}

int CompareInt32(const TLumbraSortContext&, const std::uint8_t* A, const std::uint8_t* B) {
  return Order(Load<std::int32_t>(A), Load<std::int32_t>(B));
}

int CompareInt64(const TLumbraSortContext&, const std::uint8_t* A, const std::uint8_t* B) {
  return Order(Load<std::int64_t>(A), Load<std::int64_t>(B));
}

int CompareDouble(const TLumbraSortContext&, const std::uint8_t* A, const std::uint8_t* B) {
  return Order(Load<double>(A), Load<double>(B));
}

// False before true; any non-zero value is true.
int CompareBoolean(const TLumbraSortContext&, const std::uint8_t* A, const std::uint8_t* B) {
  return Order(Load<std::int16_t>(A) != 0 ? 1 : 0, Load<std::int16_t>(B) != 0 ? 1 : 0);
}

int CollateUtf8(UCollator* Collator, std::string_view A, std::string_view B) {
  UErrorCode status = U_ZERO_ERROR;
  return ucol_strcollUTF8(Collator, A.data(), static_cast<int32_t>(A.size()), B.data(), static_cast<int32_t>(B.size()),
                          &status);
}

int CollateUtf16(UCollator* Collator, const char16_t* A, std::size_t ALength, const char16_t* B, std::size_t BLength) {
  return ucol_strcoll(Collator, reinterpret_cast<const UChar*>(A), static_cast<int32_t>(ALength),
                      reinterpret_cast<const UChar*>(B), static_cast<int32_t>(BLength));
}

int CompareAnsiString(const TLumbraSortContext& C, const std::uint8_t* A, const std::uint8_t* B) {
  return CollateUtf8(C.Collator, C.Recordset->GetAnsiString(A), C.Recordset->GetAnsiString(B));
}

int CompareWideString(const TLumbraSortContext& C, const std::uint8_t* A, const std::uint8_t* B) {
  const std::u16string_view a = C.Recordset->GetWideString(A);
  const std::u16string_view b = C.Recordset->GetWideString(B);
  return CollateUtf16(C.Collator, a.data(), a.size(), b.data(), b.size());
}

std::string_view StreamBytes(const platform::TMemoryStream* S) {
  if (!S || S->Size() == 0) return {};
  return {reinterpret_cast<const char*>(S->Memory()), static_cast<std::size_t>(S->Size())};
}

// A memo holds 8-bit text (UTF-8), a wide memo UTF-16 code units.
int CompareMemo(const TLumbraSortContext& C, const std::uint8_t* A, const std::uint8_t* B) {
  return CollateUtf8(C.Collator, StreamBytes(C.Recordset->MemoryStreamOf(A)), StreamBytes(C.Recordset->MemoryStreamOf(B)));
}

int CompareWideMemo(const TLumbraSortContext& C, const std::uint8_t* A, const std::uint8_t* B) {
  const std::string_view a = StreamBytes(C.Recordset->MemoryStreamOf(A));
  const std::string_view b = StreamBytes(C.Recordset->MemoryStreamOf(B));
  return CollateUtf16(C.Collator, reinterpret_cast<const char16_t*>(a.data()), a.size() / 2,
                      reinterpret_cast<const char16_t*>(b.data()), b.size() / 2);
}

template <TLumbraCompareColumnValue Ascending>
int Reversed(const TLumbraSortContext& C, const std::uint8_t* A, const std::uint8_t* B) {
  return Ascending(C, B, A);
}

template <TLumbraCompareColumnValue Ascending>
TLumbraCompareColumnValue Directed(bool IsAscending) {
  return IsAscending ? Ascending : &Reversed<Ascending>;
}

bool IsNameToken(TLumbraSQLTokenType Type) { return Type == ttIdentifier || Type == ttUnknown || Type == ttNumber; }

}  // namespace

TLumbraCompareColumnValue CompareColumnValueFor(TFieldType FieldType, bool Ascending) {
  switch (FieldType) {
    case ftString: case ftFixedChar:
      return Directed<&CompareAnsiString>(Ascending);
    case ftSmallint: case ftInteger: case ftWord: case ftDate: case ftTime:
      return Directed<&CompareInt32>(Ascending);
    case ftBoolean:
      return Directed<&CompareBoolean>(Ascending);
    case ftFloat: case ftCurrency: case ftDateTime:
      return Directed<&CompareDouble>(Ascending);
    case ftBCD: case ftAutoInc: case ftLargeint:
      return Directed<&CompareInt64>(Ascending);
    case ftMemo: case ftFmtMemo:
      return Directed<&CompareMemo>(Ascending);
    case ftWideMemo:
      return Directed<&CompareWideMemo>(Ascending);
    case ftWideString:
      return Directed<&CompareWideString>(Ascending);
    default:
      // The first 32 bits of the value (a pool or stream position): an order
      // that is the same each time, in both directions.
      return &CompareInt32;
  }
}

bool IsCollatedType(TFieldType FieldType) {
  switch (FieldType) {
    case ftString: case ftFixedChar: case ftMemo: case ftFmtMemo: case ftWideMemo: case ftWideString:
      return true;
    default:
      return false;
  }
}

TLumbraInMemoryIndexInfo MakeIndexInfo(const TLumbraRecordset& Recordset, platform::TField* Field, bool Ascending) {
  TLumbraInMemoryIndexInfo info;
  info.Field = Field;
  info.Ascending = Ascending;
  const int slot = Field->Tag();
  info.FieldValueOffset = slot >= 0 && slot < Recordset.FieldsCount() ? Recordset.FieldValueOffset(slot) : -1;
  info.ValueComparator = CompareColumnValueFor(Field->DataType(), Ascending);
  return info;
}

// The tokens of the text are walked from the first name on. A name is a run
// of adjacent word tokens (an unquoted name with letters beyond ASCII comes
// as several tokens); quotes and brackets only delimit it. The identifier
// after it, before the next comma, is its direction word; the next entry
// begins with the next name.
void ReadSortText(platform::TDataSet& Dataset, const TLumbraRecordset* Recordset, std::string_view Text,
                  TLumbraInMemoryIndexInfos& Keys) {
  TLumbraSQLTokenizer tokenizer;
  tokenizer.SetText(std::string(Text));
  const TLumbraSQLTokens& tokens = tokenizer.Tokens();
  const int n = tokens.Count();
  TLumbraInMemoryIndexInfos keys;
  int i = 0;
  while (i < n) {
    while (i < n && tokens.Items(i)->TokenType != ttIdentifier && tokens.Items(i)->TokenType != ttUnknown) ++i;
    if (i >= n) break;
    std::string name;
    while (i < n && IsNameToken(tokens.Items(i)->TokenType)) name += tokens.Items(i++)->Text;
    // The closing quote or bracket of a quoted name.
    if (i < n && tokens.Items(i)->TokenType != ttWhitespace && tokens.Items(i)->TokenType != ttComma) ++i;
    bool ascending = true;
    int k = i;
    while (k < n && tokens.Items(k)->TokenType == ttWhitespace) ++k;
    if (k < n && tokens.Items(k)->TokenType == ttIdentifier) {
      std::string word = tokens.Items(k)->Text;
      for (char& c : word)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      ascending = word == "ASC";
      i = k + 1;
    }
    if (static_cast<int>(keys.size()) >= MaxSortKeys)
      platform::DatabaseError(platform::Format(LumbraMsg(msgDatasetSortTooManyFields), {MaxSortKeys}), &Dataset);
    platform::TField* field = Dataset.FieldByName(name);
    TLumbraInMemoryIndexInfo info;
    if (Recordset) {
      info = MakeIndexInfo(*Recordset, field, ascending);
    } else {
      info.Field = field;
      info.Ascending = ascending;
      info.FieldValueOffset = -1;
      info.ValueComparator = CompareColumnValueFor(field->DataType(), ascending);
    }
    keys.push_back(info);
  }
  Keys = std::move(keys);
}

// ---------------------------------------------------------------------------
// The record sort

TLumbraRecordSort::TLumbraRecordSort(const TLumbraRecordset& Recordset, const TLumbraInMemoryIndexInfos& Keys)
    : FKeys(Keys), FMid(Keys.size()) {
  FContext.Recordset = &Recordset;
  for (const TLumbraInMemoryIndexInfo& key : Keys) {
    if (!key.Field || !IsCollatedType(key.Field->DataType())) continue;
    FCollator = std::make_unique<platform::TCollator>();
    FContext.Collator = FCollator->Handle();
    break;
  }
}

TLumbraRecordSort::~TLumbraRecordSort() = default;

void TLumbraRecordSort::PrepareMid(const std::uint8_t* Record) {
  const std::size_t n = FKeys.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t* value = Record + FKeys[k].FieldValueOffset;
    FMid[k].FieldIsNull = TLumbraRecordset::IsFieldNull(value);
    FMid[k].FieldBuffer = value;
  }
}

int TLumbraRecordSort::CompareRecord(const std::uint8_t* Record) const {
  const std::size_t n = FKeys.size();
  for (std::size_t k = 0; k < n; ++k) {
    const TLumbraInMemoryIndexInfo& key = FKeys[k];
    const std::uint8_t* value = Record + key.FieldValueOffset;
    const bool isNull = TLumbraRecordset::IsFieldNull(value);
    const TMidRecordBuffer& mid = FMid[k];
    if (!isNull && !mid.FieldIsNull) {
      const int c = key.ValueComparator(FContext, value, mid.FieldBuffer);
      if (c != 0) return c;
    } else if (isNull != mid.FieldIsNull) {
      return isNull ? -1 : 1;
    }
  }
  return 0;
}

void TLumbraRecordSort::Sort(std::uint8_t** Records, int Count) {
  if (Count <= 1 || FKeys.empty()) return;
  QuickSort(Records, 0, Count - 1);
}

// Ranges of 16 records and more are partitioned around their middle record;
// the smaller side is sorted by recursion and the larger one by the loop, so
// the stack stays shallow whatever the order of the records.
void TLumbraRecordSort::QuickSort(std::uint8_t** Records, int L, int R) {
  constexpr int Ahead = 8;  // records whose values are fetched ahead of the scans
  while (R - L >= 16) {
    PrepareMid(Records[static_cast<unsigned>(L + R) >> 1]);
    const std::int32_t offset = FKeys[0].FieldValueOffset;
    int I = L, J = R;
    do {
      while (true) {
        if (I + Ahead <= R) __builtin_prefetch(Records[I + Ahead] + offset);
        if (CompareRecord(Records[I]) >= 0) break;
        ++I;
      }
      while (true) {
        if (J - Ahead >= L) __builtin_prefetch(Records[J - Ahead] + offset);
        if (CompareRecord(Records[J]) <= 0) break;
        --J;
      }
      if (I <= J) {
        std::swap(Records[I], Records[J]);
        ++I;
        --J;
      }
    } while (I <= J);
    if (J - L < R - I) {
      if (L < J) QuickSort(Records, L, J);
      L = I;
    } else {
      if (I < R) QuickSort(Records, I, R);
      R = J;
    }
  }
  if (L < R) InsertionSort(Records, L, R);
}

void TLumbraRecordSort::InsertionSort(std::uint8_t** Records, int L, int R) {
  for (int i = L + 1; i <= R; ++i) {
    std::uint8_t* moving = Records[i];
    PrepareMid(moving);
    int j = i - 1;
    while (j >= L && CompareRecord(Records[j]) > 0) {
      Records[j + 1] = Records[j];
      --j;
    }
    Records[j + 1] = moving;
  }
}

}  // namespace lumbra
