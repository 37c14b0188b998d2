// The component framework: ownership and destruction order, notifications,
// names, the loading state, and the stored-property text.
#include "platform/Component.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

using namespace lumbra::platform;

namespace {

// Records what it is told and, on destruction, its own name in a shared log.
class Probe : public Component {
 public:
  Probe(Component* AOwner, std::string Tag, std::vector<std::string>* Log = nullptr)
      : Component(AOwner), FTag(std::move(Tag)), FLog(Log) {}
  ~Probe() override {
    if (FLog) FLog->push_back("destroy " + FTag);
  }
  void Loaded() override {
    Component::Loaded();
    LoadedWhileLoading = Loading();
    ++LoadedCalls;
  }
  std::vector<std::pair<Component*, TOperation>> Seen;
  Component* Partner = nullptr;  // a reference dropped on removal
  bool LoadedWhileLoading = true;
  int LoadedCalls = 0;

 protected:
  void Notification(Component* AComponent, TOperation Operation) override {
    Component::Notification(AComponent, Operation);
    Seen.emplace_back(AComponent, Operation);
    if (Operation == opRemove && AComponent == Partner) Partner = nullptr;
  }

 private:
  std::string FTag;
  std::vector<std::string>* FLog;
};

}  // namespace

TEST(Component, OwnerDestroysOwnedLastCreatedFirstAfterFreeNotifications) {
  std::vector<std::string> log;
  auto* form = new Probe(nullptr, "form", &log);
  auto* db = new Probe(form, "db", &log);
  auto* ds = new Probe(form, "ds", &log);
  new Probe(ds, "field", &log);  // owned two levels down
  EXPECT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(form->Components(0), db);
  EXPECT_EQ(ds->Owner(), form);
  EXPECT_THROW(form->Components(2), EListError);
  delete form;
  EXPECT_EQ(log, (std::vector<std::string>{"destroy form", "destroy ds", "destroy field", "destroy db"}));
}

TEST(Component, SiblingsAndFreeNotificationPartnersHearOfRemoval) {
  Probe form(nullptr, "form");
  auto* db = new Probe(&form, "db");
  auto* ds = new Probe(&form, "ds");
  ds->Partner = db;
  // Inserting ds was announced to db through the owner.
  ASSERT_FALSE(db->Seen.empty());
  EXPECT_EQ(db->Seen.back(), std::make_pair(static_cast<Component*>(ds), opInsert));

  Probe other(nullptr, "other");  // in another owner: needs FreeNotification
  auto* remoteDb = new Probe(nullptr, "remote");
  other.Partner = remoteDb;
  remoteDb->FreeNotification(&other);

  delete db;
  EXPECT_EQ(ds->Partner, nullptr);
  EXPECT_EQ(form.ComponentCount(), 1);
  delete remoteDb;
  EXPECT_EQ(other.Partner, nullptr);

  // A dropped link tells nobody.
  auto* third = new Probe(nullptr, "third");
  third->FreeNotification(&other);
  third->RemoveFreeNotification(&other);
  const std::size_t seen = other.Seen.size();
  delete third;
  EXPECT_EQ(other.Seen.size(), seen);
}

// A sibling refusing the insert notification (as an allocation failing in
// it would) makes the new component's construction fail: the owner keeps no
// link to the freed object, and those told of the insert hear of the removal.
TEST(Component, AFailedInsertNotificationLeavesTheOwnerWithoutTheComponent) {
  class Refusing : public Probe {
   public:
    using Probe::Probe;
    bool Refuse = false;

   protected:
    void Notification(Component* AComponent, TOperation Operation) override {
      Probe::Notification(AComponent, Operation);
      if (Refuse && Operation == opInsert) throw std::bad_alloc();
    }
  };
  Probe form(nullptr, "form");
  auto* first = new Probe(&form, "first");
  auto* refusing = new Refusing(&form, "refusing");
  refusing->Refuse = true;
  Component* failed = nullptr;
  try {
    struct Recorded : Probe {
      Recorded(Component* AOwner, Component*& Self) : Probe((Self = this, AOwner), "failed") {}
    };
    new Recorded(&form, failed);
    FAIL() << "the construction went through";
  } catch (const std::bad_alloc&) {
  }
  EXPECT_EQ(form.ComponentCount(), 2);
  EXPECT_EQ(first->Seen.back(), std::make_pair(failed, opRemove));
  refusing->Refuse = false;
  new Probe(&form, "later");  // reaches only live siblings (the sanitizer build would catch a freed one)
  EXPECT_EQ(form.ComponentCount(), 3);
}

