// Parameters: typed values, lookups by name, value transfer, and the
// collection as a stored property ("ParamData").
#include "platform/db/Params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/Component.h"

using namespace lumbra::platform;
namespace lb = lumbra;

// A parameter created with ftUnknown starts unbound and null. Each typed setter stores both the
// value and its type, so the type moves from integer to string to large integer as the setters
// change. Reading 5000000000 back through AsInteger raises EConvertError instead of returning a
// cut-down number.
TEST(Params, TypedSettersStoreTheValueAndItsType) {
  TParams params;
  TParam& id = params.CreateParam(lb::ftUnknown, ":id", ptInput);
  EXPECT_FALSE(id.Bound());
  EXPECT_TRUE(id.IsNull());
  id.SetAsInteger(7);
  EXPECT_EQ(id.DataType(), lb::ftInteger);
  EXPECT_TRUE(id.Bound());
  EXPECT_EQ(id.AsString(), "7");
  id.SetAsString("12");
  EXPECT_EQ(id.DataType(), lb::ftString);
  EXPECT_EQ(id.AsInteger(), 12);
  id.SetAsLargeInt(5000000000LL);
  EXPECT_THROW(id.AsInteger(), EConvertError);
  // Add appends a parameter with no type. SetValue takes the type from the value only while the
  // type is still unknown; an explicitly set type wins over later values.
  TParam& when = params.Add();
  when.SetValue(Variant::FromDateTime(1.5));  // an unknown type takes the value's
  EXPECT_EQ(when.DataType(), lb::ftDateTime);
  when.SetDataType(lb::ftString);
  when.SetValue(Variant(3));
  EXPECT_EQ(when.DataType(), lb::ftString);  // a known type stays
  when.Clear();
  EXPECT_TRUE(when.IsNull());
}

// Name lookups ignore case, since ":name" finds ":Name". FindParam answers nullptr for a missing
// name, while ParamByName raises EDatabaseError; an index past the end raises EListError.
TEST(Params, FindsByNameAndCarriesValuesOver) {
  TParams current;
  current.CreateParam(lb::ftString, ":Name", ptInput).SetAsString("old");
  current.CreateParam(lb::ftInteger, ":Age", ptInput);
  EXPECT_EQ(current.FindParam(":name"), &current[0]);
  EXPECT_EQ(current.FindParam(":nope"), nullptr);
  EXPECT_THROW(current.ParamByName(":nope"), EDatabaseError);
  EXPECT_THROW(current[2], EListError);

  // AssignValues copies values onto parameters of the same name, ignoring case (":AGE" onto
  // ":Age"). An incoming parameter with no namesake, like ":Other", is dropped rather than added,
  // so Count stays 2.
  TParams incoming;
  incoming.CreateParam(lb::ftInteger, ":AGE", ptInput).SetAsInteger(40);
  incoming.CreateParam(lb::ftString, ":Other", ptInput).SetAsString("x");
  current.AssignValues(incoming);
  EXPECT_EQ(current.ParamByName(":Age").AsInteger(), 40);
  EXPECT_EQ(current.ParamByName(":Name").AsString(), "old");  // no namesake: kept
  EXPECT_EQ(current.Count(), 2);

  // Assign copies the whole list, and IsEqual compares values too: changing one value makes the
  // copies differ. Delete shifts the later parameters down, so ":Age" becomes index 0.
  TParams copy;
  copy.Assign(current);
  EXPECT_TRUE(copy.IsEqual(current));
  copy[1].SetAsInteger(41);
  EXPECT_FALSE(copy.IsEqual(current));
  copy.Delete(0);
  EXPECT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy[0].Name(), ":Age");
}

namespace {

// A component that keeps its parameters as the stored property "ParamData",
// written only when there are parameters.
class ParamOwner : public Component {
 public:
  TParams Params;
  // The last argument decides whether the property is written at all, so a component with no
  // parameters stores nothing; the first check of StoreAndReadBackAsParamData relies on this.
  void DefineProperties(TFiler& Filer) override {
    Filer.DefineProperty(
        "ParamData", [this](TReader& R) { Params.ReadData(R); }, [this](TWriter& W) { Params.WriteData(W); },
        Params.Count() > 0);
  }
};

}  // namespace

// A round trip through the stored text must keep every parameter's name, type, direction, size and
// value.
TEST(Params, StoreAndReadBackAsParamData) {
  ParamOwner source;
  EXPECT_EQ(WriteComponentProperties(source), "");
  // The quote and the line break make the writer escape the string.
  source.Params.CreateParam(lb::ftString, ":Name", ptInput).SetAsString("O'Brien\nline");
  source.Params.CreateParam(lb::ftWideString, ":Wide", ptInputOutput).SetAsWideString(u"Zoë");
  source.Params.CreateParam(lb::ftInteger, ":Unset", ptOutput);
  source.Params.CreateParam(lb::ftFloat, ":Price", ptInput).SetAsFloat(0.1);
  source.Params.CreateParam(lb::ftBoolean, ":Flag", ptInput).SetAsBoolean(true);
  source.Params.CreateParam(lb::ftDateTime, ":When", ptInput).SetAsDateTime(-1.25);
  TParam& bytes = source.Params.CreateParam(lb::ftBlob, ":Bytes", ptInput);
  bytes.SetValue(Variant(std::vector<std::uint8_t>{0, 39, 200, 10}));
  // An ftUnknown parameter holding an array that mixes an integer, a string and a null value.
  source.Params.CreateParam(lb::ftUnknown, ":Keys", ptInput).SetValue(Variant::VarArrayOf({1, "two", Variant()}));
  source.Params[0].SetSize(40);

  ParamOwner target;
  // Reading replaces the target's list instead of merging into it, otherwise the stale parameter
  // would make IsEqual fail.
  target.Params.CreateParam(lb::ftString, ":Stale", ptInput);
  ReadComponentProperties(target, WriteComponentProperties(source));
  EXPECT_TRUE(target.Params.IsEqual(source.Params));
  // The wide string comes back as a wide string variant, not a narrow one.
  EXPECT_EQ(target.Params[1].Value().Type(), VarType::WideString);
  // A parameter that was never set stays unbound after the round trip.
  EXPECT_FALSE(target.Params[2].Bound());

  // Entries that differ from the written form in one number must be rejected with EReadError.
  EXPECT_THROW(ReadComponentProperties(target, "ParamData = (('x' 99 1 0 False 0))"), EReadError);
  EXPECT_THROW(ReadComponentProperties(target, "ParamData = (('x' 1 1 0 False 42))"), EReadError);
}
