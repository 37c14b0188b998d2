// The component framework: ownership, names, notifications and the
// stored-property text writer and reader (see Component.h).
#include "platform/Component.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/Ascii.h"
#include "platform/Utf.h"

namespace lumbra::platform {

namespace {

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// ASCII only: a letter or underscore, then letters, digits or underscores. The empty name is
// rejected here; SetName lets it through before calling this.
bool IsValidIdent(std::string_view S) {
  if (S.empty() || !IsIdentStart(S[0])) return false;
  return std::all_of(S.begin(), S.end(), IsIdentChar);
}

}  // namespace

// ---------------------------------------------------------------------------
// Component

Component::Component(Component* AOwner) {
  // InsertComponent can throw on a duplicate name or a failing notification, and that ends the
  // construction with the component not in the owner's list.
  if (AOwner) AOwner->InsertComponent(this);
}

Component::~Component() {
  // Marks this component and its whole owned tree as destroying before any partner or owner hears
  // of it.
  Destroying();
  while (!FFreeNotifies.empty()) {
    Component* partner = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    // Each partner is unlinked before it is told, so its own list no longer points here. Popping
    // from the back keeps the loop finite even if a notification adds links.
    partner->UnlinkFreeNotification(this);
    try {
      partner->Notification(this, opRemove);
    } catch (...) {
      // A destructor raises nothing: the partner has been unlinked already.
    }
  }
  DestroyComponents();
  // Leaving the owner last makes the owner tell its remaining components through Notification.
  if (FOwner) FOwner->RemoveComponent(this);
}

Component* Component::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FComponents[static_cast<std::size_t>(Index)];
}

Component* Component::FindComponent(std::string_view AName) const {
  // Unnamed components are never found, so any number of them may share an owner. Names match with
  // ASCII case folded.
  if (AName.empty()) return nullptr;
  for (Component* c : FComponents)
    if (SameTextAscii(c->FName, AName)) return c;
  return nullptr;
}

void Component::InsertComponent(Component* AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  // The duplicate check comes before leaving the old owner, so a rejected component stays where it
  // was.
  if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
    throw EComponentError("A component named " + AComponent->FName + " already exists");
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  try {
    Notification(AComponent, opInsert);
  } catch (...) {
    // Not inserted after all. Called from a component's constructor, the
    // failure ends that construction: no destructor would take the
    // component out of the list, and the next notification would reach a
    // freed object. Those told of the insert hear of the removal.
    FComponents.erase(std::find(FComponents.begin(), FComponents.end(), AComponent));
    AComponent->FOwner = nullptr;
    try {
      Notification(AComponent, opRemove);
    } catch (...) {
      // The first failure is the one passed on.
    }
    throw;
  }
}

void Component::RemoveComponent(Component* AComponent) {
  const auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  // A component not owned here is ignored, which lets the destructor call this unconditionally.
  if (it == FComponents.end()) return;
  FComponents.erase(it);
  AComponent->FOwner = nullptr;
  // The owner pointer is cleared before the notification, so receivers already see the component
  // as detached.
  Notification(AComponent, opRemove);
}

void Component::SetName(const std::string& Value) {
  // The comparison is exact, but renaming "Table1" to "TABLE1" still passes below because
  // FindComponent then finds this component itself.
  if (Value == FName) return;
  if (!Value.empty() && !IsValidIdent(Value)) throw EComponentError("\"" + Value + "\" is not a valid component name");
  if (FOwner && !Value.empty()) {
    const Component* other = FOwner->FindComponent(Value);
    if (other && other != this) throw EComponentError("A component named " + Value + " already exists");
  }
  FName = Value;
}

void Component::Loaded() { FComponentState.Exclude(csLoading); }

void Component::SetDesigning(bool Value, bool IncludeOwned) {
  SetComponentState(csDesigning, Value);
  if (IncludeOwned)
    for (Component* c : FComponents) c->SetDesigning(Value, true);
}

void Component::SetComponentState(TComponentStateItem Item, bool Value) {
  if (Value)
    FComponentState.Include(Item);
  else
    FComponentState.Exclude(Item);
}

