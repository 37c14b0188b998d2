// Data sources, data links and the master data link: which data events reach
// a link, disabled controls, circular links, and partners that go away.
#include "platform/db/DataSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MemDataSet.h"

using namespace lumbra::platform;
using namespace lumbra::platform::testing;
using lumbra::ftInteger;
using lumbra::ftString;

namespace {

using Strings = std::vector<std::string>;

class RecordingLink : public TDataLink {
 public:
  Strings Events;

 protected:
  void ActiveChanged() override { Events.push_back(Active() ? "Active:1" : "Active:0"); }
  void CheckBrowseMode() override { Events.push_back("CheckBrowse"); }
  void DataSetChanged() override { Events.push_back("Changed"); }
  void DataSetScrolled(int Distance) override { Events.push_back("Scrolled:" + std::to_string(Distance)); }
  void EditingChanged() override { Events.push_back(Editing() ? "Editing:1" : "Editing:0"); }
  void RecordChanged(TField* Field) override { Events.push_back("Record:" + (Field ? Field->FieldName() : "*")); }
  void UpdateData() override { Events.push_back("UpdateData"); }
};

// A dataset that names a master source, as a detail dataset does.
class DetailDataSet : public MemDataSet {
 public:
  TDataSource* Master = nullptr;
  TDataSource* GetDataSource() const override { return Master; }
};

void Define(MemDataSet& DataSet) {
  DataSet.FieldDefs().Add("Id", ftInteger);
  DataSet.FieldDefs().Add("Name", ftString);
  DataSet.Rows = {{1, "one"}, {2, "two"}};
}

}  // namespace

TEST(DataLink, HearsTheDataSetThroughItsSource) {
  MemDataSet ds;
  Define(ds);
  TDataSource source;
  source.SetDataSet(&ds);
  RecordingLink link;
  link.SetDataSource(&source);
  std::vector<TDataSetState> states;
  source.OnStateChange = [&](TDataSource& s) { states.push_back(s.State()); };
  int dataChanges = 0;
  source.OnDataChange = [&](TDataSource&, TField*) { ++dataChanges; };

  ds.Open();
  ds.Next();
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("deux");
  ds.Post();
  ds.DisableControls();
  ds.Prior();
  ds.Next();
  ds.EnableControls();  // one change for all that was held back
  ds.Close();
  EXPECT_EQ(link.Events, (Strings{"Active:1", "CheckBrowse", "Scrolled:1", "Editing:1", "Record:*", "Record:Name",
                                  "UpdateData", "CheckBrowse", "Editing:0", "Changed", "Changed", "Active:0"}));
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsBrowse, dsEdit, dsBrowse, dsInactive}));
  EXPECT_EQ(dataChanges, 5);  // scroll, record, field, post, enable
  EXPECT_FALSE(link.Active());

  // A disabled source tells its links the dataset is inactive; Edit goes through AutoEdit.
  ds.Open();
  EXPECT_TRUE(link.Active());
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  source.SetEnabled(true);
  source.SetAutoEdit(false);
  EXPECT_FALSE(link.Edit());
  source.SetAutoEdit(true);
  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Cancel();
}

TEST(DataSource, RefusesCircularLinksAndForgetsPartnersThatGo) {
  DetailDataSet a, b;
  TDataSource sourceA, sourceB, sourceC;
  sourceA.SetDataSet(&a);
  b.Master = &sourceA;  // b is a detail of a
  sourceB.SetDataSet(&b);
  EXPECT_TRUE(sourceB.IsLinkedTo(&b));
  EXPECT_TRUE(sourceB.IsLinkedTo(&a));
  EXPECT_FALSE(sourceA.IsLinkedTo(&b));
  a.Master = &sourceC;  // a would be a detail of b through sourceC: a cycle
  EXPECT_THROW(sourceC.SetDataSet(&b), EDatabaseError);
  EXPECT_EQ(sourceC.DataSet(), nullptr);
  a.Master = nullptr;

  auto* gone = new MemDataSet;
  Define(*gone);
  TDataSource source;
  source.SetDataSet(gone);
  RecordingLink link;
  link.SetDataSource(&source);
  gone->Open();
  EXPECT_TRUE(link.Active());
  delete gone;
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_FALSE(link.Active());

  auto* goneSource = new TDataSource;
  link.SetDataSource(goneSource);
  EXPECT_EQ(goneSource->DataLinkCount(), 1);
  delete goneSource;
  EXPECT_EQ(link.DataSource(), nullptr);
}

TEST(MasterDataLink, TellsTheDetailWhenTheMasterRecordChangesOrGoes) {
  MemDataSet master;
  Define(master);
  MemDataSet detail;
  Define(detail);
  TDataSource source;
  source.SetDataSet(&master);
  TMasterDataLink link(&detail);
  link.SetDataSource(&source);
  link.SetFieldNames("Id");
  Strings seen;
  link.OnMasterChange = [&](TMasterDataLink& l) {
    std::string values;
    for (TField* f : l.Fields()) values += " " + f->AsString();
    seen.push_back("change" + values);
  };
  link.OnMasterDisable = [&](TMasterDataLink&) { seen.push_back("disable"); };

  master.Open();  // the detail is closed: nobody to tell
  detail.Open();
  EXPECT_TRUE(seen.empty());
  ASSERT_EQ(link.Fields().size(), 1u);
  master.Next();
  master.Edit();
  master.FieldByName("Name")->SetAsString("deux");  // not a master field
  master.FieldByName("Id")->SetAsInteger(5);
  master.Cancel();
  link.SetFieldNames("Id; Name");
  master.Close();
  EXPECT_EQ(seen, (Strings{"change 2", "change 2", "change 5", "change 2", "change 2 two", "disable"}));
  EXPECT_TRUE(link.Fields().empty());

  // The detail posts its pending change before the master moves.
  master.Open();
  detail.Edit();
  detail.FieldByName("Name")->SetAsString("uno");
  master.Next();
  EXPECT_EQ(detail.State(), dsBrowse);
  EXPECT_EQ(detail.RowAt(0)[1].AsString(), "uno");

  // An unknown master field name fails when the link resolves it.
  EXPECT_THROW(link.SetFieldNames("Nope"), EDatabaseError);
  EXPECT_TRUE(link.Fields().empty());
}