TEST(Component, PartnerDestroyedFirstLeavesNoDanglingLink) {
  Probe a(nullptr, "a");
  Component* gone = nullptr;
  {
    Probe b(nullptr, "b");
    a.FreeNotification(&b);
    gone = &b;
  }
  // a heard of it (the link works both ways); destroying a later must not
  // touch b again, which the sanitizer build would catch.
  ASSERT_FALSE(a.Seen.empty());
  EXPECT_EQ(a.Seen.back(), std::make_pair(gone, opRemove));
}

TEST(Component, RemoveAndInsertTransferOwnership) {
  Probe first(nullptr, "first");
  Probe second(nullptr, "second");
  auto* c = new Probe(&first, "c");
  c->SetName("Moved");
  second.InsertComponent(c);
  EXPECT_EQ(c->Owner(), &second);
  EXPECT_EQ(first.ComponentCount(), 0);
  EXPECT_EQ(second.FindComponent("MOVED"), c);
  second.RemoveComponent(c);
  EXPECT_EQ(c->Owner(), nullptr);
  delete c;  // now the caller's
}

TEST(Component, NamesAreIdentifiersUniqueAmongSiblings) {
  Probe form(nullptr, "form");
  auto* a = new Probe(&form, "a");
  auto* b = new Probe(&form, "b");
  a->SetName("Db");
  EXPECT_THROW(b->SetName("db"), EComponentError);
  EXPECT_EQ(b->Name(), "");
  for (const char* bad : {"1st", "has space", "semi;colon", "Zoë"})
    EXPECT_THROW(b->SetName(bad), EComponentError) << bad;
  b->SetName("_Dataset2");
  a->SetName("");
  b->SetName("Db");  // free again
  EXPECT_EQ(form.FindComponent("db"), b);
  EXPECT_EQ(form.FindComponent("missing"), nullptr);
  // A named component cannot join an owner that has the name already.
  auto* stray = new Probe(nullptr, "stray");
  stray->SetName("DB");
  EXPECT_THROW(form.InsertComponent(stray), EComponentError);
  delete stray;
}

TEST(Component, LoadingEndsWithTheLoadedNotification) {
  Probe c(nullptr, "c");
  EXPECT_FALSE(c.Loading());
  c.BeginLoading();
  EXPECT_TRUE(c.Loading());
  EXPECT_TRUE(c.ComponentState().Contains(csLoading));
  c.Loaded();
  EXPECT_FALSE(c.Loading());
  EXPECT_FALSE(c.LoadedWhileLoading);
  EXPECT_EQ(c.LoadedCalls, 1);

  auto* child = new Probe(&c, "child");
  c.SetDesigning(true);
  EXPECT_TRUE(child->Designing());
  c.SetDesigning(false, false);
  EXPECT_FALSE(c.Designing());
  EXPECT_TRUE(child->Designing());
}

namespace {

// Keeps two lists the way the data-type options do, plus scalar values.
class ListHolder : public Component {
 public:
  struct Rule {
    std::string Name;
    std::int64_t Mode;
    std::string Type;
  };
  std::vector<Rule> Rules;
  std::vector<double> Numbers;
  bool Flag = false;
  bool ReadWhileReading = false;

