// LumbraUtils.cpp — the containers and text routines of LumbraUtils.h.
// The pointer and integer lists keep their slots in one realloc'ed block; the
// string pools keep an array of strings that is reallocated (moved) on growth.
#include "LumbraUtils.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "LumbraErrorLang.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Utf.h"

namespace lumbra {

// The index is written in decimal into the %s of the catalogue text, giving for instance "Error
// while accessing list item 7". Every caller raises before touching its slots, so the list is
// unchanged when the exception propagates.
void RaiseListIndexError(int Index) {
  throw platform::EListError(platform::Format(LumbraMsg(msgListIndexError), {std::to_string(Index)}));
}

// Raised by SetCapacity when asked for less room than the items in use, or for more than
// MaxListSize.
void RaiseListCapacityError() { throw platform::EListError(LumbraMsg(msgListCapacityError)); }

// Raised by SetCount for a negative count or for one above MaxListSize.
void RaiseListCountError() { throw platform::EListError(LumbraMsg(msgListCountError)); }

namespace {

// The growth rule shared by every list.
int GrownCapacity(int Capacity) {
  // Up to 8 slots a list grows by 4, from 9 to 64 by 16, and above 64 by a quarter. Example: 0, 4,
  // 8, 12, 28, 44, 60, 76, 95.
  int delta;
  if (Capacity > 64)
    delta = Capacity / 4;
  else if (Capacity > 8)
    delta = 16;
  else
    delta = 4;
  return Capacity + delta;
}

// Resizes a block of trivially copyable slots to exactly NewCapacity slots.
template <class T>
void ReallocSlots(T*& List, int NewCapacity) {
  // A capacity of 0 frees the block instead of calling realloc with size 0, so an empty list holds
  // a null pointer.
  if (NewCapacity == 0) {
    std::free(List);
    List = nullptr;
    return;
  }
  void* p = std::realloc(List, static_cast<std::size_t>(NewCapacity) * sizeof(T));
  // On failure realloc leaves the old block in place, and the callers update their capacity only
  // after this returns, so block and capacity still agree when bad_alloc propagates.
  if (!p) throw std::bad_alloc();
  List = static_cast<T*>(p);
}

// Moves the strings of a pool into a new array of exactly NewCapacity slots.
template <class S>
void ReallocStrings(std::unique_ptr<S[]>& List, int Count, int NewCapacity) {
  assert(NewCapacity >= Count && "a string pool's capacity never drops below its count");
  if (NewCapacity == 0) {
    List.reset();
    return;
  }
  // make_unique<S[]> value-initialises every slot, so the slots past Count start as empty strings.
  auto fresh = std::make_unique<S[]>(static_cast<std::size_t>(NewCapacity));
  // The strings are moved, not copied; the old array and its emptied strings are destroyed when
  // List takes the new one.
  for (int i = 0; i < Count && i < NewCapacity; ++i) fresh[i] = std::move(List[i]);
  List = std::move(fresh);
}

}  // namespace

// ---- TLumbraList ----

TLumbraList::~TLumbraList() {
  // The base part only: a descendant's own Clear has run in its destructor.
  TLumbraList::Clear();
}

// Returns the index the item got; a full block first grows by GrownCapacity.
int TLumbraList::Add(void* Item) {
  if (FCount == FCapacity) Grow();
  FList[FCount] = Item;
  return FCount++;
}

void TLumbraList::Insert(int Index, void* Item) {
  // Index == FCount is allowed and appends. The tail is shifted one slot to the right with memmove
  // because the source and target ranges overlap.
  if (Index < 0 || Index > FCount) RaiseListIndexError(Index);
  if (FCount == FCapacity) Grow();
  if (Index < FCount)
    std::memmove(FList + Index + 1, FList + Index, static_cast<std::size_t>(FCount - Index) * sizeof(void*));
  FList[Index] = Item;
  ++FCount;
}

void TLumbraList::Delete(int Index) {
  // Only the slot is removed; the item itself is not released, because ReleaseItems is not called
  // here.
  if (Index < 0 || Index >= FCount) RaiseListIndexError(Index);
  --FCount;
  if (Index < FCount)
    std::memmove(FList + Index, FList + Index + 1, static_cast<std::size_t>(FCount - Index) * sizeof(void*));
}

// Only the first slot holding Item is removed; the result is its old index, or -1 when Item is
// absent.
int TLumbraList::Remove(void* Item) {
  const int i = IndexOf(Item);
  if (i >= 0) Delete(i);
  return i;
}

int TLumbraList::IndexOf(const void* Item) const {
  for (int i = 0; i < FCount; ++i)
    if (FList[i] == Item) return i;
  return -1;
}

void TLumbraList::SetCount(int NewCount) {
  if (NewCount < 0 || NewCount > MaxListSize) RaiseListCountError();
  if (NewCount > FCapacity) SetCapacity(NewCount);
  // New slots are zeroed, so raising the count adds null items. Lowering it first hands the
  // dropped range [NewCount, FCount) to ReleaseItems, which TLumbraObjectList uses to free them.
  if (NewCount > FCount) {
    std::memset(FList + FCount, 0, static_cast<std::size_t>(NewCount - FCount) * sizeof(void*));
  } else if (NewCount < FCount) {
    ReleaseItems(NewCount, FCount);
  }
  FCount = NewCount;
}

void TLumbraList::SetCapacity(int NewCapacity) {
  // The capacity can never drop below the count, so no slot in use is ever cut off.
  if (NewCapacity < FCount || NewCapacity > MaxListSize) RaiseListCapacityError();
  if (NewCapacity != FCapacity) {
    ReallocSlots(FList, NewCapacity);
    FCapacity = NewCapacity;
  }
}

void TLumbraList::Clear() {
  // The count goes first, so the items are released while their slots still exist; only then is
  // the block freed.
  SetCount(0);
  SetCapacity(0);
}

void TLumbraList::Grow() { SetCapacity(GrownCapacity(FCapacity)); }

// ---- TLumbraObjectList ----

TLumbraObjectList::~TLumbraObjectList() {
  // Runs while this is still an object list, so ReleaseItems frees the items.
  Clear();
}

void TLumbraObjectList::DeleteAndFree(int Index) {
  // The pointer is read before Delete shifts the slots, and the slot has left the list before
  // FFreeItem runs.
  void* item = Items(Index);
  Delete(Index);
  if (FFreeItem && item) FFreeItem(item);
}

void TLumbraObjectList::ReleaseItems(int From, int To) {
  // Without a free function the list does not own its items and leaves them alone.
  if (!FFreeItem) return;
  void** slots = List();
  // Each slot is emptied before its item is destroyed, so an item's
  // destructor never sees itself (or an already freed item) in the list.
  for (int i = From; i < To; ++i) {
    void* item = slots[i];
    slots[i] = nullptr;
    if (item) FFreeItem(item);
  }
}

// ---- TLumbraIntegerList ----

TLumbraIntegerList::~TLumbraIntegerList() { std::free(FList); }

int TLumbraIntegerList::Add(std::int32_t Item) {
  if (FCount == FCapacity) Grow();
  FList[FCount] = Item;
  return FCount++;
}

void TLumbraIntegerList::Delete(int Index) {
  if (Index < 0 || Index >= FCount) RaiseListIndexError(Index);
  --FCount;
  if (Index < FCount)
    std::memmove(FList + Index, FList + Index + 1, static_cast<std::size_t>(FCount - Index) * sizeof(std::int32_t));
}

// Unlike TLumbraList, lowering the count just drops the values, with nothing to release.
void TLumbraIntegerList::SetCount(int NewCount) {
  if (NewCount < 0 || NewCount > MaxListSize) RaiseListCountError();
  if (NewCount > FCapacity) SetCapacity(NewCount);
  if (NewCount > FCount)
    std::memset(FList + FCount, 0, static_cast<std::size_t>(NewCount - FCount) * sizeof(std::int32_t));
  FCount = NewCount;
}

void TLumbraIntegerList::SetCapacity(int NewCapacity) {
  if (NewCapacity < FCount || NewCapacity > MaxListSize) RaiseListCapacityError();
  if (NewCapacity != FCapacity) {
    ReallocSlots(FList, NewCapacity);
    FCapacity = NewCapacity;
  }
}

void TLumbraIntegerList::Clear() {
  SetCount(0);
  SetCapacity(0);
}

void TLumbraIntegerList::Grow() { SetCapacity(GrownCapacity(FCapacity)); }

// ---- the string pools ----

int TLumbraAnsiStringList::Add(std::string S) {
  // Grown slots already hold empty strings, so the moved-in text replaces an empty one.
  if (FCount == FCapacity) Grow();
  FList[FCount] = std::move(S);
  return FCount++;
}

void TLumbraAnsiStringList::Delete(int Index) {
  assert(Index >= 0 && Index < FCount);
  // Index must lie in [0, FCount); every later string moves down one slot, and the vacated last
  // slot is reset below.
  for (int i = Index; i + 1 < FCount; ++i) FList[i] = std::move(FList[i + 1]);
  --FCount;
  FList[FCount] = std::string();  // release what the last slot still holds
}

void TLumbraAnsiStringList::SetCapacity(int NewCapacity) {
  // NewCapacity must not drop below FCount; only the assert in ReallocStrings checks that.
  if (NewCapacity == FCapacity) return;
  ReallocStrings(FList, FCount, NewCapacity);
  FCapacity = NewCapacity;
}

void TLumbraAnsiStringList::Grow() { SetCapacity(GrownCapacity(FCapacity)); }

void TLumbraAnsiStringList::Clear() {
  // Releasing the array destroys every string at once, so the count and the capacity both go back
  // to zero.
  FList.reset();
  FCount = 0;
  FCapacity = 0;
}

int TLumbraWideStringList::Add(std::u16string S) {
  if (FCount == FCapacity) Grow();
  FList[FCount] = std::move(S);
  return FCount++;
}

void TLumbraWideStringList::Delete(int Index) {
  assert(Index >= 0 && Index < FCount);
  // The same shift as in the narrow pool, with std::u16string slots.
  for (int i = Index; i + 1 < FCount; ++i) FList[i] = std::move(FList[i + 1]);
  --FCount;
  FList[FCount] = std::u16string();
}

void TLumbraWideStringList::SetCapacity(int NewCapacity) {
  if (NewCapacity == FCapacity) return;
  ReallocStrings(FList, FCount, NewCapacity);
  FCapacity = NewCapacity;
}

void TLumbraWideStringList::Grow() { SetCapacity(GrownCapacity(FCapacity)); }

void TLumbraWideStringList::Clear() {
  FList.reset();
  FCount = 0;
  FCapacity = 0;
}

// ---- TLumbraBitArray ----

void TLumbraBitArray::SetItems(const std::string& Value) {
  // Rebuilding resets every item to 0, so values set before are lost; only the zero item is
  // recomputed.
  FItems = Value;
  BuildItems();
  UpdateZeroItem();
}

void TLumbraBitArray::SetIsZeroBased(bool Value) {
  // With a zero base, item 0 flags that no bit is set, and bit k lives in item k+1. SetValue
  // rebuilds the items under the new offset from the stored FValue.
  FIsZeroBased = Value;
  FOffset = Value ? 1 : 0;
  SetValue(FValue);
}

std::uint32_t TLumbraBitArray::Value() const {
  std::uint32_t result = 0;
  const int count = FInternalItems.Count();
  // Bit k comes from item k+FOffset, only the text 1 counts, and at most 32 items contribute.
  // Example: zero-based items z, a, b with only b=1 give 2.
  for (int i = FOffset; i < count && i - FOffset < 32; ++i)
    if (FInternalItems.ValueFromIndex(i) == "1") result |= std::uint32_t{1} << (i - FOffset);
  return result;
}

void TLumbraBitArray::SetValue(std::uint32_t Value) {
  FValue = Value;
  BuildItems();
  if (Value == 0) {
    UpdateZeroItem();
    return;
  }
  // Bit 0 of Value goes to item FOffset, bit 1 to the next, and so on until no set bit remains.
  // Example: 5 with FOffset 1 sets items 1 and 3, while item 2 stays 0.
  for (int i = FOffset; Value != 0; ++i) {
    // Names raises the string list's index error past the last item.
    SetItemValue(FInternalItems.Names(i), (Value & 1) != 0);
    Value >>= 1;
  }
}

bool TLumbraBitArray::IsTrue(const std::string& Item) const {
  const int i = FInternalItems.IndexOfName(Item);
  if (i < 0) return false;
  const std::string text = FInternalItems.ValueFromIndex(i);
  // An integer in decimal, optionally signed; anything else is not a number.
  std::size_t p = 0;
  // Examples: 1 and -3 are true; 0, 00, + alone, an empty value and 1a are false.
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) ++p;
  if (p == text.size()) return false;
  bool nonZero = false;
  for (; p < text.size(); ++p) {
    if (text[p] < '0' || text[p] > '9') return false;
    if (text[p] != '0') nonZero = true;
  }
  return nonZero;
}

