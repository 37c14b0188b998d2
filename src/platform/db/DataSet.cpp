// TDataSet: state machine, navigation, editing, fields, calculated fields,
// searches and data events (see DataSet.h).
#include "platform/db/DataSet.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/Application.h"
#include "platform/Locale.h"
#include "platform/Utf.h"
#include "platform/db/DataSource.h"

namespace lumbra::platform {

namespace {

// These are the field types whose values ValueMatches compares as text under the locate options.
bool IsTextType(TFieldType T) {
  switch (T) {
    case lumbra::ftString:
    case lumbra::ftFixedChar:
    case lumbra::ftWideString:
    case lumbra::ftMemo:
    case lumbra::ftFmtMemo:
    case lumbra::ftWideMemo:
      return true;
    default:
      return false;
  }
}

// Unicode full case folding, for caseless prefix tests.
std::u16string Folded(std::string_view Text) {
  const std::u16string src = Utf8ToUtf16(Text);
  // Full folding can turn one unit into several ("ß" folds to "ss"), so the buffer allows three
  // units per source unit plus one.
  std::u16string out(src.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                  reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()),
                                  U_FOLD_CASE_DEFAULT, &status);
  // If ICU fails, the text is compared unfolded.
  if (U_FAILURE(status)) return src;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// There are four cases: exact whole value, whole value through SameText, case-sensitive prefix, or
// prefix on case-folded UTF-16. With a partial key, an empty key matches every value, and "Straße"
// matches the caseless key "STRASS" because "strasse" starts with "strass".
bool TextMatches(const std::string& FieldText, const std::string& Key, TLocateOptions Options) {
  const bool caseless = Options.Contains(loCaseInsensitive);
  if (!Options.Contains(loPartialKey)) return caseless ? SameText(FieldText, Key) : FieldText == Key;
  // compare(0, Key.size(), Key) takes at most the field's length, so a field shorter than the key
  // never matches.
  if (!caseless) return FieldText.compare(0, Key.size(), Key) == 0;
  const std::u16string f = Folded(FieldText), k = Folded(Key);
  return f.compare(0, k.size(), k) == 0;
}

bool ValueMatches(const TField& Field, const Variant& Key, TLocateOptions Options) {
  // A null key matches only a null field, and a null field matches no other key.
  if (Key.IsNull()) return Field.IsNull();
  if (Field.IsNull()) return false;
  if (IsTextType(Field.DataType())) return TextMatches(Field.AsString(), Key.AsString(), Options);
  // A text key checked against a non-text field compares the field's text form, so the key "12"
  // matches an integer field holding 12. In all other cases Variant equality applies, under which
  // Integer 1 matches Float 1.0.
  if (Key.Type() == VarType::String || Key.Type() == VarType::WideString) return Field.AsString() == Key.AsString();
  return Field.AsVariant() == Key;
}

}  // namespace

TDataSet::TDataSet(Component* AOwner)
    : Component(AOwner), FFieldDefs(std::make_unique<TFieldDefs>(this)), FFields(std::make_unique<TFields>(this)) {}

TDataSet::~TDataSet() {
  Destroying();
  // A concrete dataset closes itself in its own destructor (the overrides
  // are gone by now). One that did not leaves its buffers behind, which the
  // sanitizer build reports as a leak.
  FState = dsInactive;
  // The walk goes over a copy of the list, so it does not depend on FDataSources while each
  // SetDataSet(nullptr) runs.
  for (TDataSource* source : std::vector<TDataSource*>(FDataSources)) source->SetDataSet(nullptr);
  DestroyComponents();                                     // owned fields leave FFields through their destructors
  for (TField* f : FFields->FList) f->FDataSet = nullptr;  // persistent fields of other owners stay
  // FList is emptied by hand because the fields still in it belong to other owners and stay alive.
  FFields->FList.clear();
  FFields->FRequiredCount = 0;
}

// ---------------------------------------------------------------------------
// Opening and closing

void TDataSet::SetActive(bool Value) {
  // While streaming, the requested state is stored and Loaded applies it once all properties are
  // read.
  if (Loading()) {
    FStreamedActive = Value;
    return;
  }
  // dsOpening is checked so that a handler calling SetActive during OpenCursor does not re-enter
  // it.
  if (FState == dsOpening || Value == Active()) return;
  if (Value) {
    Fire(BeforeOpen, *this);
    OpenCursor();
    // If the cursor stays shut, BeforeOpen has already fired but AfterOpen and the scroll events
    // are skipped.
    if (!Active()) return;  // the cursor did not open
    Fire(AfterOpen, *this);
    DoAfterScroll();
  } else {
    Fire(BeforeClose, *this);
    // An unposted edit is dropped, not posted, when the dataset closes.
    if (FState == dsEdit || FState == dsInsert) Cancel();
    SetState(dsInactive);
    CloseCursor();
    Fire(AfterClose, *this);
  }
}

void TDataSet::OpenCursor() {
  FState = dsOpening;
  // FDefaultFields is true only when the dataset had no fields as opening began.
  FDefaultFields = FFields->Count() == 0;
  try {
    InternalOpen();
    if (!IsCursorOpen()) {
      FState = dsInactive;
      InternalClose();
      return;
    }
    // There are two buffers: the active one holds the shown record, and the spare one takes each
    // fetch and is swapped in when the fetch succeeds.
    FActiveBuffer = AllocRecordBuffer();
    FSpareBuffer = AllocRecordBuffer();
    FState = dsBrowse;  // quietly: the links hear of it once the first record is read
    FModified = false;
    InternalFirst();
    // InternalFirst places the cursor before the first record, so gmNext reads record one and
    // leaves Bof true and Eof false. An empty result leaves both flags true through ClearBuffers.
    if (FetchInto(gmNext)) {
      FBof = true;
      FEof = false;
    } else {
      ClearBuffers();
    }
  } catch (...) {
    FState = dsInactive;
    // An error raised while closing is swallowed so that the original exception is the one
    // rethrown.
    try {
      InternalClose();
    } catch (...) {
    }
    if (FActiveBuffer) FreeRecordBuffer(FActiveBuffer);
    if (FSpareBuffer) FreeRecordBuffer(FSpareBuffer);
    FActiveBuffer = FSpareBuffer = nullptr;
    ClearBuffers();
    throw;
  }
  // The links are told only of a successful open.
  DataEvent(deUpdateState);
}

void TDataSet::CloseCursor() {
  // The buffers are freed in a destructor, so they are released even when InternalClose throws.
  struct FreeBuffers {
    TDataSet& D;
    ~FreeBuffers() {
      if (D.FActiveBuffer) D.FreeRecordBuffer(D.FActiveBuffer);
      if (D.FSpareBuffer) D.FreeRecordBuffer(D.FSpareBuffer);
      D.FActiveBuffer = D.FSpareBuffer = nullptr;
      D.ClearBuffers();
      D.FModified = false;
    }
  } freeBuffers{*this};
  InternalClose();
}

void TDataSet::Loaded() {
  Component::Loaded();
  if (!FStreamedActive) return;
  FStreamedActive = false;
  try {
    SetActive(true);
  } catch (const std::exception& E) {
    // At design time the error is shown and the dataset stays closed. At run time the error
    // propagates.
    if (!Designing()) throw;
    InternalHandleException(E);
  }
}

void TDataSet::InternalHandleException(const std::exception& E) { Application().ShowException(E); }

TRecordBuffer TDataSet::AllocRecordBuffer() {
  const int size = GetRecordSize();
  // The buffer is zero-initialised, and a record size of zero or less still yields a one-byte
  // buffer, so the pointer is never null.
  return new std::uint8_t[size > 0 ? static_cast<std::size_t>(size) : 1]();
}

void TDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

void TDataSet::SetState(TDataSetState Value) {
  // Setting the current state again sends no event and leaves FModified as it is.
  if (FState == Value) return;
  FState = Value;
  FModified = false;
  DataEvent(deUpdateState);
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset", this);
}

void TDataSet::CheckInactive() const {
  // While opening, InternalOpen builds and binds the fields.
  if (FState != dsInactive && FState != dsOpening)
    DatabaseError("Cannot perform this operation on an open dataset", this);
}

void TDataSet::CheckCanModify() const {
  if (CanModify()) return;
  const std::string msg = "Cannot modify a read-only dataset";
  // The exception carries the read-only reason, so callers can inspect it.
  throw EDatabaseError(ComponentMessage(this, msg), 0, std::string(), ReadOnlyReason());
}

// ---------------------------------------------------------------------------
// Fields

void TDataSet::CreateFields() {
  // Each field def creates its own field for this dataset.
  for (int i = 0; i < FFieldDefs->Count(); ++i) (*FFieldDefs)[i].CreateField(this);
}

// Each delete removes the last field from FList through that field's destructor, and that removal
// is what ends the loop.
void TDataSet::DestroyFields() {
  while (!FFields->FList.empty()) delete FFields->FList.back();
}

void TDataSet::BindFields(bool Binding) {
  // The count is rebuilt from zero on every bind, and unbinding also leaves it at zero.
  FCalcFieldsCount = 0;
  for (TField* f : FFields->FList) {
    if (!Binding) {
      f->FFieldNo = 0;
      continue;
    }
    if (f->FieldKind() == fkData) {
      const TFieldDef* def = FFieldDefs->Find(f->FieldName());
      if (!def) DatabaseError("Field '" + f->FieldName() + "' not found", this);
      // A differing type is accepted when both types map to the same field class.
      if (def->DataType() != f->DataType() && GetFieldClass(def->DataType()) != GetFieldClass(f->DataType()))
        DatabaseError("Type mismatch for field '" + f->FieldName() + "'", this);
      f->FFieldNo = def->FieldNo();
      // A field size of 0 means the def's size is taken.
      if (f->FSize == 0) f->FSize = def->Size();
      continue;
    }
    // Calculated and lookup fields have no def and get FieldNo -1. Both kinds count towards
    // FCalcFieldsCount.
    f->FFieldNo = -1;
    ++FCalcFieldsCount;
    if (f->FieldKind() == fkLookup) {
      if (!f->LookupDataSet() || f->KeyFields().empty() || f->LookupKeyFields().empty() ||
          f->LookupResultField().empty())
        DatabaseError("Lookup information for field '" + f->FieldName() + "' is incomplete", this);
      if (f->LookupDataSet() == this) DatabaseError("Field '" + f->FieldName() + "' cannot look itself up", this);
      // Lookups that use a cache load their list at bind time.
      if (f->LookupCache()) f->RefreshLookupList();
    }
  }
}

void TDataSet::GetFieldList(std::vector<TField*>& List, const std::string& FieldNames) {
  List.clear();
  std::size_t pos = 0;
  // The <= lets the piece after the final ';' be read. For "A;B", pos 0 gives "A", pos 2 gives
  // "B", and pos 4 ends the loop. Empty pieces, as in "A;;B" or after a trailing ';', are skipped.
  while (pos <= FieldNames.size()) {
    std::size_t end = FieldNames.find(';', pos);
    if (end == std::string::npos) end = FieldNames.size();
    std::string_view name(FieldNames.data() + pos, end - pos);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (!name.empty()) List.push_back(FieldByName(name));
    pos = end + 1;
  }
}

Variant TDataSet::FieldValues(const std::string& FieldNames) {
  std::vector<TField*> fields;
  GetFieldList(fields, FieldNames);
  // One name gives a plain value. Zero names or several give an array, so "A;B" yields
  // VarArrayOf({A, B}).
  if (fields.size() == 1) return fields[0]->AsVariant();
  std::vector<Variant> values;
  values.reserve(fields.size());
  for (TField* f : fields) values.push_back(f->AsVariant());
  return Variant::VarArrayOf(std::move(values));
}

void TDataSet::SetFields(const std::vector<Variant>& Values) {
  // Values go to fields by position. Surplus values are ignored, and fields past the end of Values
  // keep their contents.
  const std::size_t n = std::min(Values.size(), FFields->FList.size());
  for (std::size_t i = 0; i < n; ++i) FFields->FList[i]->SetAsVariant(Values[i]);
}

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (FCalcFieldsCount == 0 && !OnCalcFields) return;
  // The dsCalcFields state and FCalcBuffer send field writes to Buffer. Both are restored on
  // success and on error, and restoring the previous buffer lets nested calls unwind correctly.
  const TDataSetState old = SetTempState(dsCalcFields);
  TRecordBuffer oldCalc = FCalcBuffer;
  FCalcBuffer = Buffer;
  try {
    ClearCalcFields(Buffer);
    CalculateFields(Buffer);
  } catch (...) {
    FCalcBuffer = oldCalc;
    RestoreState(old);
    throw;
  }
  FCalcBuffer = oldCalc;
  RestoreState(old);
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
  for (TField* f : FFields->FList) {
    if (f->FieldKind() != fkLookup) continue;
    Variant value;
    TDataSet* source = f->LookupDataSet();
    if (source && source->Active()) {
      // The key is read from the record being calculated: one key field gives a scalar and several
      // give an array.
      const Variant key = FieldValues(f->KeyFields());
      // If any part of the key is null, the lookup field stays null and no search is made.
      const bool keyIsNull = key.IsArray() ? std::any_of(key.ArrayItems().begin(), key.ArrayItems().end(),
                                                         [](const Variant& v) { return v.IsNull(); })
                                           : key.IsNull();
      if (!keyIsNull)
        value = f->LookupCache() ? f->LookupList().ValueOfKey(key)
                                 : source->Lookup(f->LookupKeyFields(), key, f->LookupResultField());
    }
    // Every lookup field is written, and it is null when the source is closed or the key is null.
    f->SetAsVariant(value);
  }
  // The handler runs after the lookup fields are filled, so it can read them.
  if (OnCalcFields) OnCalcFields(*this);
}