  void DefineProperties(TFiler& Filer) override {
    Filer.DefineProperty(
        "pRules",
        [this](TReader& R) {
          ReadWhileReading = ComponentState().Contains(csReading);
          Rules.clear();
          R.ReadListBegin();
          while (!R.EndOfList()) {
            R.ReadListBegin();
            Rule r;
            r.Name = R.ReadString();
            r.Mode = R.ReadInteger();
            r.Type = R.ReadString();
            R.ReadListEnd();
            Rules.push_back(r);
          }
          R.ReadListEnd();
        },
        [this](TWriter& W) {
          W.WriteListBegin();
          for (const Rule& r : Rules) {
            W.WriteListBegin();
            W.WriteString(r.Name);
            W.WriteInteger(r.Mode);
            W.WriteString(r.Type);
            W.WriteListEnd();
          }
          W.WriteListEnd();
        },
        true);
    Filer.DefineProperty(
        "Numbers",
        [this](TReader& R) {
          Numbers.clear();
          Flag = R.ReadBoolean();
          R.ReadListBegin();
          while (!R.EndOfList()) Numbers.push_back(R.ReadFloat());
          R.ReadListEnd();
        },
        [this](TWriter& W) {
          W.WriteBoolean(Flag);
          W.WriteListBegin();
          for (double d : Numbers) W.WriteFloat(d);
          W.WriteListEnd();
        },
        !Numbers.empty() && (!Filer.Ancestor() || Filer.Ancestor() != this));
  }
};

}  // namespace

TEST(Component, StoredPropertiesRoundTrip) {
  ListHolder source;
  source.Rules = {{"varchar", 0, "String"},
                  {"it's", -7, ""},
                  {"two\nlines\tand\r#hash", 9223372036854775807LL, "Zoë € 😀"},
                  {"()' '", -9223372036854775807LL - 1, "'"}};
  source.Numbers = {0.1, -2.5, 1e300, 5e-324, 3.0, INFINITY, -INFINITY};
  source.Flag = true;
  const std::string text = WriteComponentProperties(source);
  EXPECT_EQ(text.find("pRules = ((\'varchar\' 0 \'String\') "), 0u) << text;

  ListHolder target;
  target.Rules = {{"stale", 1, "x"}};
  ReadComponentProperties(target, text);
  ASSERT_EQ(target.Rules.size(), source.Rules.size());
  for (std::size_t i = 0; i < source.Rules.size(); ++i) {
    EXPECT_EQ(target.Rules[i].Name, source.Rules[i].Name);
    EXPECT_EQ(target.Rules[i].Mode, source.Rules[i].Mode);
    EXPECT_EQ(target.Rules[i].Type, source.Rules[i].Type);
  }
  EXPECT_EQ(target.Numbers, source.Numbers);
  EXPECT_TRUE(target.Flag);
  EXPECT_TRUE(target.ReadWhileReading);
  EXPECT_FALSE(target.ComponentState().Contains(csReading));

  // NaN survives too (compared apart: NaN != NaN).
  source.Numbers = {NAN};
  ReadComponentProperties(target, WriteComponentProperties(source));
  ASSERT_EQ(target.Numbers.size(), 1u);
  EXPECT_TRUE(std::isnan(target.Numbers[0]));
}

TEST(Component, PropertiesWithoutDataAreNotWritten) {
  ListHolder c;  // no numbers: HasData false
  const std::string text = WriteComponentProperties(c);
  EXPECT_EQ(text, "pRules = ()\n");
  c.Numbers = {1};
  EXPECT_EQ(WriteComponentProperties(c, &c).find("Numbers"), std::string::npos);  // same as the ancestor
}

TEST(Component, UnreadablePropertyTextRaises) {
  struct Case {
    const char* Text;
  } cases[] = {
      {"Unknown = 1\n"},                        // no such property
      {"pRules = (('a' 'notanumber' 'b'))\n"},  // wrong kind
      {"pRules = (('a' 1 'b')\n"},              // list not closed
      {"pRules = (('a' 1 'b')) 5\n"},           // value left over
      {"pRules = (('a 1 'b'))\n"},              // broken quote
      {"Numbers = Maybe ()\n"},                 // not a Boolean
      {"Numbers = True (1.5 x)\n"},             // not a number
      {"= 1\n"},                                // no name
  };
  for (const Case& c : cases) {
    ListHolder target;
    EXPECT_THROW(ReadComponentProperties(target, c.Text), EReadError) << c.Text;
    EXPECT_FALSE(target.ComponentState().Contains(csReading));
  }
  // Values may span lines inside a list; blank lines are skipped.
  ListHolder target;
  ReadComponentProperties(target, "\n  pRules = (\n ('a' 1\n 'b')\r\n)\n\nNumbers = False (2 3.5)");
  ASSERT_EQ(target.Rules.size(), 1u);
  EXPECT_EQ(target.Rules[0].Type, "b");
  EXPECT_EQ(target.Numbers, (std::vector<double>{2, 3.5}));
}
