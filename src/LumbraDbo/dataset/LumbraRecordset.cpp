// LumbraRecordset.cpp — the record cache: navigation, records and their
// states, the text pools and blob streams, values and the saved old values
// (see LumbraRecordset.h; filling it is in LumbraRecordsetFetch.cpp).
#include "LumbraDbo/dataset/LumbraRecordset.h"

#include <algorithm>
#include <cmath>

#include "LumbraApi_v3.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/engine/LumbraStmt_p.h"
#include "LumbraDbo/foundation/LumbraDatabaseError.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraFieldTypeRules.h"
#include "LumbraErrorLang.h"
#include "platform/Exceptions.h"
#include "platform/Utf.h"

namespace lumbra {

namespace {

// Divides the millisecond values of time and date-time slots into days for the platform's
// day-based date-time in GetFieldValue.
constexpr double kMSecsPerDay = platform::MSecsPerDay;

// The slot kinds of the layout table in the header.
constexpr bool IsAnsiType(TFieldType t) { return SlotKindOf(t) == skAnsiText; }
constexpr bool IsBlobType(TFieldType t) { return SlotKindOf(t) == skBlob; }
constexpr bool IsWideType(TFieldType t) { return SlotKindOf(t) == skWideText; }

}  // namespace

// FDataset stays null here, so this cache has no client; the two-argument constructor sets the
// client only after this one has run ClearCache.
TLumbraRecordset::TLumbraRecordset(TLumbraDatabase* Database) : FDatabase(Database) { ClearCache(); }

TLumbraRecordset::TLumbraRecordset(TLumbraDatabase* Database, TLumbraRecordsetClient* Dataset)
    : TLumbraRecordset(Database) {
  FDataset = Dataset;
}

TLumbraRecordset::~TLumbraRecordset() {
  // Close may throw, and an exception leaving a destructor would end the program, so any failure
  // is dropped here.
  try {
    Close();
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Navigation

void TLumbraRecordset::Move(int Delta) {
  MoveState = platform::grError;
  // The index is moved first, then clamped to one step past either end. With 3 records at index 2,
  // Move(1) gives 3, which is past 2, so the state is grEOF and the index stays 3 (after last).
  // From index 0, Move(-1) gives grBOF and -1. The grError above is overwritten by every branch.
  FCurrentRecordIndex += Delta;
  if (FCurrentRecordIndex < 0) {
    MoveState = platform::grBOF;
    FCurrentRecordIndex = -1;
  } else if (FCurrentRecordIndex <= FRecordsCount - 1) {
    MoveState = platform::grOK;
    // The record landed on gets its bookmark flag (byte 0) set to current.
    FRecords[FCurrentRecordIndex][0] = platform::bfCurrent;
  } else {
    MoveState = platform::grEOF;
    FCurrentRecordIndex = FRecordsCount;
  }
}

// Matches by buffer address over the visible list only. A null buffer, or one that is hidden or
// gone, leaves the current index unchanged.
void TLumbraRecordset::GotoRecordBuffer(const std::uint8_t* Buffer) {
  if (!Buffer) return;
  for (int i = 0; i < FRecordsCount; ++i) {
    if (FRecords[i] == Buffer) {
      FCurrentRecordIndex = i;
      return;
    }
  }
}

int TLumbraRecordset::ActiveRecordIndex() const {
  // With a client, the dataset's own index wins over this cache's cursor. Save and restore of the
  // active record go by it.
  return FDataset ? FDataset->ClientActiveRecordIndex() : FCurrentRecordIndex;
}

// ---------------------------------------------------------------------------
// Records

int TLumbraRecordset::NewRecord() {
  // The new record's index is the current count. It is not counted, and not visible, until
  // CommitNewRecord, so a new record that is cancelled costs nothing.
  const int index = FRecordsCount;
  std::uint8_t* rec;
  if (!FRecycledRecords.empty()) {
    // A recycled buffer still needs a free entry at FRecords[count], where CommitNewRecord looks
    // for it.
    if (FRecordsCount >= static_cast<int>(FRecords.size())) GrowRecords();
    // The buffer is only peeked at here. CommitNewRecord pops it, so a cancelled new record leaves
    // it recycled for the next call.
    rec = FRecycledRecords.back();
    FRecords[FRecordsCount] = rec;
  } else if (FRecordsCount < static_cast<int>(FRecords.size()) && FRecords[FRecordsCount] &&
             (FRecords[FRecordsCount][FRecordStateOffset] & rsFree) != 0) {
    // The buffer of a new record that was never committed: use it again.
    rec = FRecords[FRecordsCount];
    // A buffer left by an uncommitted new record may own pool texts or streams. They are given
    // back before the image below overwrites their positions.
    ReleaseSlotValues(rec);
  } else {
    rec = AllocRecord();
  }
  // The image has rsFree set and every slot null. rsFree is what the middle branch above tests for
  // on a later call.
  std::memcpy(rec, FNewRecordImage.data(), static_cast<std::size_t>(FRecordSize));
  return index;
}

void TLumbraRecordset::CommitNewRecord() {
  // Pops the buffer that NewRecord peeked at, so NewRecord must come just before this call.
  if (!FRecycledRecords.empty()) FRecycledRecords.pop_back();
  std::uint8_t* rec = FRecords[FRecordsCount];
  // Starting from the new image's state 1 (rsFree): (1 | 8) & ~1 leaves 8, which is rsInserted
  // only.
  rec[FRecordStateOffset] = static_cast<std::uint8_t>((rec[FRecordStateOffset] | rsInserted) & ~rsFree);
  ++FRecordsCount;
  FRecordsChanged = true;
}

int TLumbraRecordset::AppendRecord() {
  const int index = NewRecord();
  CommitNewRecord();
  return index;
}

void TLumbraRecordset::DeleteRecord(int Index) {
  // An index outside the visible list is ignored.
  if (Index < 0 || Index >= FRecordsCount) return;
  std::uint8_t* rec = FRecords[Index];
  // In direct mode the buffer's pool entries are given back, it is zero-filled and it is kept for
  // reuse. Otherwise it keeps its values, only marked deleted.
  if (FDirectPost) {
    ClearRecord(rec);
    FRecycledRecords.push_back(rec);
  }
  rec[FRecordStateOffset] |= rsDeleted;
  --FRecordsCount;
  // Closes the gap. With 5 records, deleting index 1 makes the count 4 and moves 3 pointers
  // (indices 2..4 to 1..3), then clears entry 4. The current index is not adjusted here.
  std::memmove(&FRecords[Index], &FRecords[Index + 1], static_cast<std::size_t>(FRecordsCount - Index) * sizeof(void*));
  FRecords[FRecordsCount] = nullptr;
  FRecordsChanged = true;
}

void TLumbraRecordset::ForgetRecords(const std::vector<std::uint8_t*>& Gone) {
  if (Gone.empty()) return;
  // A sorted copy makes each membership test a binary search, so the pass costs about (n + m) log
  // m rather than n times m.
  std::vector<const std::uint8_t*> sorted(Gone.begin(), Gone.end());
  std::sort(sorted.begin(), sorted.end());
  const auto gone = [&](const std::uint8_t* Record) {
    return std::binary_search(sorted.begin(), sorted.end(), Record);
  };
  const int count = FRecordsCount;
  int kept = 0;
  int current = FCurrentRecordIndex;
  for (int i = 0; i < count; ++i) {
    if (gone(FRecords[i])) {
      // Each removed record before the current one shifts it down by one. If the current record
      // itself goes, the index stays and so lands on the next one. With A B C D, current 2 (C) and
      // Gone {B, C}: B lowers current to 1, leaving A D with current 1, which is D.
      if (i < FCurrentRecordIndex) --current;
      continue;
    }
    FRecords[kept++] = FRecords[i];
  }
  for (int i = kept; i < count; ++i) FRecords[i] = nullptr;
  FRecordsCount = kept;
  // The min keeps the index at most the new count, that is, at most after-last.
  FCurrentRecordIndex = std::min(current, kept);
  // Walks Gone itself, not the visible list, so records a filter hid are released too.
  for (std::uint8_t* rec : Gone) {
    ClearRecord(rec);
    if (FDirectPost) {
      FRecycledRecords.push_back(rec);
      // ClearRecord zeroed the state byte, so the state is written back whole.
      rec[FRecordStateOffset] = rsDeleted;
    } else {
      rec[FRecordStateOffset] = rsFree;
    }
  }
  FRecordsChanged = true;
}

void TLumbraRecordset::ReleaseSlot(std::uint8_t* Value, TFieldType FieldType) {
  // Only the text and blob kinds hold pool entries. A fixed-size value is only made null.
  if (IsAnsiType(FieldType))
    ClearAnsiString(Value);
  else if (IsBlobType(FieldType))
    ClearMemoryStream(Value);
  else if (IsWideType(FieldType))
    ClearWideString(Value);
  else
    SetFieldNull(Value, true);
}

void TLumbraRecordset::ReleaseSlotValues(std::uint8_t* Buffer) {
  // Only texts and streams hold anything outside the record; the other
  // slots are left as they are (every caller overwrites the record after).
  for (const int f : FOwningSlots) {
    std::uint8_t* v = Buffer + FInternalFieldsValueOffset[f];
    // A null slot owns no entry: its position may already sit in a recycled list, and releasing it
    // again would hand the same position out twice.
    if (!IsFieldNull(v)) ReleaseSlot(v, FSlotTypes[f]);
  }
}

void TLumbraRecordset::ClearRecord(std::uint8_t* Buffer) {
  ReleaseSlotValues(Buffer);
  // Zero leaves every flag byte clear, so the slots read as not null. ClearActiveRecordOldValues
  // sets them null again after this.
  std::memset(Buffer, 0, static_cast<std::size_t>(FRecordSize));
}

void TLumbraRecordset::CopyRecord(const std::uint8_t* Source, std::uint8_t* Dest) {
  // A self-copy is skipped: releasing Dest would first give away the very entries it would then
  // read.
  if (!Source || !Dest || Source == Dest) return;
  ReleaseSlotValues(Dest);  // Dest's own texts and streams are not shared with anyone
  // The byte copy carries Source's flags (changed and text bits included) and its pool positions.
  // The loop below replaces those positions.
  std::memcpy(Dest, Source, static_cast<std::size_t>(FRecordSize));
  for (int f = 0; f < FFieldsCount; ++f) {
    const std::uint8_t* src = Source + FInternalFieldsValueOffset[f];
    if (IsFieldNull(src)) continue;
    std::uint8_t* dst = Dest + FInternalFieldsValueOffset[f];
    const TFieldType t = FSlotTypes[f];
    // Making the slot null here keeps the setters below from overwriting Source's entry, whose
    // position was just copied. They take a recycled or new entry instead.
    if (IsAnsiType(t) || IsWideType(t) || IsBlobType(t)) SetFieldNull(dst, true);  // give it an entry of its own
    if (IsAnsiType(t)) {
      SetAnsiString(dst, GetAnsiString(src));  // pool texts never move
    } else if (IsWideType(t)) {
      SetWideString(dst, GetWideString(src));
    } else if (IsBlobType(t)) {
      // A blob is copied byte for byte into a stream of its own, positioned at 0.
      const auto& from = *FMemoryStreams[static_cast<std::size_t>(SlotInt32(src))];
      const int pos = NewMemoryStream(dst);
      auto& to = *FMemoryStreams[static_cast<std::size_t>(pos)];
      to.Write(from.Memory(), from.Size());
      to.SetPosition(0);
    }
  }
}

void TLumbraRecordset::SaveActiveRecord() {
  const int i = ActiveRecordIndex();
  // The bound is the list's capacity, not the count. This lets the uncommitted new record at
  // FRecords[count] be saved too. There is nothing to do when no old-values buffer exists.
  if (i < 0 || i >= static_cast<int>(FRecords.size()) || !FRecords[i] || !FActiveRecordOldValues) return;
  CopyRecord(FRecords[i], FActiveRecordOldValues.get());
}

void TLumbraRecordset::RestoreActiveRecord() {
  const int i = ActiveRecordIndex();
  if (i < 0 || i >= static_cast<int>(FRecords.size()) || !FRecords[i] || !FActiveRecordOldValues) return;
  CopyRecord(FActiveRecordOldValues.get(), FRecords[i]);
}

void TLumbraRecordset::ClearActiveRecordOldValues() {
  if (FActiveRecordOldValues) {
    ClearRecord(FActiveRecordOldValues.get());
    // The flag byte sits one before each value offset. Each slot is set null so the zero-filled
    // text slots don't read as position 0.
    for (int f = 0; f < FFieldsCount; ++f) FActiveRecordOldValues[FInternalFieldsValueOffset[f] - 1] = ffNull;
  }
  // Set even when there is no old-values buffer.
  FRecordsChanged = true;
}

void TLumbraRecordset::ClearRecordState(std::uint8_t* Buffer) {
  // Clears every state bit, rsInserted and rsDeleted included. The null and text bits of the slots
  // stay.
  Buffer[FRecordStateOffset] = 0;
  ClearChangedFlags(Buffer);
}

void TLumbraRecordset::ClearChangedFlags(std::uint8_t* Buffer) {
  for (int f = 0; f < FFieldsCount; ++f)
    Buffer[FInternalFieldsValueOffset[f] - 1] &= static_cast<std::uint8_t>(~ffChanged);
}

// ---------------------------------------------------------------------------
// Pools

// ---------------------------------------------------------------------------
// Text pool

namespace {
// Largest block of the text pool. A text needing more than a quarter of it (64 KiB) gets a block
// of its own.
constexpr std::size_t kTextBlock = 256 * 1024;
}

std::size_t TLumbraTextPool::RoomOf(const char* Text) {
  // Short head: byte -1 is the size and byte -2 is the spare room, so room = size + spare. A
  // 10-byte place later holding 4 bytes has spare 6 and size 4, giving room 10. Long head: the
  // room is the first 4 of the 10 head bytes.
  const auto small = static_cast<std::uint8_t>(Text[-1]);
  if (small != kLongHead) return small + static_cast<std::uint8_t>(Text[-2]);
  std::uint32_t room;
  std::memcpy(&room, Text - kLongHeadSize, 4);
  return room;
}

void TLumbraTextPool::WriteSize(char* Text, std::size_t Bytes) {
  // The head's form was chosen by the room, which holds Bytes.
  if (static_cast<std::uint8_t>(Text[-1]) != kLongHead) {
    const std::size_t room = RoomOf(Text);
    // Keeps the room fixed by moving the difference into the spare byte. With room 10 and Bytes 4,
    // spare becomes 6 and size 4.
    Text[-2] = static_cast<char>(room - Bytes);
    Text[-1] = static_cast<char>(Bytes);
    return;
  }
  const auto size = static_cast<std::uint32_t>(Bytes);
  // The long head's size is its bytes 4..7. The room in bytes 0..3 is kept.
  std::memcpy(Text - 6, &size, 4);
}

char* TLumbraTextPool::Allocate(std::size_t Bytes) {
  // Sizes under 255 take the short head, so a size byte never reads 255, the long-head mark.
  const bool small = Bytes < kLongHead;
  const std::size_t head = small ? kShortHeadSize : kLongHeadSize;
  // Rounds head plus text up to a multiple of FAlign, which must be a power of two.
  const std::size_t need = (head + Bytes + FAlign - 1) & ~(FAlign - 1);
  char* p;
  if (need > kTextBlock / 4) {  // a large text gets a block of its own
    p = static_cast<char*>(FBlocks.Allocate(need));
  } else {
    if (need > FLeft) {
      // Blocks grow from 4 KiB to kTextBlock: a small result keeps a small
      // pool, a large one takes few blocks.
      FBlockSize = std::max(FBlockSize == 0 ? 4096 : std::min(FBlockSize * 2, kTextBlock), need);
      FNext = static_cast<char*>(FBlocks.Allocate(FBlockSize));
      FLeft = FBlockSize;
    }
    p = FNext;
    FNext += need;
    FLeft -= need;
  }
  char* text = p + head;
  if (small) {
    // A fresh place has no spare room: its room equals Bytes.
    text[-2] = 0;
    text[-1] = static_cast<char>(Bytes);
  } else {
    const auto size = static_cast<std::uint32_t>(Bytes);
    std::memcpy(p, &size, 4);  // the room
    std::memcpy(p + 4, &size, 4);
    text[-2] = static_cast<char>(kLongHead);
    text[-1] = static_cast<char>(kLongHead);
  }
  return text;
}

int TLumbraTextPool::Add(const void* Data, std::size_t Bytes) {
  char* p = Allocate(Bytes);
  // A zero-size text copies nothing, so Data may then be null. Positions are never reused by the
  // pool itself; the recordset's recycled lists do that.
  if (Bytes) std::memcpy(p, Data, Bytes);
  FEntries.push_back(p);
  return static_cast<int>(FEntries.size()) - 1;
}

void TLumbraTextPool::Set(int Position, const void* Data, std::size_t Bytes) {
  char*& text = FEntries[static_cast<std::size_t>(Position)];
  // Text fitting the place's room is moved in place with memmove, since Data may overlap the text
  // itself. A longer text moves, and the old space is lost until Clear.
  if (Bytes > RoomOf(text)) {
    // Data may lie in the old place: it stays valid, the space is not reused.
    char* moved = Allocate(Bytes);
    std::memcpy(moved, Data, Bytes);
    text = moved;
    return;
  }
  if (Bytes) std::memmove(text, Data, Bytes);
  WriteSize(text, Bytes);
}

// Every position and every pointer into the texts becomes invalid. A zero block size restarts
// growth from 4 KiB.
void TLumbraTextPool::Clear() {
  FEntries.clear();
  FEntries.shrink_to_fit();
  FBlocks.Clear();
  FBlockSize = 0;
  FNext = nullptr;
  FLeft = 0;
}

// ---------------------------------------------------------------------------
// Pools

void TLumbraRecordset::SetAnsiString(std::uint8_t* Value, std::string_view Text) {
  // A null slot owns no entry. It takes the most recently recycled position, whose room Set may
  // outgrow, or a new one.
  if (IsFieldNull(Value)) {
    int pos;
    if (FRecycledAnsiStrings.Count() > 0) {
      pos = FRecycledAnsiStrings.Items(FRecycledAnsiStrings.Count() - 1);
      FRecycledAnsiStrings.Delete(FRecycledAnsiStrings.Count() - 1);
      FAnsiStrings.Set(pos, Text.data(), Text.size());
    } else {
      pos = FAnsiStrings.Add(Text.data(), Text.size());
    }
    // The position is stored before the null bit is cleared.
    SetSlotInt32(Value, pos);
    SetFieldNull(Value, false);
  } else {
    // A non-null slot overwrites its own entry.
    FAnsiStrings.Set(SlotInt32(Value), Text.data(), Text.size());
  }
}

void TLumbraRecordset::ClearAnsiString(std::uint8_t* Value) {
  if (IsFieldNull(Value)) return;
  // The position's text and room stay for its next owner: a null slot's
  // text is never read.
  FRecycledAnsiStrings.Add(SlotInt32(Value));
  SetFieldNull(Value, true);
}

void TLumbraRecordset::SetWideString(std::uint8_t* Value, std::u16string_view Text) {
  if (IsFieldNull(Value)) {
    int pos;
    if (FRecycledWideStrings.Count() > 0) {
      pos = FRecycledWideStrings.Items(FRecycledWideStrings.Count() - 1);
      FRecycledWideStrings.Delete(FRecycledWideStrings.Count() - 1);
      // Texts are stored as UTF-16 bytes, two per unit.
      FWideStrings.Set(pos, Text.data(), Text.size() * 2);
    } else {
      pos = FWideStrings.Add(Text.data(), Text.size() * 2);
    }
    SetSlotInt32(Value, pos);
    SetFieldNull(Value, false);
  } else {
    FWideStrings.Set(SlotInt32(Value), Text.data(), Text.size() * 2);
  }
}

void TLumbraRecordset::ClearWideString(std::uint8_t* Value) {
  if (IsFieldNull(Value)) return;
  // The position's text and room stay for its next owner: a null slot's
  // text is never read.
  FRecycledWideStrings.Add(SlotInt32(Value));
  SetFieldNull(Value, true);
}

int TLumbraRecordset::AddMemoryStream(const void* Data, int Size) {
  auto stream = std::make_unique<platform::TMemoryStream>();
  // A size of zero or less gives an empty stream.
  if (Size > 0) stream->Write(Data, Size);
  stream->SetPosition(0);
  FMemoryStreams.push_back(std::move(stream));
  return static_cast<int>(FMemoryStreams.size()) - 1;
}

int TLumbraRecordset::NewMemoryStream(std::uint8_t* Value) {
  int pos;
  if (FRecycledMemoryStreams.Count() > 0) {
    pos = FRecycledMemoryStreams.Items(FRecycledMemoryStreams.Count() - 1);
    FRecycledMemoryStreams.Delete(FRecycledMemoryStreams.Count() - 1);
    // The slot's previous position is overwritten without being released, so callers make the slot
    // null first, as CopyRecord does.
    FMemoryStreams[static_cast<std::size_t>(pos)]->Clear();
  } else {
    pos = AddMemoryStream(nullptr, 0);
  }
  SetSlotInt32(Value, pos);
  SetFieldNull(Value, false);
  return pos;
}

void TLumbraRecordset::ClearMemoryStream(std::uint8_t* Value) {
  if (IsFieldNull(Value)) return;
  const int pos = SlotInt32(Value);
  // A stream's contents are dropped at release, while a recycled text keeps its bytes.
  FMemoryStreams[static_cast<std::size_t>(pos)]->Clear();
  FRecycledMemoryStreams.Add(pos);
  SetFieldNull(Value, true);
}

platform::TMemoryStream* TLumbraRecordset::GetMemoryStream(std::uint8_t* Buffer, int Field) const {
  const std::uint8_t* v = FieldValuePtr(Buffer, Field);
  if (IsFieldNull(v)) return nullptr;
  return FMemoryStreams[static_cast<std::size_t>(SlotInt32(v))].get();
}

// ---------------------------------------------------------------------------
// Values

platform::Variant TLumbraRecordset::GetFieldValue(int Index, int Field, TFieldType FieldType) const {
  // Index is a position in the visible list.
  const std::uint8_t* v = FieldValuePtr(FRecords[Index], Field);
  if (IsFieldNull(v)) return platform::Variant();
  std::int16_t i16;
  std::int64_t i64;
  double d;
  switch (FieldType) {
    case ftString:
    case ftFixedChar:
      return platform::Variant(std::string(GetAnsiString(v)));
    case ftSmallint:
    case ftInteger:
    case ftWord:
      return platform::Variant(SlotInt32(v));
    case ftBoolean:
      std::memcpy(&i16, v, 2);
      // The boolean is 16 bits; any non-zero value reads true.
      return platform::Variant(i16 != 0);
    case ftFloat:
    case ftCurrency:
      std::memcpy(&d, v, 8);
      return platform::Variant(d);
    case ftBCD:
      std::memcpy(&i64, v, 8);
      // Scaled by 10000: a stored 123456 reads 12.3456.
      return platform::Variant(static_cast<double>(i64) / 10000.0);
    case ftLargeint:
    case ftAutoInc:
      std::memcpy(&i64, v, 8);
      return platform::Variant(static_cast<long long>(i64));
    case ftDate:
      return platform::Variant::FromDateTime(DayNumberToDateTime(SlotInt32(v)));
    case ftTime:
      // Milliseconds of the day over a day's milliseconds: half a day reads 0.5.
      return platform::Variant::FromDateTime(SlotInt32(v) / kMSecsPerDay);
    case ftDateTime:
      std::memcpy(&d, v, 8);
      // A timestamp's milliseconds become days, then DateDelta moves them onto the platform's day
      // numbering.
      return platform::Variant::FromDateTime(d / kMSecsPerDay - platform::DateDelta);
    default:
      // The memo and binary types land here and return their whole stream as bytes. Every
      // remaining type is read as a UTF-16 text.
      if (IsBlobType(FieldType)) {
        const auto& s = *FMemoryStreams[static_cast<std::size_t>(SlotInt32(v))];
        return platform::Variant(s.Bytes());
      }
      return platform::Variant(std::u16string(GetWideString(v)));
  }
}

std::string TLumbraRecordset::GetFieldAsText(int Index, int Field) const {
  // Reads the slot as an 8-bit pool text; a null slot gives an empty string.
  return std::string(GetAnsiString(FieldValuePtr(FRecords[Index], Field)));
}

void TLumbraRecordset::SetFieldAsText(int Index, int Field, const std::string& Text) {
  // A null slot takes a pool entry, recycled first, and becomes not null, even for an empty text.
  SetAnsiString(FieldValuePtr(FRecords[Index], Field), Text);
}

}  // namespace lumbra