bool TDataSet::DoFilterRecord() {
  if (!OnFilterRecord) return true;
  // A record is accepted unless the handler clears accept.
  bool accept = true;
  OnFilterRecord(*this, accept);
  return accept;
}

// ---------------------------------------------------------------------------
// Cursor and buffers

void TDataSet::UpdateCursorPos() {
  // This moves the underlying cursor back to the shown record, since fetches can leave it
  // elsewhere. With no record, the cursor is left where it is.
  if (FHasRecord) InternalSetToRecord(FActiveBuffer);
}

bool TDataSet::FetchInto(TGetMode Mode) {
  // The fetch goes into the spare buffer, so a failed read leaves the shown record untouched.
  if (GetRecord(FSpareBuffer, Mode, false) != grOK) return false;
  std::swap(FActiveBuffer, FSpareBuffer);
  FHasRecord = true;
  return true;
}

void TDataSet::ClearBuffers() {
  FHasRecord = false;
  FBof = FEof = true;
}

void TDataSet::Resync(TResyncMode Mode) {
  // The same record is tried first, and rmExact demands it. Otherwise the next record, then the
  // previous one, stands in for a record that is gone. With neither, the dataset shows empty.
  if (FetchInto(gmCurrent)) {
    FBof = FEof = false;
  } else if (Mode.Contains(rmExact)) {
    DatabaseError("Record not found", this);
  } else if (FetchInto(gmNext) || FetchInto(gmPrior)) {
    FBof = FEof = false;
  } else {
    ClearBuffers();
  }
  // The links are told in every case.
  DataEvent(deDataSetChange);
}

