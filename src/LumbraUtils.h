// LumbraUtils.h — the small containers every collection of the component set
// is built on (pointer, object, integer and string lists, the bit array of
// named flags) and a few text routines. None of them is thread-safe; they are
// used on the main thread. Used by the schema, statement, tokenizer, record
// cache, filter and index modules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/StringList.h"

namespace lumbra {

// The largest number of slots a list can hold (hexadecimal 7FFFFFF).
inline constexpr int MaxListSize = 134217727;

// The list errors (EListError with the catalogue's texts 65210, 65211, 65212).
// Raised directly, never through a database's error object.
[[noreturn]] void RaiseListIndexError(int Index);
[[noreturn]] void RaiseListCapacityError();
[[noreturn]] void RaiseListCountError();

// A growable array of untyped pointers.
// Invariant: 0 <= Count() <= Capacity() <= MaxListSize.
// Growth when full: a quarter more above 64 slots, 16 more from 9 to 64, 4 more
// at 8 or fewer (so 4, 8, 12, 28, 44, 60, 76, 95, 118, ...).
class TLumbraList {
 public:
  TLumbraList() = default;
  virtual ~TLumbraList();
  TLumbraList(const TLumbraList&) = delete;
  TLumbraList& operator=(const TLumbraList&) = delete;

  int Add(void* Item);                  // returns the new item's index
  void Insert(int Index, void* Item);   // 0 <= Index <= Count, else 65210
  void Delete(int Index);               // 0 <= Index < Count, else 65210; the item is not destroyed
  int Remove(void* Item);               // IndexOf + Delete; the index, or -1
  int IndexOf(const void* Item) const;  // pointer equality; -1 when absent

  void* Items(int Index) const {  // 0 <= Index < Count, else 65210
    if (static_cast<unsigned>(Index) >= static_cast<unsigned>(FCount)) RaiseListIndexError(Index);
    return FList[Index];
  }

  int Count() const { return FCount; }
  // 0..MaxListSize, else 65212. Raising fills the new slots with null (and
  // first raises Capacity to NewCount); lowering cuts.
  void SetCount(int NewCount);
  int Capacity() const { return FCapacity; }
  void SetCapacity(int NewCapacity);  // Count..MaxListSize, else 65211

  // Count := 0, then Capacity := 0.
  virtual void Clear();

  // The slot array itself (Count() valid slots), for sorting and bulk moves.
  void** List() const { return FList; }

 protected:
  virtual void Grow();
  // Called before the slots [From, To) leave the list through Clear or a lower
  // Count. The owning object list destroys its items here.
  virtual void ReleaseItems(int From, int To) {}

 private:
  void** FList = nullptr;
  int FCount = 0;
  int FCapacity = 0;
};

// How an owning object list destroys one item.
using TLumbraFreeItem = void (*)(void* Item);

// The base of every schema, filter, index and token collection.
//
// Ownership: a list built with a TLumbraFreeItem owns its items. It destroys
// them when they leave through Clear, a lower Count, DeleteAndFree or the
// list's own destruction; null slots are skipped. Delete and Remove only take
// an item out: the caller then owns it. A list built without one (the
// default) only refers to its items and never destroys them. Collections use
// the typed face TLumbraObjectListOf<T> below, which supplies the deleter.
// A descendant that overrides Clear must call it from its own destructor.
class TLumbraObjectList : public TLumbraList {
 public:
  explicit TLumbraObjectList(TLumbraFreeItem FreeItem = nullptr) : FFreeItem(FreeItem) {}
  ~TLumbraObjectList() override;

  bool OwnsObjects() const { return FFreeItem != nullptr; }
  // Takes the item at Index out (65210 when out of range) and destroys it when
  // the list owns its items.
  void DeleteAndFree(int Index);

 protected:
  void ReleaseItems(int From, int To) override;

 private:
  TLumbraFreeItem FFreeItem;
};

// Typed face of the object list: the same list, with T* in and out, so that
// collections do not cast. Owns its items unless told otherwise; it destroys
// them as T, so a T whose descendants are stored needs a virtual destructor.
template <class T>
class TLumbraObjectListOf : public TLumbraObjectList {
 public:
  explicit TLumbraObjectListOf(bool OwnsObjects = true) : TLumbraObjectList(OwnsObjects ? &FreeAs : nullptr) {}

  int Add(T* AObject) { return TLumbraObjectList::Add(AObject); }
  // Takes the object over; it is destroyed if it cannot be added.
  int Add(std::unique_ptr<T> AObject) {
    const int i = TLumbraObjectList::Add(AObject.get());
    AObject.release();
    return i;
  }
  void Insert(int Index, T* AObject) { TLumbraObjectList::Insert(Index, AObject); }
  void Insert(int Index, std::unique_ptr<T> AObject) {
    TLumbraObjectList::Insert(Index, AObject.get());
    AObject.release();
  }
  int IndexOf(const T* AObject) const { return TLumbraObjectList::IndexOf(AObject); }
  int Remove(T* AObject) { return TLumbraObjectList::Remove(AObject); }
  T* Items(int Index) const { return static_cast<T*>(TLumbraObjectList::Items(Index)); }

 private:
  static void FreeAs(void* Item) { delete static_cast<T*>(Item); }
};

// The pointer list's shape for 32-bit integers; new slots hold 0.
class TLumbraIntegerList {
 public:
  TLumbraIntegerList() = default;
  virtual ~TLumbraIntegerList();
  TLumbraIntegerList(const TLumbraIntegerList&) = delete;
  TLumbraIntegerList& operator=(const TLumbraIntegerList&) = delete;

