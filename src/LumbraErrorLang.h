// LumbraErrorLang.h — the message catalogue: every text the component set
// shows or raises, keyed by number. Texts are kept exactly as the components
// have always worded them (typos included: stored logs and callers compare them).
// Used by every module that reports an error; texts with %s or %d are filled
// with platform::Format by the module that raises them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace lumbra {

// Message numbers. Do not renumber: applications and logs refer to them.
inline constexpr int msgQueryDefsQueryByName = 65152;
inline constexpr int msgViewsViewByName = 65153;
inline constexpr int msgTriggersTriggerByName = 65154;
inline constexpr int msgFieldDefsFieldByName = 65155;
inline constexpr int msgTableDefsTableByName = 65156;
inline constexpr int msgSelectStmtFieldDefByName = 65157;
inline constexpr int msgSelectStmtsSQLStmtByName = 65158;
inline constexpr int msgTranslatorFieldDefs = 65159;
inline constexpr int msgTranslatorKexiSystemDataset = 65160;
inline constexpr int msgDatasetPost = 65168;
inline constexpr int msgDatasetDelete = 65169;
inline constexpr int msgDatasetInitFieldDefs = 65170;
inline constexpr int msgDatasetMasterCircularReference = 65171;
inline constexpr int msgDatasetSetDatasetName = 65172;
inline constexpr int msgDatasetInternalOpen = 65173;
inline constexpr int msgDatasetSetLookUpCache = 65174;
inline constexpr int msgDatasetSetDataFieldReadOnly = 65175;
inline constexpr int msgDatasetSetWriteMode = 65176;
inline constexpr int msgDatasetParseFilterText = 65177;
inline constexpr int msgDatasetSetLookupDisplayedRecordsOnly = 65178;
inline constexpr int msgDatasetSetCalcDisplayedRecordsOnly = 65179;
inline constexpr int msgDatasetsDatasetByName = 65180;
inline constexpr int msgFieldFiltersFilterByFieldName = 65181;
inline constexpr int msgIndexDefsIndexByName = 65182;
inline constexpr int msgIndexSetIndexName = 65183;
inline constexpr int msgDatabaseOpen = 65184;
inline constexpr int msgPropertyWhileConnected = 65185;
inline constexpr int msgCannotFindDatabase = 65186;
inline constexpr int msgAttachDatabaseTypeMismatch = 65187;
inline constexpr int msgDataTypeOptionsLoadFromDatabase = 65188;
inline constexpr int msgDeleteDatabase = 65189;
inline constexpr int msgDatabasesAttachedDatabaseByName = 65190;
inline constexpr int msgUnableToExecuteQuery = 65191;
inline constexpr int msgEngineNotAvailable = 65192;
inline constexpr int msgErrorPostingRecord = 65193;
inline constexpr int msgDatasetSetDatabase = 65194;
inline constexpr int msgDatasetOpenMissingDatabase = 65195;
inline constexpr int msgDatasetGetRecordEmpty = 65196;
inline constexpr int msgDatasetOpenMissingSQL = 65197;
inline constexpr int msgDatasetOpenNotConnected = 65198;
inline constexpr int msgDatasetOpenCreateOrder = 65199;
inline constexpr int msgLineBreak = 65208;
inline constexpr int msgNoError = 65209;
inline constexpr int msgListIndexError = 65210;
inline constexpr int msgListCapacityError = 65211;
inline constexpr int msgListCountError = 65212;
inline constexpr int msgFunctionNotFound = 65213;
inline constexpr int msgLibraryNotFound = 65214;
inline constexpr int msgDatabaseNotDefined = 65215;
inline constexpr int msgDatasetNotEditing = 65216;
inline constexpr int msgDatabaseFileNameNotUtf8 = 65217;
inline constexpr int msgDatabaseFileIsDirectory = 65218;
inline constexpr int msgDatabaseFileNameTooLong = 65219;
inline constexpr int msgOptionNotWrittenReadOnly = 65220;
inline constexpr int msgDatasetWithoutRowid = 65221;
inline constexpr int msgDatasetOpenNotAQuery = 65222;
inline constexpr int msgRecordsetValueDoesNotFit = 65223;
inline constexpr int msgDatasetSortTooManyFields = 65224;
inline constexpr int msgDatasetSortNotAColumn = 65225;
inline constexpr int msgBlobStreamNotBlobField = 65230;
inline constexpr int msgBlobStreamRecordLeft = 65231;
inline constexpr int msgDatasetIndexNoDatabase = 65232;
inline constexpr int msgSettingsTableNotSaved = 65234;

struct TLumbraMessage {
  int Number;
  std::string_view Text;
};

// The whole catalogue, in number order.
std::span<const TLumbraMessage> LumbraMessages();

// The text of message Number; an empty text when the catalogue has none.
const std::string& LumbraMsg(int Number);

}  // namespace lumbra