// ---------------------------------------------------------------------------
// Navigation

void TDataSet::First() { GoToEnd(true); }

void TDataSet::Last() { GoToEnd(false); }

// First or last record: the cursor goes to that end and the record next to
// it is fetched.
void TDataSet::GoToEnd(bool Start) {
  CheckBrowseMode();
  DoBeforeScroll();
  // From before the first record, gmNext reads record one. From after the last, gmPrior reads the
  // last record.
  if (Start)
    InternalFirst();
  else
    InternalLast();
  if (FetchInto(Start ? gmNext : gmPrior)) {
    FBof = Start;
    FEof = !Start;
  } else {
    ClearBuffers();
  }
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

int TDataSet::MoveBy(int Distance) {
  CheckBrowseMode();
  // A distance of zero fires no scroll events, but a pending edit has already been posted or
  // cancelled.
  if (Distance == 0) return 0;
  DoBeforeScroll();
  UpdateCursorPos();
  int moved = 0;
  const bool hadRecord = FHasRecord;
  // The flags are cleared here and set only if the walk stops short. Moving 5 with 3 records ahead
  // gives moved 3 and FEof true, and the active record is the last one read.
  FBof = FEof = false;
  if (Distance > 0) {
    while (moved < Distance && FetchInto(gmNext)) ++moved;
    if (moved < Distance) FEof = true;
  } else {
    while (moved > Distance && FetchInto(gmPrior)) --moved;
    if (moved > Distance) FBof = true;
  }
  // With no record before the move and none found, both flags end up true.
  if (!hadRecord && !FHasRecord) ClearBuffers();
  // The scroll event carries the signed count actually moved.
  if (moved != 0) DataEvent(deDataSetScroll, static_cast<std::intptr_t>(moved));
  DoAfterScroll();
  return moved;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  // The current record is kept if it still exists; otherwise reading starts over from the first
  // record.
  if (FHasRecord)
    UpdateCursorPos();
  else
    InternalFirst();
  // The resync is not exact, so a record that is gone after the refresh gives way to its
  // neighbour.
  Resync({});
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  if (FState == dsEdit || FState == dsInsert) {
    // UpdateRecord sends deUpdateRecord before FModified is read. A pending edit is then posted if
    // a data field changed and cancelled otherwise.
    UpdateRecord();
    if (FModified)
      Post();
    else
      Cancel();
  }
}

bool TDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  SetFound(false);
  if (GoForward) {
    if (Restart)
      First();
    else
      Next();
    // After a restart, found means the dataset is not empty. After a step, it means the step did
    // not run past the end.
    SetFound(Restart ? !IsEmpty() : !Eof());
  } else {
    if (Restart)
      Last();
    else
      Prior();
    SetFound(Restart ? !IsEmpty() : !Bof());
  }
  return FFound;
}

