// The dataset framework's shared vocabulary: states, data events, fetch and
// bookmark enumerations, option sets, the record buffer and bookmark types,
// the native value forms that fields and datasets exchange, and the record
// forms of dates and times. Everything of the framework (src/platform/db/)
// lives in namespace lumbra::platform, beside the rest of the platform layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/DateTime.h"
#include "platform/FieldType.h"
#include "platform/Set.h"

namespace lumbra::platform {

using lumbra::TFieldType;

// The state of a dataset. Only inactive, browse, edit and insert are lasting
// states; the others are entered for a moment (SetTempState) so that field
// reads and writes address the record a computation is about.
enum TDataSetState : std::uint8_t {
  dsInactive,      // closed
  dsBrowse,        // open, no pending change
  dsEdit,          // the active record is being changed
  dsInsert,        // a new record is being built
  dsSetKey,        // search key being set (kept for the rules that name it)
  dsCalcFields,    // calculated and lookup fields of CalcBuffer are computed
  dsFilter,        // a record is offered to the filter (OnFilterRecord)
  dsNewValue,      // fields give the new values of the record
  dsOldValue,      // fields give the values before the edit
  dsCurValue,      // fields give the values now in the database
  dsBlockRead,     // reading many records without notifying links
  dsInternalCalc,  // internal calculated fields being computed
  dsOpening,       // InternalOpen is running; Active() is still false
};

// What a dataset tells its data sources and data links. The Info that goes
// with an event: the field (TField*) for deFieldChange, deRecordChange (or
// null: the whole record) and deFocusControl; the distance moved for
// deDataSetScroll; nothing for the others.
enum TDataEvent : std::uint8_t {
  deFieldChange,          // a field's value changed
  deRecordChange,         // the record's values changed (by an edit)
  deDataSetChange,        // the dataset shows other records (open, post, refresh...)
  deDataSetScroll,        // the cursor moved
  deLayoutChange,         // the fields changed
  deUpdateRecord,         // links must write pending edits into the fields now
  deUpdateState,          // the dataset's state changed
  deCheckBrowseMode,      // the dataset is about to leave edit or insert, or to move
  deFocusControl,         // a control should focus the field
  deDisabledStateChange,  // controls were disabled or enabled
};

enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };

// The bookmark flag of a record buffer (stored as one byte by record caches).
enum TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };

enum TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup };

// What an error event decides: raise the error, end silently, try again.
enum TDataAction : std::uint8_t { daFail, daAbort, daRetry };

enum TResyncModeItem : std::uint8_t { rmExact, rmCenter };
using TResyncMode = Set<TResyncModeItem>;

enum TLocateOption : std::uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = Set<TLocateOption>;

enum TFilterOption : std::uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = Set<TFilterOption>;

// A record buffer as the framework sees it: an address handed out by the
// dataset's AllocRecordBuffer, whose content only the dataset knows (a
// position in a record cache, a row pointer, ...).
using TRecordBuffer = std::uint8_t*;

// A bookmark: GetBookmarkData's bytes; empty means "no bookmark".
using TBookmark = std::vector<std::uint8_t>;

// Native value forms
// ------------------
// Field values travel between fields and the dataset through
// TDataSet::GetFieldData(Field, Buffer) and SetFieldData(Field, Buffer).
// Buffer points at the value in the form of the field's type:
//
//   field type                         SetFieldData reads        GetFieldData writes
//   ftString, ftFixedChar              std::string_view (UTF-8)  std::string (assigned)
//   ftWideString                       std::u16string_view       std::u16string (assigned)
//   ftSmallint, ftInteger, ftWord      std::int32_t              std::int32_t
//   ftAutoInc, ftLargeint              std::int64_t              std::int64_t
//   ftBoolean                          std::int16_t: 0 false, -1 true (non-zero reads as true)
//   ftFloat, ftCurrency                double                    double
//   ftBCD                              std::int64_t: the value times 10,000 (4 decimals)
//   ftDate                             std::int32_t day number: 0001-01-01 is day 1
//   ftTime                             std::int32_t milliseconds since midnight
//   ftDateTime                         double: day number x 86,400,000 + milliseconds of the day
//   ftBytes, ftVarBytes                TByteSpan                 std::vector<std::uint8_t> (assigned)
//   blob types (ftBlob, ftMemo,        no buffer form: values go through CreateBlobStream;
//     ftGraphic, ftFmtMemo,            GetFieldData(Field, nullptr) still tells null from not null
//     ftTypedBinary, ftWideMemo)
//
// The fixed-size forms are the record slot values of the record cache, so a
// dataset copies them straight in and out. GetFieldData returns false for a
// null value and then writes nothing; a null Buffer asks only whether the
// value is null. SetFieldData with a null Buffer makes the value null.
struct TByteSpan {
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
};

// Record forms of dates and times (see the table above) and the day-based
// TDateTime. Before 1899-12-30 a TDateTime's fraction counts away from zero
// (-1.25 is 1899-12-29 06:00), and the conversions keep that rule. A value
// whose day number does not fit the record forms (or that is no number) is
// refused with InvalidDateTime's EConvertError.
std::int32_t DateTimeToDayNumber(TDateTime Value);   // the date part
std::int32_t DateTimeToMSecsOfDay(TDateTime Value);  // the time part, rounded to a millisecond
double DateTimeToTimeStampMSecs(TDateTime Value);    // day number x 86,400,000 + ms of the day
TDateTime DayNumberToDateTime(std::int32_t DayNumber);
TDateTime MSecsOfDayToDateTime(std::int32_t MSecs);
TDateTime TimeStampMSecsToDateTime(double MSecs);

// The day numbers of the calendar's years 1 to 9999 (0001-01-01 is day 1),
// the dates a text form "yyyy-mm-dd" can hold.
inline constexpr std::int32_t MinCalendarDayNumber = 1;
inline constexpr std::int32_t MaxCalendarDayNumber = 3652059;
// EConvertError "'<Value>' is not a valid date and time".
[[noreturn]] void InvalidDateTime(TDateTime Value);

// Msg put after "<Component name>: " when there is a component with a name,
// else Msg: the form of every database error that names its component.
std::string ComponentMessage(const Component* Component, const std::string& Msg);
// Raises EDatabaseError with ComponentMessage(Component, Msg).
[[noreturn]] void DatabaseError(const std::string& Msg, const Component* Component = nullptr);

}  // namespace lumbra::platform
