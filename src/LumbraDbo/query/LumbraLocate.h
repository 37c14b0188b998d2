// The key conditions of locate and lookup: key values split by key field,
// and the conditions written as filter text (what a filter set keeps as its
// FilterText). Used by the filter sets and the dataset's locate and lookup.
#pragma once

#include <string>
#include <vector>

#include "platform/Variant.h"
#include "platform/db/DbCommon.h"

namespace lumbra {

namespace platform {
class TField;
}

// The value of each key field: KeyValues itself for one key field (or the
// single element of a one-element array), else element i of the array for
// key field i. A count that does not match raises EDatabaseError "Key fields
// and key values do not match (KeyFields)".
std::vector<platform::Variant> KeyValueList(const std::vector<platform::TField*>& Fields,
                                            const platform::Variant& KeyValues, const std::string& KeyFields);

// Whether a key value of this field type takes the stars of a partial key.
bool IsPartialKeyType(TFieldType Type);

// The locate condition: "Name= \"*Smi*\"; Age= \"5\"" (stars with Partial,
// on text fields only); a null value reads "Name NULL".
std::string LocateConditionText(const std::vector<platform::TField*>& Fields,
                                const std::vector<platform::Variant>& Values, bool Partial);

// The lookup condition: "ID= \"7\"" for one key field, "ID= \"7\"; Code= \"A\"; "
// for several.
std::string LookupConditionText(const std::vector<platform::TField*>& Fields,
                                const std::vector<platform::Variant>& Values);

}  // namespace lumbra