// ---------------------------------------------------------------------------
// Bookmarks

TBookmark TDataSet::GetBookmark() {
  // No bookmark is given for a closed or empty dataset, a record being inserted, a dataset without
  // bookmarks, or a record whose flag is not bfCurrent.
  if (!Active() || !FHasRecord || FState == dsInsert || FBookmarkSize <= 0) return {};
  if (GetBookmarkFlag(FActiveBuffer) != bfCurrent) return {};
  TBookmark b(static_cast<std::size_t>(FBookmarkSize));
  GetBookmarkData(FActiveBuffer, b.data());
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  CheckBrowseMode();
  // An empty bookmark is rejected before any scroll event fires.
  if (Bookmark.empty()) DatabaseError("Record not found", this);
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark.data());
  // With rmExact, a bookmark whose record is gone raises "Record not found".
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

int TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty() || Bookmark2.empty())
    return Bookmark1.empty() == Bookmark2.empty() ? 0 : (Bookmark1.empty() ? 1 : -1);
  if (Bookmark1 == Bookmark2) return 0;
  return Bookmark1 < Bookmark2 ? -1 : 1;
}

// ---------------------------------------------------------------------------
// Searches

void TDataSet::KeyList(const std::string& KeyFields, const Variant& KeyValues, std::vector<TField*>& Fields,
                       std::vector<Variant>& Values) {
  GetFieldList(Fields, KeyFields);
  Values.clear();
  // One key field takes a scalar, and an array supplies one value per field. Several fields with a
  // scalar leave Values empty and fail the count check. "A;B" with VarArrayOf({1, 2}) pairs 1 with
  // A and 2 with B.
  if (Fields.size() == 1 && !KeyValues.IsArray())
    Values.push_back(KeyValues);
  else if (KeyValues.IsArray())
    Values = KeyValues.ArrayItems();
  if (Fields.empty() || Values.size() != Fields.size())
    DatabaseError("Key fields and key values do not match (" + KeyFields + ")", this);
}

