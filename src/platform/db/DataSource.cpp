// Data sources, data links and the master data link (see DataSource.h).
#include "platform/db/DataSource.h"

#include <algorithm>

#include "platform/db/DataSet.h"

namespace lumbra::platform {

namespace {

// Removes every occurrence of Item from List; an item that is not there leaves the list unchanged.
template <typename T>
void Erase(std::vector<T*>& List, T* Item) {
  List.erase(std::remove(List.begin(), List.end(), Item), List.end());
}

// The states in which a link counts as editing; dsSetKey is included alongside edit and insert.
bool IsEditState(TDataSetState State) { return State == dsEdit || State == dsInsert || State == dsSetKey; }

}  // namespace

// ---------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(Component* AOwner) : Component(AOwner) {}

TDataSource::~TDataSource() {
  // Called before the dataset is dropped so that the state change below happens during
  // destruction, when UpdateState skips OnStateChange.
  Destroying();
  SetDataSet(nullptr);  // the links hear that the dataset is gone
  // The remaining links are detached directly rather than through SetDataSource, so no link
  // callback runs and FDataLinks is not changed while it is walked.
  for (TDataLink* link : FDataLinks) {
    link->FDataSource = nullptr;
    link->FActive = link->FEditing = false;
  }
  FDataLinks.clear();
}

void TDataSource::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  if (Value) {
    int guard = 0;
    // Walks up the master chain: the new dataset's master source, then that source's dataset's
    // master, and so on. Reaching this source raises. The guard stops after 10000 steps, so a
    // cycle that does not pass through this source still ends.
    for (const TDataSource* s = Value->GetDataSource(); s && guard < 10000; ++guard) {
      if (s == this) DatabaseError("Circular datalinks are not allowed", this);
      s = s->FDataSet ? s->FDataSet->GetDataSource() : nullptr;
    }
  }
  // Unregisters from the old dataset before registering with the new one, so no dataset's list
  // keeps a stale entry.
  if (FDataSet) Erase(FDataSet->FDataSources, this);
  FDataSet = Value;
  if (Value) Value->FDataSources.push_back(this);
  UpdateState();
}

void TDataSource::SetEnabled(bool Value) {
  FEnabled = Value;
  UpdateState();
}

// True when DataSet is this source's dataset or the dataset of any master further up the chain.
bool TDataSource::IsLinkedTo(const TDataSet* DataSet) const {
  int guard = 0;
  for (const TDataSource* s = this; s && guard < 10000; ++guard) {
    const TDataSet* d = s->FDataSet;
    if (!d) return false;
    if (d == DataSet) return true;
    s = d->GetDataSource();
  }
  return false;
}

void TDataSource::Edit() {
  // AutoEdit acts only from dsBrowse; in any other state nothing happens.
  if (FAutoEdit && FState == dsBrowse) FDataSet->Edit();
}

void TDataSource::UpdateState() {
  // A disabled source, or one whose dataset is missing or closed, reports dsInactive. For example,
  // a disabled source on a dataset in dsEdit stays dsInactive.
  const TDataSetState state = (FEnabled && FDataSet && FDataSet->Active()) ? FDataSet->State() : dsInactive;
  if (state == FState) return;
  FState = state;
  // Iterates over a copy because a link's reaction may add or remove links; the find skips links
  // removed meanwhile.
  for (TDataLink* link : std::vector<TDataLink*>(FDataLinks))
    if (std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end()) link->UpdateState();
  if (OnStateChange && !ComponentState().Contains(csDestroying)) OnStateChange(*this);
}

void TDataSource::DataEvent(TDataEvent Event, std::intptr_t Info) {
  if (Event == deUpdateState) {
    UpdateState();
    return;
  }
  // An inactive source passes on no events except deUpdateState, which is handled above.
  if (FState == dsInactive) return;
  for (TDataLink* link : std::vector<TDataLink*>(FDataLinks))
    if (std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end()) link->DataEvent(Event, Info);
  // Field and record changes pass Info as the changed field (or null); dataset-wide changes pass
  // null.
  switch (Event) {
    case deFieldChange:
    case deRecordChange:
      if (OnDataChange) OnDataChange(*this, reinterpret_cast<TField*>(Info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink() {
  if (FDataSource) Erase(FDataSource->FDataLinks, this);
}

void TDataLink::SetDataSource(TDataSource* Value) {
  if (Value == FDataSource) return;
  if (FDataSource) Erase(FDataSource->FDataLinks, this);
  FDataSource = Value;
  if (Value) Value->FDataLinks.push_back(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool Value) {
  FReadOnly = Value;
  UpdateState();
}

void TDataLink::UpdateState() {
  // A read-only link can be active but never editing. ActiveChanged fires before EditingChanged.
  const bool active = FDataSource && FDataSource->State() != dsInactive;
  const bool editing = active && !FReadOnly && IsEditState(FDataSource->State());
  if (active != FActive) {
    FActive = active;
    ActiveChanged();
  }
  if (editing != FEditing) {
    FEditing = editing;
    EditingChanged();
  }
}

bool TDataLink::Edit() {
  if (FDataSource && !FReadOnly) FDataSource->Edit();
  // Reports whether the link ends up editing after the attempt.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // While set, RecordChanged is suppressed, so the link's own writes through UpdateData do not
  // echo back. It is cleared on an exception too.
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::DataEvent(TDataEvent Event, std::intptr_t Info) {
  switch (Event) {
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(Info));
      break;
    case deDataSetChange:
      DataSetChanged();
      break;
    case deDataSetScroll:
      // For deDataSetScroll, Info carries the scroll distance.
      DataSetScrolled(static_cast<int>(Info));
      break;
    case deLayoutChange:
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField*>(Info));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// TMasterDataLink

void TMasterDataLink::SetFieldNames(const std::string& Value) {
  if (Value == FFieldNames) return;
  FFieldNames = Value;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // GetFieldList raises on an unknown name; the list is then left empty.
  FFields.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      FFields.clear();
      throw;
    }
  }
  // The detail hears nothing unless it is open and not being destroyed. It gets OnMasterChange
  // when the master is active with fields, and OnMasterDisable otherwise.
  const bool detailOpen = FDataSet && FDataSet->Active() && !FDataSet->ComponentState().Contains(csDestroying);
  if (!detailOpen) return;
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange(*this);
  } else if (OnMasterDisable) {
    OnMasterDisable(*this);
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDataSet && (FDataSet->State() == dsEdit || FDataSet->State() == dsInsert)) FDataSet->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* Field) {
  if (!DataSource() || DataSource()->State() == dsSetKey) return;
  if (!FDataSet || !FDataSet->Active() || FFields.empty()) return;
  // A null Field (a record change) always notifies; a field change notifies only for a master
  // field.
  if (Field && std::find(FFields.begin(), FFields.end(), Field) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange(*this);
}

}  // namespace lumbra::platform