void TLumbraBitArray::SetItemValue(const std::string& Item, bool Value) {
  const int i = FInternalItems.IndexOfName(Item);
  // An unknown name changes nothing except the zero-item refresh below; a known one is rewritten
  // as Item=1 or Item=0.
  if (i >= 0) FInternalItems[i] = Item + (Value ? "=1" : "=0");
  UpdateZeroItem();
}

void TLumbraBitArray::BuildItems() {
  FInternalItems.Clear();
  std::size_t start = 0;
  while (true) {
    // Names are cut at each comma or semicolon, so a,b;c gives a=0, b=0 and c=0; the last piece is
    // added even when it is empty.
    const std::size_t sep = FItems.find_first_of(",;", start);
    const std::size_t end = sep == std::string::npos ? FItems.size() : sep;
    FInternalItems.Add(FItems.substr(start, end - start) + "=0");
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
}

void TLumbraBitArray::UpdateZeroItem() {
  // Item 0 is 1 exactly when no value item is set. Skipped while running
  // (SetItemValue below would come back here) and on an array without items.
  if (FUpdating || !FIsZeroBased || FInternalItems.Count() == 0) return;
  FUpdating = true;
  bool anySet = false;
  // Stops at the first value item that reads 1.
  for (int i = FOffset; i < FInternalItems.Count() && !anySet; ++i) anySet = FInternalItems.ValueFromIndex(i) == "1";
  // Item 0 keeps its name and gets 1 when no value item is set, 0 otherwise.
  FInternalItems[0] = FInternalItems.Names(0) + (anySet ? "=0" : "=1");
  FUpdating = false;
}

// ---- text routines ----

namespace {

template <class C>
int LastPosIn(std::basic_string_view<C> SubStr, std::basic_string_view<C> Buffer, int MaxStart) {
  // The lengths are held in long long so that a SubStr longer than Buffer gives a negative start
  // instead of wrapping around. Positions are 1-based, and 0 means not found.
  const auto subLen = static_cast<long long>(SubStr.size());
  const auto bufLen = static_cast<long long>(Buffer.size());
  // The highest start tried is the smaller of MaxStart and the last place where SubStr still fits.
  // Example: ab in xabab with MaxStart 10 starts at 4 and matches there; with MaxStart 3 it tries
  // 3, then matches at 2.
  long long p = std::min<long long>(MaxStart, bufLen - subLen + 1);
  // An empty SubStr matches at that highest start itself, or gives 0 when the start is below 1.
  if (subLen == 0) return p < 1 ? 0 : static_cast<int>(p);
  for (; p >= 1; --p) {
    const auto start = static_cast<std::size_t>(p - 1);
    // Comparing the first character first avoids the full compare at most positions.
    if (Buffer[start] == SubStr[0] && Buffer.compare(start, SubStr.size(), SubStr) == 0) return static_cast<int>(p);
  }
  return 0;
}

// Valid UTF-8 stays as it is; a broken sequence becomes U+FFFD.
std::string CleanUtf8(std::string_view Text) {
  std::size_t i = 0;
  while (i < Text.size()) {
    // An ASCII byte is valid on its own and needs no decoding.
    if (static_cast<unsigned char>(Text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t at = i;
    // DecodeUtf8 advances i past the sequence. U+FFFD means a broken sequence unless it came from
    // the three bytes that really encode U+FFFD.
    if (platform::DecodeUtf8(Text, i) == 0xFFFD && !(i - at == 3 && Text.substr(at, 3) == "\xEF\xBF\xBD")) {
      // Broken from here on: re-encode the rest.
      std::string out(Text.substr(0, at));
      std::size_t j = at;
      while (j < Text.size()) platform::AppendUtf8(out, platform::DecodeUtf8(Text, j));
      return out;
    }
  }
  // No broken sequence was found, so the text comes back unchanged.
  return std::string(Text);
}

}  // namespace

int LastPos(std::u16string_view SubStr, std::u16string_view Buffer, int MaxStart) {
  return LastPosIn(SubStr, Buffer, MaxStart);
}

int LastPos(std::string_view SubStr, std::string_view Buffer, int MaxStart) {
  return LastPosIn(SubStr, Buffer, MaxStart);
}

std::string WideStringToUtf8(std::u16string_view Text) { return platform::Utf16ToUtf8(Text); }

// Both directions only repair UTF-8 and convert no code page: the text stays UTF-8 either way.
std::string Utf8ToAnsi(std::string_view Text) { return CleanUtf8(Text); }

std::string AnsiToUtf8(std::string_view Text) { return CleanUtf8(Text); }

// A null pointer gives an empty string; otherwise Text must end with a zero char16_t.
std::u16string WideCharToString(const char16_t* Text) { return Text ? std::u16string(Text) : std::u16string(); }

}  // namespace lumbra