// Links are kept on both sides, so either destructor can unlink the other. Null, self and an
// existing link change nothing.
void Component::FreeNotification(Component* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) != FFreeNotifies.end()) return;
  FFreeNotifies.push_back(AComponent);
  AComponent->FFreeNotifies.push_back(this);
}

void Component::RemoveFreeNotification(Component* AComponent) {
  if (!AComponent) return;
  UnlinkFreeNotification(AComponent);
  AComponent->UnlinkFreeNotification(this);
}

// Drops only this side of a link; RemoveFreeNotification calls it on both sides.
void Component::UnlinkFreeNotification(Component* AComponent) {
  const auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
  if (it != FFreeNotifies.end()) FFreeNotifies.erase(it);
}

void Component::Notification(Component* AComponent, TOperation Operation) {
  if (FComponents.empty()) return;
  // A receiver may destroy or move components: walk a copy, skipping those
  // that left meanwhile.
  const std::vector<Component*> owned = FComponents;
  for (Component* c : owned) {
    if (c == AComponent) continue;
    // A component that left FComponents during an earlier receiver's call is skipped rather than
    // reached through a stale pointer.
    if (std::find(FComponents.begin(), FComponents.end(), c) == FComponents.end()) continue;
    c->Notification(AComponent, Operation);
  }
}

void Component::Destroying() {
  // The flag stops the recursion from running twice over a tree already marked by an owner's
  // destructor.
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  for (Component* c : FComponents) c->Destroying();
}

void Component::DestroyComponents() {
  // Each destructor removes its component from FComponents through
  // RemoveComponent, which also tells the remaining ones.
  while (!FComponents.empty()) delete FComponents.back();
}

// ---------------------------------------------------------------------------
// TWriter

void TWriter::Separate() {
  // A space goes between values, but not directly after an opening parenthesis, because
  // WriteListBegin clears FAfterValue.
  if (FAfterValue) FText += ' ';
}

void TWriter::WriteString(std::string_view Value) {
  Separate();
  bool inQuotes = false;
  for (const char ch : Value) {
    const auto c = static_cast<unsigned char>(ch);
    // Control bytes and DEL are written as #code outside quotes; every other byte, UTF-8 included,
    // goes inside quotes. For example "a\tb" becomes 'a'#9'b'.
    if (c < 32 || c == 127) {
      if (inQuotes) FText += '\'';
      inQuotes = false;
      FText += '#';
      FText += std::to_string(c);
      continue;
    }
    if (!inQuotes) FText += '\'';
    inQuotes = true;
    FText += ch;
    // An apostrophe is doubled inside quotes; ReadString turns the pair back into one.
    if (ch == '\'') FText += '\'';
  }
  if (inQuotes)
    FText += '\'';
  else if (Value.empty())
    FText += "''";
  FAfterValue = true;
}

void TWriter::WriteInteger(std::int64_t Value) {
  Separate();
  FText += std::to_string(Value);
  FAfterValue = true;
}

void TWriter::WriteFloat(double Value) {
  Separate();
  if (std::isnan(Value)) {
    FText += "NaN";
  } else if (std::isinf(Value)) {
    FText += Value < 0 ? "-Inf" : "Inf";
  } else {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, Value);  // shortest exact form, locale-free
    std::string s(buf, res.ptr);
    // Keeps a whole number visibly a float: 1 is written as 1.0, while 1e+20 already has an
    // exponent and stays as it is.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    FText += s;
  }
  FAfterValue = true;
}

void TWriter::WriteBoolean(bool Value) {
  Separate();
  FText += Value ? "True" : "False";
  FAfterValue = true;
}

void TWriter::WriteListBegin() {
  Separate();
  FText += '(';
  FAfterValue = false;
}

void TWriter::WriteListEnd() {
  // No separator before the parenthesis, but the next value gets a space because FAfterValue is
  // set.
  FText += ')';
  FAfterValue = true;
}

// ---------------------------------------------------------------------------
// TReader