bool TDataSet::ScanFor(const std::vector<TField*>& Fields, const std::vector<Variant>& Values, TLocateOptions Options) {
  // The scan runs over the whole dataset from the first record, fetching into the active buffer
  // without data events, so the fields read each scanned record. On a match, the matching record
  // stays in the active buffer.
  InternalFirst();
  while (FetchInto(gmNext)) {
    bool match = true;
    for (std::size_t i = 0; match && i < Fields.size(); ++i) match = ValueMatches(*Fields[i], Values[i], Options);
    if (match) return true;
  }
  return false;
}

void TDataSet::ReturnTo(const TBookmark& Bookmark, bool Bof, bool Eof) {
  // The starting record and flags are restored without events, as if the scan had not happened.
  InternalGotoBookmark(Bookmark.data());
  if (!FetchInto(gmCurrent)) DatabaseError("Record not found", this);
  FBof = Bof;
  FEof = Eof;
}

bool TDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  std::vector<Variant> values;
  KeyList(KeyFields, KeyValues, fields, values);
  const TBookmark start = GetBookmark();
  // A dataset that is empty or has no bookmarks reports not found.
  if (start.empty()) return false;  // no record to search
  const bool bof = FBof, eof = FEof;
  TBookmark found;
  try {
    if (ScanFor(fields, values, Options)) found = GetBookmark();
    // The position is restored in both paths before the visible move, so the links see a single
    // scroll from the start record to the found one.
    ReturnTo(start, bof, eof);
  } catch (...) {
    ReturnTo(start, bof, eof);
    throw;
  }
  if (found.empty()) return false;
  DoBeforeScroll();
  InternalGotoBookmark(found.data());
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

