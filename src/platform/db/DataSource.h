// Data sources and data links: how a dataset's changes reach the objects that
// follow it. A TDataSource connects one dataset to any number of TDataLinks;
// a link turns the dataset's data events into virtual calls. The master data
// link is the link a detail dataset keeps to its master: it tells the detail
// when the master's record (or one of the master fields) changes, and when
// the master goes away.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/db/DbCommon.h"

namespace lumbra::platform {

class TDataLink;
class TDataSet;
class TField;

class TDataSource : public Component {
 public:
  explicit TDataSource(Component* AOwner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  // EDatabaseError "Circular datalinks are not allowed" when DataSet's chain
  // of master sources leads back to this source.
  void SetDataSet(TDataSet* Value);
  // A disabled source tells its links the dataset is inactive.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool Value) { FAutoEdit = Value; }
  // The dataset's state as the links see it (dsInactive when disabled).
  TDataSetState State() const { return FState; }
  // DataSet is this source's dataset or, following master sources, one of
  // its masters.
  bool IsLinkedTo(const TDataSet* DataSet) const;
  // Puts the dataset in edit mode when AutoEdit allows it.
  void Edit();
  int DataLinkCount() const { return static_cast<int>(FDataLinks.size()); }

  std::function<void(TDataSource&)> OnStateChange;          // not while the source is destroyed
  std::function<void(TDataSource&, TField*)> OnDataChange;  // field, or null for the whole record
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent Event, std::intptr_t Info);
  void UpdateState();

  TDataSet* FDataSet = nullptr;
  std::vector<TDataLink*> FDataLinks;  // not owned
  TDataSetState FState = dsInactive;
  bool FEnabled = true;
  bool FAutoEdit = true;
};

// Follows the dataset of a data source. Not a component: its owner keeps it
// (usually as a member) and may destroy it at any time.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* Value);
  TDataSet* DataSet() const;
  // The source is set and enabled and its dataset open.
  bool Active() const { return FActive; }
  // The dataset is in edit or insert (and the link is not read-only).
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // Puts the dataset in edit mode through the source; returns Editing().
  bool Edit();
  // Writes pending edits of the link's owner (UpdateData) now.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int Distance) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* Field) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* Field) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent Event, std::intptr_t Info);
  void UpdateState();

  TDataSource* FDataSource = nullptr;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
};

// The link of a detail dataset to its master. FieldNames (';'-separated)
// names the master's fields; Fields() are those fields while the link is
// active. OnMasterChange fires when the master shows another record, when
// one of the master fields changes, and when the link becomes active with
// master fields; OnMasterDisable when it becomes inactive or has no master
// fields. Both fire only while the detail dataset is open.
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet* DataSet) : FDataSet(DataSet) {}

  TDataSet* DetailDataSet() const { return FDataSet; }
  const std::string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::string& Value);
  const std::vector<TField*>& Fields() const { return FFields; }

  std::function<void(TMasterDataLink&)> OnMasterChange;
  std::function<void(TMasterDataLink&)> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;  // the detail posts before the master moves
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* Field) override;

 private:
  TDataSet* FDataSet;
  std::string FFieldNames;
  std::vector<TField*> FFields;
};

}  // namespace lumbra::platform
