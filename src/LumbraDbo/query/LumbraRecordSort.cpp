// The value comparators by field type, the sort text reader and the record
// sort over lists of record buffers.
#include "LumbraDbo/query/LumbraRecordSort.h"

#include <unicode/ucol.h>

#include <cstring>
#include <string>
#include <utility>

#include "LumbraDbo/dataset/LumbraRecordset.h"
#include "LumbraDbo/sqltext/LumbraSQLTokenizer.h"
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
  return CollateUtf8(C.Collator, StreamBytes(C.Recordset->MemoryStreamOf(A)),
                     StreamBytes(C.Recordset->MemoryStreamOf(B)));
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
  switch (ValueKindOf(FieldType)) {
    case vkAnsiText:
      return Directed<&CompareAnsiString>(Ascending);
    case vkInt32:
      return Directed<&CompareInt32>(Ascending);
    case vkBoolean:
      return Directed<&CompareBoolean>(Ascending);
    case vkFloat:
      return Directed<&CompareDouble>(Ascending);
    case vkScaled:
    case vkInt64:
      return Directed<&CompareInt64>(Ascending);
    case vkMemo:
      return Directed<&CompareMemo>(Ascending);
    case vkWideMemo:
      return Directed<&CompareWideMemo>(Ascending);
    case vkWideText:
      return Directed<&CompareWideString>(Ascending);
    default:
      // The first 32 bits of the value (a pool or stream position): an order
      // that is the same each time, in both directions.
      return &CompareInt32;
  }
}