Variant TDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  std::vector<Variant> values;
  KeyList(KeyFields, KeyValues, fields, values);
  const TBookmark start = GetBookmark();
  if (start.empty()) return Variant();
  const bool bof = FBof, eof = FEof;
  Variant result;
  try {
    // The result is read while the match is in the active buffer. No options are passed, so
    // matching is exact and case-sensitive.
    if (ScanFor(fields, values, {})) result = FieldValues(ResultFields);
  } catch (...) {
    ReturnTo(start, bof, eof);
    throw;
  }
  // The visible record never changes, and no match gives Null.
  ReturnTo(start, bof, eof);
  return result;
}

// ---------------------------------------------------------------------------
// Editing

void TDataSet::CheckOperation(void (TDataSet::*Operation)(), const TDataSetErrorEvent& ErrorEvent) {
  // The loop runs until the operation succeeds or the handler's action ends it: daFail rethrows,
  // daAbort calls Abort, and any other action retries.
  for (;;) {
    try {
      (this->*Operation)();
      return;
    } catch (EDatabaseError& E) {
      if (!ErrorEvent) throw;
      TDataAction action = daFail;
      ErrorEvent(*this, E, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
      // daRetry: once more
    }
  }
}

void TDataSet::BeginInsertAppend(bool Append) {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert, *this);
  DoBeforeScroll();
  // This is kept so that Cancel can restore whether a record was shown before the insert.
  FHadRecordBeforeInsert = FHasRecord;
  if (Append)
    InternalLast();
  else
    UpdateCursorPos();
  // The new record is built in the spare buffer. The swap below keeps the previous record in the
  // spare buffer, where Cancel swaps it back.
  InternalInitRecord(FSpareBuffer);
  if (FCalcFieldsCount != 0) ClearCalcFields(FSpareBuffer);
  // bfEOF marks an appended record, and bfInserted marks one placed at the cursor.
  SetBookmarkFlag(FSpareBuffer, Append ? bfEOF : bfInserted);
  std::swap(FActiveBuffer, FSpareBuffer);
  FHasRecord = true;
  FBof = FEof = false;
  InternalInsert();
  SetState(dsInsert);
  UpdateCursorPos();
  try {
    DoOnNewRecord();
  } catch (...) {
    // If OnNewRecord fails, the insert is rolled back before the error propagates.
    Cancel();
    throw;
  }
  DataEvent(deDataSetChange);
  Fire(AfterInsert, *this);
  DoAfterScroll();
}

void TDataSet::DoOnNewRecord() {
  if (OnNewRecord) OnNewRecord(*this);
}

void TDataSet::Edit() {
  // When already editing or inserting, nothing happens, and no events fire.
  if (FState == dsEdit || FState == dsInsert) return;
  CheckActive();
  // Editing an empty dataset starts an insert instead.
  if (!FHasRecord) {
    Insert();
    return;
  }
  CheckCanModify();
  Fire(BeforeEdit, *this);
  UpdateCursorPos();
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Fire(AfterEdit, *this);
}

void TDataSet::UpdateRecord() {
  // dsSetKey is accepted as well.
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey)
    DatabaseError("Dataset not in edit or insert mode", this);
  DataEvent(deUpdateRecord);
}