TReader::TReader(std::string_view Text, std::string PropertyName)
    : FText(Text), FPropertyName(std::move(PropertyName)) {}

void TReader::Fail(const char* What) const {
  throw EReadError("Error reading property '" + FPropertyName + "': " + What);
}

void TReader::SkipBlanks() {
  while (FPos < FText.size()) {
    const char c = FText[FPos];
    // Line breaks are skipped only inside a list; at depth 0 they end the property, which
    // AtPropertyEnd relies on.
    if (c == ' ' || c == '\t' || ((c == '\n' || c == '\r') && FDepth > 0))
      ++FPos;
    else
      break;
  }
}

bool TReader::AtPropertyEnd() {
  SkipBlanks();
  return FPos >= FText.size() || FText[FPos] == '\n' || FText[FPos] == '\r';
}

std::string_view TReader::Word() {
  const std::size_t start = FPos;
  while (FPos < FText.size()) {
    const char c = FText[FPos];
    // Stops at any character that starts or ends another token, so the result may be empty; each
    // caller rejects an empty word.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(' || c == ')' || c == '\'' || c == '#') break;
    ++FPos;
  }
  return FText.substr(start, FPos - start);
}

std::string TReader::ReadString() {
  if (AtPropertyEnd() || (FText[FPos] != '\'' && FText[FPos] != '#')) Fail("text expected");
  std::string out;
  // Quoted pieces and #codes are joined until the first other character. For example 'a'#9'b'
  // reads as a, tab, b. After 'a' 'b' only "a" is read, and the leftover text then fails the
  // property-end check.
  while (FPos < FText.size()) {
    if (FText[FPos] == '\'') {
      ++FPos;
      for (;;) {
        if (FPos >= FText.size()) Fail("unterminated text");
        const char c = FText[FPos++];
        if (c != '\'') {
          out += c;
        } else if (FPos < FText.size() && FText[FPos] == '\'') {
          out += '\'';
          ++FPos;
        } else {
          break;
        }
      }
    } else if (FText[FPos] == '#') {
      ++FPos;
      const std::size_t start = FPos;
      while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') ++FPos;
      std::uint32_t code = 0;
      const auto res = std::from_chars(FText.data() + start, FText.data() + FPos, code);
      // A missing or overflowing number after # is an error, not an empty character.
      if (start == FPos || res.ec != std::errc()) Fail("bad character code");
      AppendUtf8(out, static_cast<char32_t>(code));
    } else {
      break;
    }
  }
  return out;
}

std::int64_t TReader::ReadInteger() {
  if (AtPropertyEnd()) Fail("integer expected");
  const std::string_view w = Word();
  std::int64_t v = 0;
  const char* first = w.data();
  // from_chars accepts no leading plus, so it is stepped over here; a word that is only "+" fails
  // as empty.
  if (!w.empty() && w[0] == '+') ++first;
  const auto res = std::from_chars(first, w.data() + w.size(), v);
  // The whole word must be consumed, so "12x" is refused rather than read as 12.
  if (w.empty() || res.ec != std::errc() || res.ptr != w.data() + w.size()) Fail("integer expected");
  return v;
}

