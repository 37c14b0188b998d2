// Tests of the containers (growth, range errors, ownership of the object list,
// string pools, bit array) and the text routines of LumbraUtils.
#include "LumbraUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/Exceptions.h"

using namespace lumbra;
using lumbra::platform::EListError;

namespace {

// Runs F and returns the message of the EListError it raises ("" when none).
std::string ListErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const EListError& e) {
    return e.Message();
  }
  return "";
}

// The capacities a list passes through while 118 items are appended.
template <class L, class V>
std::vector<int> CapacitySteps(L& List, V Value) {
  std::vector<int> steps;
  for (int i = 0; i < 118; ++i) {
    List.Add(Value);
    if (steps.empty() || steps.back() != List.Capacity()) steps.push_back(List.Capacity());
  }
  return steps;
}

// Counts its live instances, to watch what an object list destroys.
struct Counted {
  static inline int Alive = 0;
  Counted() { ++Alive; }
  ~Counted() { --Alive; }
};

}  // namespace

TEST(LumbraList, EveryListGrowsByTheSameSteps) {
  const std::vector<int> expected = {4, 8, 12, 28, 44, 60, 76, 95, 118};
  TLumbraList pointers;
  TLumbraIntegerList integers;
  TLumbraAnsiStringList ansi;
  TLumbraWideStringList wide;
  EXPECT_EQ(CapacitySteps(pointers, static_cast<void*>(nullptr)), expected);
  EXPECT_EQ(CapacitySteps(integers, 7), expected);
  EXPECT_EQ(CapacitySteps(ansi, std::string("a")), expected);
  EXPECT_EQ(CapacitySteps(wide, std::u16string(u"w")), expected);
  EXPECT_EQ(integers.Items(117), 7);
  EXPECT_EQ(ansi.Items(117), "a");
  EXPECT_EQ(wide.Items(117), u"w");
}

TEST(LumbraList, RangeChecksRaiseTheListErrors) {
  int a = 1, b = 2, c = 3;
  TLumbraList list;
  list.Add(&a);
  list.Add(&b);
  list.Add(&c);
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"Items(-1)", [&] { list.Items(-1); }, "Error while accessing list item -1"},
      {"Items(Count)", [&] { list.Items(3); }, "Error while accessing list item 3"},
      {"Insert past Count", [&] { list.Insert(4, &a); }, "Error while accessing list item 4"},
      {"Insert(-1)", [&] { list.Insert(-1, &a); }, "Error while accessing list item -1"},
      {"Delete(Count)", [&] { list.Delete(3); }, "Error while accessing list item 3"},
      {"Count := -1", [&] { list.SetCount(-1); }, "List count error"},
      {"Count past the limit", [&] { list.SetCount(MaxListSize + 1); }, "List count error"},
      {"Capacity below Count", [&] { list.SetCapacity(0); }, "List capacity exceeded"},
      {"Capacity past the limit", [&] { list.SetCapacity(MaxListSize + 1); }, "List capacity exceeded"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(ListErrorOf(k.call), k.message);
    EXPECT_EQ(list.Count(), 3);  // nothing changed
  }

  TLumbraIntegerList integers;
  integers.Add(5);
  EXPECT_EQ(ListErrorOf([&] { integers.Items(1); }), "Error while accessing list item 1");
  EXPECT_EQ(ListErrorOf([&] { integers.Delete(-1); }), "Error while accessing list item -1");
  EXPECT_EQ(ListErrorOf([&] { integers.SetCount(-1); }), "List count error");
  EXPECT_EQ(ListErrorOf([&] { integers.SetCapacity(0); }), "List capacity exceeded");
}