// The base post only checks required fields.
void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
  if (FFields->FRequiredCount == 0) return;
  // Read-only, calculated and lookup fields are skipped.
  for (TField* f : FFields->FList)
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull())
      DatabaseError("Field '" + f->DisplayLabel() + "' must have a value", this);
}

void TDataSet::Post() {
  UpdateRecord();
  DataEvent(deCheckBrowseMode);
  Fire(BeforePost, *this);
  UpdateCursorPos();
  // OnPostError can retry InternalPost. The state returns to browse only after it succeeds, so a
  // failed post leaves the record in edit or insert.
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  SetState(dsBrowse);
  // The resync re-reads the posted record, and falls back to a neighbour if it cannot be found.
  Resync({});
  Fire(AfterPost, *this);
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Fire(BeforeCancel, *this);
  const bool wasInsert = FState == dsInsert;
  UpdateCursorPos();
  InternalCancel();
  // Any blob streams still open on the record are closed.
  for (TField* f : FFields->FList)
    if (f->IsBlob()) CloseBlob(f);
  if (wasInsert) {
    // Swapping back restores the record shown before the insert, and whether there was one.
    std::swap(FActiveBuffer, FSpareBuffer);
    FHasRecord = FHadRecordBeforeInsert;
  }
  SetState(dsBrowse);
  // Without a record, the dataset shows empty instead of re-reading.
  if (FHasRecord) {
    UpdateCursorPos();
    Resync({});
  } else {
    ClearBuffers();
    DataEvent(deDataSetChange);
  }
  Fire(AfterCancel, *this);
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting an unposted insert just discards it.
  if (FState == dsInsert) {
    Cancel();
    return;
  }
  // A pending edit is discarded before the stored record is deleted.
  if (FState == dsEdit) Cancel();
  if (!FHasRecord) DatabaseError("Cannot perform this operation on an empty dataset", this);
  CheckCanModify();
  DataEvent(deCheckBrowseMode);
  Fire(BeforeDelete, *this);
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  // The resync moves to a neighbour of the deleted record, or shows the dataset empty.
  Resync({});
  Fire(AfterDelete, *this);
  DoAfterScroll();
}

void TDataSet::AppendRecord(const std::vector<Variant>& Values) {
  // Values are assigned by field position. If Post throws, the record stays in insert mode.
  Append();
  SetFields(Values);
  Post();
}

void TDataSet::InsertRecord(const std::vector<Variant>& Values) {
  Insert();
  SetFields(Values);
  Post();
}

// ---------------------------------------------------------------------------
// Data events

void TDataSet::DisableControls() { ++FDisableCount; }

void TDataSet::EnableControls() {
  // An unbalanced call at zero is ignored. Only the call that brings the count to zero refreshes
  // the links, with a single deDataSetChange, and only while the dataset is open.
  if (FDisableCount == 0 || --FDisableCount != 0) return;
  if (FState != dsInactive) NotifySources(deDataSetChange, 0);
}

void TDataSet::NotifyDataEvent(TDataEvent Event, std::intptr_t Info) {
  if (Event == deFieldChange) {
    // For deFieldChange, Info carries a pointer to the changed field.
    TField* field = reinterpret_cast<TField*>(Info);
    // Only data fields mark the record modified and trigger automatic recalculation, and the
    // recalculation runs only while editing or inserting.
    if (field->FieldKind() == fkData) {
      FModified = true;
      if (FCalcFieldsCount != 0 && FAutoCalcFields && (FState == dsEdit || FState == dsInsert))
        GetCalcFields(FActiveBuffer);
    }
    // Change runs for every kind of field.
    field->Change();
  }
  if (FDataSources.empty()) return;
  // State and layout changes always pass: links must not keep fields that
  // are gone. Disabled controls hear of the rest at EnableControls.
  if (FDisableCount != 0 && Event != deUpdateState && Event != deLayoutChange) return;
  NotifySources(Event, Info);
}

// Sources detached by an earlier receiver during the walk are skipped by the find check.
void TDataSet::NotifySources(TDataEvent Event, std::intptr_t Info) {
  // A receiver may detach sources: walk a copy.
  for (TDataSource* source : std::vector<TDataSource*>(FDataSources))
    if (std::find(FDataSources.begin(), FDataSources.end(), source) != FDataSources.end())
      source->DataEvent(Event, Info);
}

}  // namespace lumbra::platform