double TReader::ReadFloat() {
  if (AtPropertyEnd()) Fail("number expected");
  const std::string_view w = Word();
  // The special words match the spellings WriteFloat emits.
  if (w == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (w == "Inf") return std::numeric_limits<double>::infinity();
  if (w == "-Inf") return -std::numeric_limits<double>::infinity();
  double v = 0;
  const auto res = std::from_chars(w.data(), w.data() + w.size(), v);
  if (w.empty() || res.ec != std::errc() || res.ptr != w.data() + w.size()) Fail("number expected");
  return v;
}

bool TReader::ReadBoolean() {
  if (AtPropertyEnd()) Fail("Boolean expected");
  const std::string_view w = Word();
  // Case-sensitive, matching what WriteBoolean writes.
  if (w == "True") return true;
  if (w == "False") return false;
  Fail("Boolean expected");
}

void TReader::ReadListBegin() {
  if (AtPropertyEnd() || FText[FPos] != '(') Fail("list expected");
  ++FPos;
  ++FDepth;
}

bool TReader::EndOfList() {
  SkipBlanks();
  // Always false at depth 0, so a stray ')' outside a list is never taken as a list end.
  return FDepth > 0 && FPos < FText.size() && FText[FPos] == ')';
}

void TReader::ReadListEnd() {
  if (!EndOfList()) Fail("end of list expected");
  ++FPos;
  --FDepth;
}

// ---------------------------------------------------------------------------
// Writing and reading a component's stored properties

namespace {

class WritingFiler : public TFiler {
 public:
  WritingFiler(TWriter& Writer, std::string& Out, const Component* Ancestor) : FWriter(Writer), FOut(Out) {
    FAncestor = Ancestor;
  }
  void DefineProperty(const std::string& Name, TReaderProc, TWriterProc WriteData, bool HasData) override {
    // Properties without data write no line at all.
    if (!HasData || !WriteData) return;
    WriteData(FWriter);
    FOut += Name;
    FOut += " = ";
    FOut += FWriter.Text();
    FOut += '\n';
    // A fresh writer for each property keeps one value from leaking into the next line and resets
    // the separator state.
    FWriter = TWriter();
  }

 private:
  TWriter& FWriter;
  std::string& FOut;
};

class CollectingFiler : public TFiler {
 public:
  struct Entry {
    std::string Name;
    TReaderProc Read;
  };
  void DefineProperty(const std::string& Name, TReaderProc ReadData, TWriterProc, bool) override {
    // Every property is recorded whether or not it has data, so reading can fill any defined
    // property.
    FEntries.push_back({Name, std::move(ReadData)});
  }
  const Entry* Find(std::string_view Name) const {
    // The first definition whose name matches with ASCII case folded wins.
    for (const Entry& e : FEntries)
      if (SameTextAscii(e.Name, Name)) return &e;
    return nullptr;
  }

 private:
  std::vector<Entry> FEntries;
};

}  // namespace

std::string WriteComponentProperties(Component& AComponent, const Component* Ancestor) {
  std::string out;
  TWriter writer;
  WritingFiler filer(writer, out, Ancestor);
  AComponent.DefineProperties(filer);
  return out;
}

void ReadComponentProperties(Component& AComponent, std::string_view Text) {
  CollectingFiler filer;
  AComponent.DefineProperties(filer);

  struct ReadingGuard {
    Component& C;
    bool Was;
    ~ReadingGuard() { C.SetComponentState(csReading, Was); }
  } guard{AComponent, AComponent.ComponentState().Contains(csReading)};
  // The guard restores the earlier csReading state on every exit, including the exceptions thrown
  // below.
  AComponent.SetComponentState(csReading, true);

  std::size_t pos = 0;
  while (pos < Text.size()) {
    const char c = Text[pos];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < Text.size() && (IsIdentChar(Text[pos]) || Text[pos] == '.')) ++pos;
    const std::string name(Text.substr(start, pos - start));
    while (pos < Text.size() && (Text[pos] == ' ' || Text[pos] == '\t')) ++pos;
    if (name.empty() || pos >= Text.size() || Text[pos] != '=')
      throw EReadError("Invalid property text at offset " + std::to_string(start));
    ++pos;
    const CollectingFiler::Entry* entry = filer.Find(name);
    if (!entry || !entry->Read) throw EReadError("Property " + name + " does not exist");
    // The reader sees the whole text and starts right after the '=', so its error messages carry
    // the property name.
    TReader reader(Text, name);
    reader.FPos = pos;
    entry->Read(reader);
    // A property must close every list it opens and end at a line break or the end of the text.
    // For example "Size = 12 13" fails here.
    if (reader.FDepth != 0 || !reader.AtPropertyEnd()) reader.Fail("unexpected value");
    // The reader stops at the line break, which the next pass of the loop skips as blank.
    pos = reader.FPos;
  }
}

}  // namespace lumbra::platform