TEST(LumbraList, InsertDeleteAndCountKeepTheOrder) {
  int a = 1, b = 2, c = 3, d = 4;
  TLumbraList list;
  list.Add(&a);
  list.Add(&c);
  list.Insert(1, &b);
  list.Insert(3, &d);  // at Count: appends
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Items(0), &a);
  EXPECT_EQ(list.Items(1), &b);
  EXPECT_EQ(list.Items(2), &c);
  EXPECT_EQ(list.Items(3), &d);
  EXPECT_EQ(list.IndexOf(&c), 2);
  EXPECT_EQ(list.Remove(&b), 1);
  EXPECT_EQ(list.Remove(&b), -1);
  list.Delete(0);
  EXPECT_EQ(list.Items(0), &c);
  EXPECT_EQ(list.Items(1), &d);

  TLumbraList grown;
  grown.SetCount(5);
  EXPECT_EQ(grown.Count(), 5);
  EXPECT_EQ(grown.Capacity(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(grown.Items(i), nullptr);
  grown.SetCount(2);  // lowering only cuts
  EXPECT_EQ(grown.Count(), 2);
  EXPECT_EQ(grown.Capacity(), 5);
  grown.Clear();
  EXPECT_EQ(grown.Count(), 0);
  EXPECT_EQ(grown.Capacity(), 0);

  TLumbraIntegerList integers;
  integers.Add(9);
  integers.SetCount(3);  // new slots hold 0
  EXPECT_EQ(integers.Items(0), 9);
  EXPECT_EQ(integers.Items(2), 0);
  integers.Delete(0);
  EXPECT_EQ(integers.Count(), 2);
  EXPECT_EQ(integers.Items(0), 0);
}

TEST(LumbraObjectList, OwningListDestroysWhatLeavesThroughClearCountAndDestruction) {
  Counted::Alive = 0;
  {
    TLumbraObjectListOf<Counted> list;
    for (int i = 0; i < 6; ++i) list.Add(std::make_unique<Counted>());
    list.Add(static_cast<Counted*>(nullptr));  // null slots are skipped
    EXPECT_EQ(Counted::Alive, 6);

    // Delete and Remove only take an item out; the caller owns it then.
    Counted* first = list.Items(0);
    list.Delete(0);
    EXPECT_EQ(Counted::Alive, 6);
    delete first;
    std::unique_ptr<Counted> second(list.Items(0));
    EXPECT_EQ(list.Remove(second.get()), 0);
    second.reset();
    EXPECT_EQ(Counted::Alive, 4);

    list.DeleteAndFree(0);
    EXPECT_EQ(Counted::Alive, 3);
    list.SetCount(2);  // cuts one item and the null slot
    EXPECT_EQ(Counted::Alive, 2);
    EXPECT_THROW(list.DeleteAndFree(2), EListError);
  }
  EXPECT_EQ(Counted::Alive, 0);  // destruction frees the rest

  TLumbraObjectListOf<Counted> owning;
  owning.Add(std::make_unique<Counted>());
  owning.Clear();
  EXPECT_EQ(Counted::Alive, 0);

  // A list that only refers to its items never destroys them.
  Counted kept[2];
  {
    TLumbraObjectListOf<Counted> refs(false);
    EXPECT_FALSE(refs.OwnsObjects());
    refs.Add(&kept[0]);
    refs.Add(&kept[1]);
    refs.DeleteAndFree(0);
    refs.Clear();
    refs.Add(&kept[0]);
  }
  EXPECT_EQ(Counted::Alive, 2);
}

TEST(LumbraStringLists, AddDeleteAndCapacity) {
  TLumbraAnsiStringList ansi;
  for (const char* s : {"zero", "one", "a text too long for the small-string buffer", "three"}) ansi.Add(s);
  ansi.Delete(1);
  ASSERT_EQ(ansi.Count(), 3);
  EXPECT_EQ(ansi.Items(0), "zero");
  EXPECT_EQ(ansi.Items(1), "a text too long for the small-string buffer");
  EXPECT_EQ(ansi.Items(2), "three");
  ansi.SetItems(2, "Zoë");
  ansi.SetCapacity(10);  // exactly the value; the strings move along
  EXPECT_EQ(ansi.Capacity(), 10);
  EXPECT_EQ(ansi.Items(2), "Zoë");
  EXPECT_EQ(ansi.Add("four"), 3);
  ansi.Clear();
  EXPECT_EQ(ansi.Count(), 0);
  EXPECT_EQ(ansi.Capacity(), 0);
  EXPECT_EQ(ansi.Add("again"), 0);

  TLumbraWideStringList wide;
  wide.Add(u"α");
  wide.Add(u"β");
  wide.Delete(0);
  ASSERT_EQ(wide.Count(), 1);
  EXPECT_EQ(wide.Items(0), u"β");
  wide.SetItems(0, u"γ");
  EXPECT_EQ(wide.Items(0), u"γ");
  wide.Clear();
  EXPECT_EQ(wide.Count(), 0);
}

TEST(LumbraBitArray, KexiConstraintItems) {
  TLumbraBitArray bits;
  bits.SetItems("NoConstraints,AutoInc,Unique,PrimaryKey,ForeignKey,NotNull,NotEmpty,Indexed");
  EXPECT_TRUE(bits.IsZeroBased());
  EXPECT_TRUE(bits.IsTrue("NoConstraints"));  // no flag set yet

  const char* names[] = {"NoConstraints", "AutoInc", "Unique",   "PrimaryKey",
                         "ForeignKey",    "NotNull", "NotEmpty", "Indexed"};
  struct Case {
    std::uint32_t value;
    std::vector<std::string> set;
  } cases[] = {
      {20, {"PrimaryKey", "NotNull"}},
      {0, {"NoConstraints"}},
      {1, {"AutoInc"}},
      {127, {"AutoInc", "Unique", "PrimaryKey", "ForeignKey", "NotNull", "NotEmpty", "Indexed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    bits.SetValue(c.value);
    EXPECT_EQ(bits.Value(), c.value);
    for (const char* n : names) {
      const bool expected = std::find(c.set.begin(), c.set.end(), n) != c.set.end();
      EXPECT_EQ(bits.IsTrue(n), expected) << n;
    }
  }

  // Setting and clearing a flag by name keeps the zero item.
  bits.SetValue(0);
  bits.SetItemValue("unique", true);  // names are found in any ASCII case
  EXPECT_FALSE(bits.IsTrue("NoConstraints"));
  EXPECT_EQ(bits.Value(), 2u);
  bits.SetItemValue("Unique", false);
  EXPECT_TRUE(bits.IsTrue("NoConstraints"));
  bits.SetItemValue("NoSuchFlag", true);
  EXPECT_EQ(bits.Value(), 0u);
  EXPECT_FALSE(bits.IsTrue("NoSuchFlag"));

  // A set bit beyond the last item raises the string list's index error.
  EXPECT_THROW(bits.SetValue(128), EListError);
}

TEST(LumbraBitArray, ItemsAndOffset) {
  TLumbraBitArray bits;
  bits.SetIsZeroBased(false);
  bits.SetItems("a;b;c");
  bits.SetValue(5);
  EXPECT_TRUE(bits.IsTrue("a"));
  EXPECT_FALSE(bits.IsTrue("b"));
  EXPECT_TRUE(bits.IsTrue("c"));
  EXPECT_EQ(bits.Value(), 5u);

  // Switching zero-based on applies the last value again, one item further.
  bits.SetValue(3);
  bits.SetIsZeroBased(true);
  EXPECT_FALSE(bits.IsTrue("a"));  // the zero item: a flag is set
  EXPECT_TRUE(bits.IsTrue("b"));
  EXPECT_TRUE(bits.IsTrue("c"));
  EXPECT_EQ(bits.Value(), 3u);
  // 5 needs a third value item, which a zero-based a;b;c lacks.
  EXPECT_THROW(bits.SetValue(5), EListError);
}

TEST(LumbraBitArray, EveryPieceBecomesAnItem) {
  struct Case {
    const char* items;
    std::vector<std::string> lines;
  } cases[] = {
      {"x,y", {"x=0", "y=0"}},
      {"a,,b", {"a=0", "=0", "b=0"}},
      {"a;b,", {"a=0", "b=0", "=0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    TLumbraBitArray bits;
    bits.SetIsZeroBased(false);
    bits.SetItems(c.items);
    EXPECT_EQ(bits.InternalItems().Items(), c.lines);
  }
}

TEST(LumbraText, LastPosFindsTheLastStartUpToMaxStart) {
  struct Case {
    const char* sub;
    const char* buffer;
    int maxStart;
    int expected;
  } cases[] = {
      {"ab", "xabyab", 5, 5}, {"ab", "xabyab", 4, 2}, {"b", "abc", 3, 2},
      {"abc", "xab", 1, 0},   {"ab", "xab", 9, 2},  // starts past the end never match
      {"ab", "xabyab", 0, 0}, {"", "abc", 4, 4},    // the ends-with test of an empty text
      {"", "abc", 9, 4},      {"q", "", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sub) + " in " + c.buffer);
    EXPECT_EQ(LastPos(std::string_view(c.sub), std::string_view(c.buffer), c.maxStart), c.expected);
    const std::u16string sub(c.sub, c.sub + std::char_traits<char>::length(c.sub));
    const std::u16string buffer(c.buffer, c.buffer + std::char_traits<char>::length(c.buffer));
    EXPECT_EQ(LastPos(sub, buffer, c.maxStart), c.expected);
  }
}

TEST(LumbraText, Conversions) {
  EXPECT_EQ(WideStringToUtf8(u"Zoë €"), "Zoë €");
  EXPECT_EQ(Utf8ToAnsi("Zoë \xEF\xBF\xBD"), "Zoë \xEF\xBF\xBD");  // valid text, U+FFFD included, stays
  EXPECT_EQ(Utf8ToAnsi("a\xFF"
                       "b\xC3"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(AnsiToUtf8("\xC2\x96"), "\xC2\x96");  // character code 150
  EXPECT_EQ(AnsiToUtf8("x\x80y"), "x\xEF\xBF\xBDy");
  const char16_t zeroTerminated[] = u"wide\0tail";
  EXPECT_EQ(WideCharToString(zeroTerminated), u"wide");
  EXPECT_EQ(WideCharToString(nullptr), u"");
}
