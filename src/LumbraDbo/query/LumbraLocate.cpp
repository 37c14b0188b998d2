// The key conditions of locate and lookup (see LumbraLocate.h).
#include "LumbraDbo/query/LumbraLocate.h"

#include "platform/Exceptions.h"
#include "platform/db/Fields.h"

namespace lumbra {

std::vector<platform::Variant> KeyValueList(const std::vector<platform::TField*>& Fields,
                                            const platform::Variant& KeyValues, const std::string& KeyFields) {
  std::vector<platform::Variant> values;
  if (!KeyValues.IsArray())
    values.push_back(KeyValues);
  else
    values = KeyValues.ArrayItems();
  // An empty field list raises even when a value is given; two fields with a three-element array
  // raise too.
  if (Fields.empty() || values.size() != Fields.size())
    platform::DatabaseError("Key fields and key values do not match (" + KeyFields + ")");
  return values;
}

bool IsPartialKeyType(TFieldType Type) {
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo:
      return true;
    default:
      return false;
  }
}

namespace {

std::string Condition(const platform::TField* Field, const platform::Variant& Value, bool Partial) {
  // A null value ignores Partial and gets neither an equals sign nor quotes.
  if (Value.IsNull()) return Field->FieldName() + " NULL";
  // Stars need both Partial and a text type: with Partial on an integer field Age and value 5, the
  // text is still Age= "5".
  const char* star = Partial && IsPartialKeyType(Field->DataType()) ? "*" : "";
  return Field->FieldName() + "= \"" + star + Value.AsString() + star + "\"";
}

}  // namespace

std::string LocateConditionText(const std::vector<platform::TField*>& Fields,
                                const std::vector<platform::Variant>& Values, bool Partial) {
  std::string text;
  // Stops at the shorter of the two lists; the separator goes only between conditions.
  for (std::size_t k = 0; k < Fields.size() && k < Values.size(); ++k) {
    if (k > 0) text += "; ";
    text += Condition(Fields[k], Values[k], Partial);
  }
  return text;
}

std::string LookupConditionText(const std::vector<platform::TField*>& Fields,
                                const std::vector<platform::Variant>& Values) {
  // One field with no values falls through to the loop and gives empty text. With several fields,
  // every condition, the last included, is followed by "; ".
  if (Fields.size() == 1 && !Values.empty()) return Condition(Fields[0], Values[0], false);
  std::string text;
  for (std::size_t k = 0; k < Fields.size() && k < Values.size(); ++k)
    text += Condition(Fields[k], Values[k], false) + "; ";
  return text;
}

}  // namespace lumbra