  int Add(std::int32_t Item);
  void Delete(int Index);                // 0 <= Index < Count, else 65210
  std::int32_t Items(int Index) const {  // 0 <= Index < Count, else 65210
    if (static_cast<unsigned>(Index) >= static_cast<unsigned>(FCount)) RaiseListIndexError(Index);
    return FList[Index];
  }
  int Count() const { return FCount; }
  void SetCount(int NewCount);  // as TLumbraList::SetCount
  int Capacity() const { return FCapacity; }
  void SetCapacity(int NewCapacity);  // as TLumbraList::SetCapacity
  virtual void Clear();

 protected:
  virtual void Grow();

 private:
  std::int32_t* FList = nullptr;
  int FCount = 0;
  int FCapacity = 0;
};

// Pools of string values of the record cache: UTF-8 texts of 8-bit fields and
// UTF-16 texts of wide-string fields. The list owns its strings. These lists
// make no range checks (they sit on the record cache's hot path): the caller
// keeps Index within 0..Count-1 and never sets Capacity below Count. Growth
// follows the pointer list's rule; SetCapacity reallocates to exactly its value.
class TLumbraAnsiStringList final {
 public:
  TLumbraAnsiStringList() = default;
  TLumbraAnsiStringList(const TLumbraAnsiStringList&) = delete;
  TLumbraAnsiStringList& operator=(const TLumbraAnsiStringList&) = delete;

  int Add(std::string S);  // appends; returns the new index
  void Delete(int Index);  // releases the string, shifts the rest down
  const std::string& Items(int Index) const { return FList[Index]; }
  void SetItems(int Index, std::string S) { FList[Index] = std::move(S); }
  int Count() const { return FCount; }
  int Capacity() const { return FCapacity; }
  void SetCapacity(int NewCapacity);
  void Grow();
  void Clear();  // releases every string; count and capacity 0

 private:
  std::unique_ptr<std::string[]> FList;
  int FCount = 0;
  int FCapacity = 0;
};

class TLumbraWideStringList final {
 public:
  TLumbraWideStringList() = default;
  TLumbraWideStringList(const TLumbraWideStringList&) = delete;
  TLumbraWideStringList& operator=(const TLumbraWideStringList&) = delete;

  int Add(std::u16string S);
  void Delete(int Index);
  const std::u16string& Items(int Index) const { return FList[Index]; }
  void SetItems(int Index, std::u16string S) { FList[Index] = std::move(S); }
  int Count() const { return FCount; }
  int Capacity() const { return FCapacity; }
  void SetCapacity(int NewCapacity);
  void Grow();
  void Clear();

 private:
  std::unique_ptr<std::u16string[]> FList;
  int FCount = 0;
  int FCapacity = 0;
};

// Maps a 32-bit mask onto named flags, e.g. Kexi's column constraints:
// items "NoConstraints,AutoInc,Unique,...", zero-based, so bit 0 is AutoInc and
// the zero item NoConstraints is 1 exactly when no other item is set.
// Items are separated by "," or ";"; every piece is an item (an empty piece
// gives an item with an empty name). Each item is kept as a line name=0|1.
class TLumbraBitArray {
 public:
  TLumbraBitArray() = default;  // no items, zero-based

  const std::string& Items() const { return FItems; }
  void SetItems(const std::string& Value);
  bool IsZeroBased() const { return FIsZeroBased; }
  void SetIsZeroBased(bool Value);
  // Read: the set items from the first value item on, as bits (first 32 only).
  std::uint32_t Value() const;
  // Write: rebuilds the items and sets one item per bit. A set bit beyond the
  // last item raises the string list's index error.
  void SetValue(std::uint32_t Value);

  // True when the item named Item (any ASCII case) holds a non-zero number.
  bool IsTrue(const std::string& Item) const;
  // Sets the named item (an unknown name changes nothing), then keeps the zero item.
  void SetItemValue(const std::string& Item, bool Value);

  // One line per item: name=0 or name=1.
  const platform::StringList& InternalItems() const { return FInternalItems; }

 private:
  void BuildItems();
  void UpdateZeroItem();

  bool FIsZeroBased = true;
  std::string FItems;
  platform::StringList FInternalItems;
  std::uint16_t FOffset = 1;  // index of the item that carries bit 0
  std::uint32_t FValue = 0;   // last value assigned
  bool FUpdating = false;     // set while the zero item is recomputed
};

// The largest 1-based start p, 1 <= p <= MaxStart, at which SubStr occurs in
// Buffer; 0 when there is none. Positions that would reach past the end of
// Buffer never match. An empty SubStr occurs at every position up to
// Buffer's length + 1. The filters' ends-with test passes
// MaxStart = length(Buffer) - length(SubStr) + 1.
int LastPos(std::u16string_view SubStr, std::u16string_view Buffer, int MaxStart);
int LastPos(std::string_view SubStr, std::string_view Buffer, int MaxStart);

// Conversions. The system's 8-bit code page is UTF-8, so the 8-bit routines
// keep valid text as it is; a broken UTF-8 sequence becomes U+FFFD.
std::string WideStringToUtf8(std::u16string_view Text);  // UTF-16 to its UTF-8 bytes
std::string Utf8ToAnsi(std::string_view Text);           // UTF-8 to the 8-bit code page
std::string AnsiToUtf8(std::string_view Text);           // 8-bit code page to UTF-8
// A copy of a zero-terminated UTF-16 text (empty for null).
std::u16string WideCharToString(const char16_t* Text);

}  // namespace lumbra
