// TLumbraBlobStream: the stream a dataset hands out for a blob or memo field
// of its active record (TLumbraDataset::CreateBlobStream). It works on a
// private copy of the field's content and, when it was written to, stores
// that content back into the record cache as it is destroyed. Used by the
// framework's blob fields and by applications. Single-threaded.
#pragma once

#include <cstdint>

#include "platform/MemoryStream.h"
#include "platform/db/DbCommon.h"

namespace lumbra {

namespace platform {
class TField;
}

class TLumbraDataset;

// Modes:
//   bmRead       starts with the field's content; nothing is stored unless
//                the stream is written to.
//   bmWrite      starts empty; its content replaces the field's.
//   bmReadWrite  starts with the field's content; a write overwrites from the
//                stream's position, and the whole content replaces the
//                field's.
// A content that ends up empty makes the field null (SQLite is given NULL).
//
// Writing modes need the dataset in edit or insert mode and a field that is
// not read-only (the errors of a field write). The stream belongs to the
// record that was active when it was made: it must be destroyed while that
// record is still being edited, before Post, and before its dataset goes.
// Storing back sets the field's changed bit and the record's updated state,
// marks the blob field Modified and tells the field change to the dataset's
// data links. When it cannot store (the record is no longer the one being
// edited), the error goes to the application's error display and the
// destructor returns normally.
//
// Without an active record the stream is not attached: reads and writes move
// no bytes.
class TLumbraBlobStream : public platform::TMemoryStream {
 public:
  // Raises EDatabaseError (65230) for a field that does not hold a blob, and
  // the field-write errors for a writing mode while the dataset cannot take
  // the value.
  TLumbraBlobStream(platform::TField* Field, platform::TBlobStreamMode Mode);
  ~TLumbraBlobStream() override;
  TLumbraBlobStream(const TLumbraBlobStream&) = delete;
  TLumbraBlobStream& operator=(const TLumbraBlobStream&) = delete;

  // 0 when not attached to a record.
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  // A change of size counts as a write.
  void SetSize(std::int64_t NewSize) override;
  // The memory stream's Clear and LoadFromStream, counted as writes (called
  // through this class; through a TMemoryStream they change only the copy).
  void Clear();
  void LoadFromStream(platform::TStream& Stream);

  // Attached to a record's value.
  bool Opened() const { return FOpened; }
  // Written to: stored back when destroyed.
  bool Modified() const { return FModified; }
  // The record's position in the dataset's visible list (for a new record,
  // the position past it); -1 when not attached.
  int ActiveRecIndex() const { return FActiveRecIndex; }
  // The content is a text (set by the dataset for a field's AsString): the
  // stored value is marked so (ffText). Any other write stores bytes.
  void SetHoldsText(bool Value) { FHoldsText = Value; }

 private:
  // Replaces the record's value by this stream's content and tells the
  // change.
  void SaveToRecord();

  int FActiveRecIndex = -1;
  bool FHoldsText = false;
  platform::TField* FField;
  TLumbraDataset* FDataSet = nullptr;
  bool FOpened = false;
  bool FModified = false;
  // The record the stream belongs to (records never move in the cache). Its
  // memory stream, the cache's, is looked up again when storing: the value
  // may have been cleared or replaced meanwhile.
  std::uint8_t* FRecord = nullptr;
};

}  // namespace lumbra
