// The values the add-records run writes: what each field type gets for row i
// (pure functions), the random character source, and TRowWriter, which picks
// each field's typed setter once and then fills one appended record per call.
// Used by TAddRecordsRun; the tests check the value table through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Component.h"
#include "platform/DateTime.h"
#include "platform/FieldType.h"

namespace lumbra::platform {
class TDataSet;
class TField;
}  // namespace lumbra::platform

namespace lumbra::addrecords {

// How a field is filled, chosen from its data type.
enum TFieldWriterKind : std::uint8_t {
  fwNone,        // left as Append gave it
  fwString,      // ftString: c " " s " String " s
  fwFixedChar,   // ftFixedChar: c " " s " FixedChar " s
  fwWideString,  // ftWideString: c " " s " WideString " s, as UTF-16
  fwSmallint,    // i, capped at 32000
  fwWord,        // i, capped at 65000
  fwInteger,     // i (ftInteger, ftLargeint)
  fwBoolean,     // odd i true, even i false
  fwFloat,       // i + 0.123456789 (ftFloat, ftCurrency, ftBCD)
  fwDate,        // today's date
  fwTime,        // the time of day now
  fwDateTime,    // now
};

TFieldWriterKind FieldWriterKind(TFieldType DataType);

// ---- The value of row i, per kind ----
inline std::int32_t SmallintValue(std::int32_t i) { return i >= 32000 ? 32000 : i; }
inline std::int32_t WordValue(std::int32_t i) { return i >= 65000 ? 65000 : i; }
inline bool BooleanValue(std::int32_t i) { return (i & 1) != 0; }
inline double FloatValue(std::int32_t i) { return static_cast<double>(i) + 0.123456789; }
inline platform::TDateTime DateValue(platform::TDateTime Now) {
  return static_cast<double>(static_cast<std::int64_t>(Now));
}
inline platform::TDateTime TimeValue(platform::TDateTime Now) { return Now - DateValue(Now); }
// The label in the text of a text kind ("String", "FixedChar", "WideString"); empty otherwise.
std::string_view TextLabel(TFieldWriterKind Kind);
// Text of a text field: the character c, " ", s, " ", Label, " ", s, where s
// is i in decimal. Out is replaced (its capacity is reused).
void MakeRowText(std::string& Out, char32_t c, std::int32_t i, std::string_view Label);
void MakeRowText(std::u16string& Out, char32_t c, std::int32_t i, std::string_view Label);

// The random character codes: 32 plus a uniform draw from 0 to 124. A small
// xorshift generator; the run seeds it from the clock.
class TRandomChars {
 public:
  explicit TRandomChars(std::uint64_t Seed = 0) { SetSeed(Seed); }
  void SetSeed(std::uint64_t Seed) { FState = Seed ? Seed : 0x9E3779B97F4A7C15ull; }
  char32_t Next() {
    FState ^= FState >> 12;
    FState ^= FState << 25;
    FState ^= FState >> 27;
    const std::uint32_t r = static_cast<std::uint32_t>((FState * 0x2545F4914F6CDD1Dull) >> 32);
    return static_cast<char32_t>(32 + ((static_cast<std::uint64_t>(r) * 125) >> 32));
  }

 private:
  std::uint64_t FState;
};

// Fills the record being appended with row i's values. Prepare reads the
// dataset's fields once; WriteRow then calls each field's typed setter, with
// no lookup by name and no variant. One random draw per field, whatever its
// type. When a field Prepare saw is destroyed (the dataset was closed while
// the run pumped messages), Stale() turns true and WriteRow must not be
// called before the next Prepare.
class TRowWriter : private platform::Component {
 public:
  TRowWriter() = default;
  ~TRowWriter() override;

  // A read-only field (a generated column) and a field named LeftAlone (the
  // table's rowid column) are not assigned: the database gives them their
  // values. Their random draws are still made.
  void Prepare(platform::TDataSet& DataSet, const std::string& LeftAlone = std::string());
  bool Stale() const { return FStale; }
  void WriteRow(std::int32_t i, TRandomChars& Random);

  int SlotCount() const { return static_cast<int>(FSlots.size()); }
  TFieldWriterKind SlotKind(int Index) const { return FSlots.at(static_cast<std::size_t>(Index)).Kind; }

 protected:
  void Notification(platform::Component* AComponent, platform::TOperation Operation) override;

 private:
  struct Slot {
    platform::TField* Field;
    TFieldWriterKind Kind;
  };
  void Release();

  std::vector<Slot> FSlots;  // every field of the dataset, in field order
  bool FStale = false;
  bool FHasDates = false;  // a slot needs the clock
  std::string FText;       // reused text buffers
  std::u16string FWideText;
};

}  // namespace lumbra::addrecords
