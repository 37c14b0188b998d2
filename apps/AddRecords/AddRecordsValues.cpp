// The add-records values and the row writer (see AddRecordsValues.h).
#include "AddRecords/AddRecordsValues.h"

#include <charconv>
#include <cstring>

#include "platform/Utf.h"
#include "platform/db/DataSet.h"

namespace lumbra::addrecords {

// Maps a field's data type to the setter WriteRow will use. Several types share one kind:
// ftLargeint goes through SetAsInteger like ftInteger, and ftCurrency and ftBCD go through
// SetAsFloat. Any type not listed gets fwNone, so its field is never assigned.
TFieldWriterKind FieldWriterKind(TFieldType DataType) {
  switch (DataType) {
    case ftString:
      return fwString;
    case ftFixedChar:
      return fwFixedChar;
    case ftWideString:
      return fwWideString;
    case ftSmallint:
      return fwSmallint;
    case ftWord:
      return fwWord;
    case ftInteger:
    case ftLargeint:
      return fwInteger;
    case ftBoolean:
      return fwBoolean;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return fwFloat;
    case ftDate:
      return fwDate;
    case ftTime:
      return fwTime;
    case ftDateTime:
      return fwDateTime;
    default:
      return fwNone;  // blobs, bytes, auto-increment, and every type after ftLargeint
  }
}

// Only the three text kinds have a label. WriteRow asks for it only for those, so the empty result
// is never written into a field.
std::string_view TextLabel(TFieldWriterKind Kind) {
  switch (Kind) {
    case fwString:
      return "String";
    case fwFixedChar:
      return "FixedChar";
    case fwWideString:
      return "WideString";
    default:
      return {};
  }
}

namespace {

// i in decimal, into Digits; returns the length.
int DecimalText(char (&Digits)[16], std::int32_t i) {
  // Sixteen bytes hold any int32 in decimal (at most eleven characters with the sign), so to_chars
  // always has room and ptr marks the end of the digits.
  return static_cast<int>(std::to_chars(Digits, Digits + sizeof Digits, i).ptr - Digits);
}

}  // namespace

void MakeRowText(std::string& Out, char32_t c, std::int32_t i, std::string_view Label) {
  // Sized once and written in place: the run makes one per row.
  char digits[16];
  const auto n = static_cast<std::size_t>(DecimalText(digits, i));
  Out.clear();
  // c is encoded as UTF-8 first, so head counts its bytes, which can be more than one for codes
  // above 127.
  platform::AppendUtf8(Out, c);
  const std::size_t head = Out.size();
  // One resize covers the rest: three spaces, the digits twice and the label. For c = 'A', i = 42
  // and "String", head is 1 and the size becomes 1 + 3 + 4 + 6 = 14, giving "A 42 String 42".
  Out.resize(head + 3 + 2 * n + Label.size());
  char* p = Out.data() + head;
  *p++ = ' ';
  std::memcpy(p, digits, n);
  p += n;
  *p++ = ' ';
  std::memcpy(p, Label.data(), Label.size());
  p += Label.size();
  *p++ = ' ';
  std::memcpy(p, digits, n);
}

void MakeRowText(std::u16string& Out, char32_t c, std::int32_t i, std::string_view Label) {
  char digits[16];
  const int n = DecimalText(digits, i);
  Out.clear();
  Out += static_cast<char16_t>(c);  // codes 32 to 156: one UTF-16 unit
  Out += u' ';
  // The digits and the label are ASCII, so each byte widens to one UTF-16 unit unchanged.
  for (int k = 0; k < n; ++k) Out += static_cast<char16_t>(digits[k]);
  Out += u' ';
  for (char ch : Label) Out += static_cast<char16_t>(ch);
  Out += u' ';
  for (int k = 0; k < n; ++k) Out += static_cast<char16_t>(digits[k]);
}

TRowWriter::~TRowWriter() { Release(); }

void TRowWriter::Release() {
  // Unhooks every field that is still linked. A slot whose field was destroyed already has a null
  // Field (see Notification) and is skipped.
  for (const Slot& s : FSlots)
    if (s.Field) RemoveFreeNotification(s.Field);
  FSlots.clear();
  FHasDates = false;
}

void TRowWriter::Prepare(platform::TDataSet& DataSet, const std::string& LeftAlone) {
  // Release comes first, so a second Prepare drops the old slots and their notifications instead
  // of adding to them.
  Release();
  FStale = false;
  platform::TFields& fields = DataSet.Fields();
  FSlots.reserve(static_cast<std::size_t>(fields.Count()));
  for (platform::TField* f : fields.List()) {
    // A read-only field (a generated column) takes no value: SQLite computes it.
    const bool alone =
        f->ReadOnly() || (!LeftAlone.empty() && f->FieldKind() == platform::fkData && f->FieldName() == LeftAlone);
    const TFieldWriterKind kind = alone ? fwNone : FieldWriterKind(f->DataType());
    // Every field gets a slot, fwNone included, so WriteRow makes one random draw per field
    // whether or not it is assigned.
    FSlots.push_back({f, kind});
    FHasDates = FHasDates || kind == fwDate || kind == fwTime || kind == fwDateTime;
    // Registers for a removal notice, so a field destroyed later is cleared from its slot rather
    // than left pointing at freed memory.
    FreeNotification(f);
  }
}

void TRowWriter::Notification(platform::Component* AComponent, platform::TOperation Operation) {
  platform::Component::Notification(AComponent, Operation);
  // Only removal matters here; the base handler still runs first for every operation.
  if (Operation != platform::opRemove) return;
  for (Slot& s : FSlots)
    if (s.Field == AComponent) {
      s.Field = nullptr;  // its link is gone with it
      FStale = true;
    }
}

void TRowWriter::WriteRow(std::int32_t i, TRandomChars& Random) {
  // The clock is read once per row, and only when a date or time slot exists, so the date, time
  // and datetime fields of one row share the same instant.
  const platform::TDateTime now = FHasDates ? platform::Now() : 0;
  for (const Slot& s : FSlots) {
    // The draw comes before the switch, so fwNone slots consume a draw too and the sequence
    // depends only on the field count.
    const char32_t c = Random.Next();
    platform::TField* f = s.Field;
    switch (s.Kind) {
      // An fwNone slot never touches f, which may be null. Every other case dereferences it, so
      // callers check Stale() first.
      case fwNone:
        break;
      case fwString:
      case fwFixedChar:
        MakeRowText(FText, c, i, TextLabel(s.Kind));
        f->SetAsString(FText);
        break;
      case fwWideString:
        MakeRowText(FWideText, c, i, TextLabel(s.Kind));
        f->SetAsWideString(FWideText);
        break;
      case fwSmallint:
        // Values are capped: i = 40000 writes 32000 here and 40000 under fwWord.
        f->SetAsInteger(SmallintValue(i));
        break;
      case fwWord:
        f->SetAsInteger(WordValue(i));
        break;
      case fwInteger:
        f->SetAsInteger(i);
        break;
      case fwBoolean:
        f->SetAsBoolean(BooleanValue(i));
        break;
      case fwFloat:
        f->SetAsFloat(FloatValue(i));
        break;
      case fwDate:
        f->SetAsDateTime(DateValue(now));
        break;
      case fwTime:
        f->SetAsDateTime(TimeValue(now));
        break;
      case fwDateTime:
        f->SetAsDateTime(now);
        break;
    }
  }
}

}  // namespace lumbra::addrecords