bool IsCollatedType(TFieldType FieldType) {
  switch (ValueKindOf(FieldType)) {
    case vkAnsiText:
    case vkMemo:
    case vkWideMemo:
    case vkWideText:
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

namespace {

// The sort itself, over an array of items (record buffers, or records paired
// with their first key's value) and a key object that prepares the
// partition element (Prepare), compares an item with it (Compare) and may
// fetch an item's value ahead (Prefetch).
//
// Ranges of 16 items and more are partitioned around their middle item; the
// smaller side is sorted by recursion and the larger one by the loop, so the
// stack stays shallow whatever the order of the records. Smaller ranges are
// finished by insertion sort.
template <class Key, class Item>
void InsertionSort(Key& K, Item* Items, int L, int R) {
  for (int i = L + 1; i <= R; ++i) {
    const Item moving = Items[i];
    K.Prepare(moving);
    int j = i - 1;
    while (j >= L && K.Compare(Items[j]) > 0) {
      Items[j + 1] = Items[j];
      --j;
    }
    Items[j + 1] = moving;
  }
}

template <class Key, class Item>
void QuickSort(Key& K, Item* Items, int L, int R) {
  constexpr int Ahead = 8;  // items whose values are fetched ahead of the scans
  while (R - L >= 16) {
    K.Prepare(Items[static_cast<unsigned>(L + R) >> 1]);
    int I = L, J = R;
    do {
      while (true) {
        if (I + Ahead <= R) K.Prefetch(Items[I + Ahead]);
        if (K.Compare(Items[I]) >= 0) break;
        ++I;
      }
      while (true) {
        if (J - Ahead >= L) K.Prefetch(Items[J - Ahead]);
        if (K.Compare(Items[J]) <= 0) break;
        --J;
      }
      if (I <= J) {
        std::swap(Items[I], Items[J]);
        ++I;
        --J;
      }
    } while (I <= J);
    if (J - L < R - I) {
      if (L < J) QuickSort(K, Items, L, J);
      L = I;
    } else {
      if (I < R) QuickSort(K, Items, I, R);
      R = J;
    }
  }
  if (L < R) InsertionSort(K, Items, L, R);
}

// Every key through its comparator, over the record buffers themselves.
struct GeneralKeys {
  TLumbraRecordSort& Sort;
  std::int32_t Offset;  // of the first key
  void Prefetch(const std::uint8_t* Record) const { __builtin_prefetch(Record + Offset); }
  void Prepare(const std::uint8_t* Record) { Sort.PrepareMid(Record); }
  int Compare(const std::uint8_t* Record) const { return Sort.CompareRecord(Record); }
};

// A record with its one key's value taken out of it, so that the sort reads
// the values from one array instead of from every record in turn. The order
// is the one the key's comparator gives, nulls first.
template <class T>
struct Keyed {
  std::uint8_t* Record;
  T Value;
  bool Null;
};

inline int NullOrder(bool A, bool B) { return A == B ? 0 : (A ? -1 : 1); }

template <class T, bool Ascending>
struct NumberKey {
  Keyed<T> Mid{};
  void Prefetch(const Keyed<T>&) const {}
  void Prepare(const Keyed<T>& Item) { Mid = Item; }
  int Compare(const Keyed<T>& Item) const {
    if (Item.Null || Mid.Null) return NullOrder(Item.Null, Mid.Null);
    return Ascending ? Order(Item.Value, Mid.Value) : Order(Mid.Value, Item.Value);
  }
};

template <class Char>
struct TextValue {
  const Char* Data;
  std::size_t Size;
};

template <class Char, bool Ascending>
struct TextKey {
  UCollator* Collator;
  Keyed<TextValue<Char>> Mid{};
  void Prefetch(const Keyed<TextValue<Char>>& Item) const { __builtin_prefetch(Item.Value.Data); }
  void Prepare(const Keyed<TextValue<Char>>& Item) { Mid = Item; }
  int Compare(const Keyed<TextValue<Char>>& Item) const {
    if (Item.Null || Mid.Null) return NullOrder(Item.Null, Mid.Null);
    const TextValue<Char>& a = Ascending ? Item.Value : Mid.Value;
    const TextValue<Char>& b = Ascending ? Mid.Value : Item.Value;
    if constexpr (sizeof(Char) == 1)
      return CollateUtf8(Collator, std::string_view(a.Data, a.Size), std::string_view(b.Data, b.Size));
    else
      return CollateUtf16(Collator, a.Data, a.Size, b.Data, b.Size);
  }
};

// Sorts Records by one key whose value Read takes out of a record.
template <class T, class Key, class ReadValue>
void SortKeyed(Key K, std::uint8_t** Records, int Count, std::int32_t Offset, ReadValue Read) {
  std::vector<Keyed<T>> items(static_cast<std::size_t>(Count));
  for (int i = 0; i < Count; ++i) {
    const std::uint8_t* v = Records[i] + Offset;
    Keyed<T>& item = items[static_cast<std::size_t>(i)];
    item.Record = Records[i];
    item.Null = TLumbraRecordset::IsFieldNull(v);
    item.Value = item.Null ? T{} : Read(v);  // a packed key's null is 0
  }
  QuickSort(K, items.data(), 0, Count - 1);
  for (int i = 0; i < Count; ++i) Records[i] = items[static_cast<std::size_t>(i)].Record;
}

template <class T, bool Ascending>
void SortNumbers(std::uint8_t** Records, int Count, std::int32_t Offset) {
  SortKeyed<T>(NumberKey<T, Ascending>{}, Records, Count, Offset, [](const std::uint8_t* V) { return Load<T>(V); });
}

// A 32-bit key, its null flag and the record's position packed into one
// unsigned number (bit 63 set for a value, then the value in 32 bits whose
// unsigned order is the key's order, then 31 bits of position): one
// comparison per step over an array of numbers. Equal values come out in
// their former order.
struct PackedKey {
  std::uint64_t Mid = 0;
  void Prefetch(std::uint64_t) const {}
  void Prepare(std::uint64_t Item) { Mid = Item; }
  int Compare(std::uint64_t Item) const { return Order(Item, Mid); }
};

template <bool Ascending>
void SortInt32(std::uint8_t** Records, int Count, std::int32_t Offset) {
  std::vector<std::uint64_t> items(static_cast<std::size_t>(Count));
  for (int i = 0; i < Count; ++i) {
    const std::uint8_t* v = Records[i] + Offset;
    std::uint64_t item = static_cast<std::uint32_t>(i);
    if (!TLumbraRecordset::IsFieldNull(v)) {
      std::uint32_t u = static_cast<std::uint32_t>(Load<std::int32_t>(v)) ^ 0x80000000u;  // signed order, unsigned
      if (!Ascending) u = ~u;
      item |= std::uint64_t{1} << 63 | std::uint64_t{u} << 31;
    }
    items[static_cast<std::size_t>(i)] = item;
  }
  PackedKey key;
  QuickSort(key, items.data(), 0, Count - 1);
  const std::vector<std::uint8_t*> before(Records, Records + Count);
  for (int i = 0; i < Count; ++i) Records[i] = before[items[static_cast<std::size_t>(i)] & 0x7FFFFFFFu];
}

template <bool Ascending>
void SortTruths(std::uint8_t** Records, int Count, std::int32_t Offset) {
  SortKeyed<int>(NumberKey<int, Ascending>{}, Records, Count, Offset,
                 [](const std::uint8_t* V) { return Load<std::int16_t>(V) != 0 ? 1 : 0; });
}

template <bool Ascending>
void SortAnsiTexts(const TLumbraSortContext& C, std::uint8_t** Records, int Count, std::int32_t Offset) {
  const TLumbraRecordset& cache = *C.Recordset;
  SortKeyed<TextValue<char>>(TextKey<char, Ascending>{C.Collator}, Records, Count, Offset,
                             [&cache](const std::uint8_t* V) {
                               const std::string_view t = cache.GetAnsiString(V);
                               return TextValue<char>{t.data(), t.size()};
                             });
}

template <bool Ascending>
void SortWideTexts(const TLumbraSortContext& C, std::uint8_t** Records, int Count, std::int32_t Offset) {
  const TLumbraRecordset& cache = *C.Recordset;
  SortKeyed<TextValue<char16_t>>(TextKey<char16_t, Ascending>{C.Collator}, Records, Count, Offset,
                                 [&cache](const std::uint8_t* V) {
                                   const std::u16string_view t = cache.GetWideString(V);
                                   return TextValue<char16_t>{t.data(), t.size()};
                                 });
}

}  // namespace

// One key of a number or a text (the common sort, and every index) is
// sorted through a side array of the records and their values; any other
// sort compares in the records, key by key through the comparators.
void TLumbraRecordSort::Sort(std::uint8_t** Records, int Count) {
  if (Count <= 1 || FKeys.empty()) return;
  const TLumbraInMemoryIndexInfo& key = FKeys.front();
  const std::int32_t offset = key.FieldValueOffset;
  if (FKeys.size() == 1) {
    const TLumbraCompareColumnValue c = key.ValueComparator;
    if (c == &CompareInt32) return SortInt32<true>(Records, Count, offset);
    if (c == &Reversed<&CompareInt32>) return SortInt32<false>(Records, Count, offset);
    if (c == &CompareInt64) return SortNumbers<std::int64_t, true>(Records, Count, offset);
    if (c == &Reversed<&CompareInt64>) return SortNumbers<std::int64_t, false>(Records, Count, offset);
    if (c == &CompareDouble) return SortNumbers<double, true>(Records, Count, offset);
    if (c == &Reversed<&CompareDouble>) return SortNumbers<double, false>(Records, Count, offset);
    if (c == &CompareBoolean) return SortTruths<true>(Records, Count, offset);
    if (c == &Reversed<&CompareBoolean>) return SortTruths<false>(Records, Count, offset);
    if (c == &CompareAnsiString) return SortAnsiTexts<true>(FContext, Records, Count, offset);
    if (c == &Reversed<&CompareAnsiString>) return SortAnsiTexts<false>(FContext, Records, Count, offset);
    if (c == &CompareWideString) return SortWideTexts<true>(FContext, Records, Count, offset);
    if (c == &Reversed<&CompareWideString>) return SortWideTexts<false>(FContext, Records, Count, offset);
  }
  GeneralKeys keys{*this, offset};
  QuickSort(keys, Records, 0, Count - 1);
}

}  // namespace lumbra
