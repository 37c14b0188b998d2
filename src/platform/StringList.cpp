// StringList.cpp — the line list, its name=value and comma-text forms and
// its file I/O (see StringList.h).
#include "platform/StringList.h"

#include <fstream>
#include <sstream>

#include "platform/Ascii.h"
#include "platform/Exceptions.h"

namespace lumbra::platform {

namespace {

// Every bounds check in the list throws through here, as EListError with the bad index in its
// message.
[[noreturn]] void IndexError(int Index) {
  throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

}  // namespace

const std::string& StringList::operator[](int Index) const {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  return FItems[static_cast<std::size_t>(Index)];
}

std::string& StringList::operator[](int Index) {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  return FItems[static_cast<std::size_t>(Index)];
}

// Returns the new item's index, which is Count() - 1 after the append.
int StringList::Add(std::string S) {
  FItems.push_back(std::move(S));
  return Count() - 1;
}

void StringList::Insert(int Index, std::string S) {
  // Index may equal Count(), which appends; a negative index or one past Count() throws.
  if (Index < 0 || Index > Count()) IndexError(Index);
  FItems.insert(FItems.begin() + Index, std::move(S));
}

void StringList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  FItems.erase(FItems.begin() + Index);
}

// The search is linear, exact and case-sensitive, and the first of several equal items wins.
int StringList::IndexOf(const std::string& S) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[static_cast<std::size_t>(i)] == S) return i;
  return -1;
}

// Every line gets a trailing '\n', the last one included, so SetText(Text()) gives back the same
// items: {"a", ""} becomes "a\n\n" and splits back into "a" and "".
std::string StringList::Text() const {
  std::string out;
  for (const auto& s : FItems) {
    out += s;
    out += '\n';
  }
  return out;
}

void StringList::SetText(const std::string& Text) {
  FItems.clear();
  std::string line;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\r' || c == '\n') {
      FItems.push_back(line);
      line.clear();
      // "\r\n" counts as one break because the '\n' after a '\r' is skipped, so "a\r\nb" gives "a"
      // and "b" rather than "a", "" and "b".
      if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  // Text after the last break becomes a line only if it is not empty, so "a\n" and "a" both give
  // one item.
  if (!line.empty()) FItems.push_back(line);
}

std::string StringList::CommaText() const {
  std::string out;
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (i) out += ',';
    const std::string& s = FItems[i];
    // Empty items are quoted as well, so that reading the text back keeps them as "".
    const bool quote = s.empty() || s.find_first_of(", \"\t") != std::string::npos;
    if (!quote) {
      out += s;
      continue;
    }
    out += '"';
    for (char c : s) {
      // Inner quotes are doubled, so a"b is written as "a""b".
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

void StringList::SetCommaText(const std::string& Text) {
  // Items are separated by commas and by white space outside double quotes;
  // white space around a comma is skipped, "a,,b" keeps its empty item, a
  // trailing comma adds none.
  FItems.clear();
  // Only control characters and the space count as blank. Where char is signed, bytes of 0x80 and
  // up are negative and are never blank.
  const auto blank = [](char c) { return c > 0 && c <= ' '; };
  std::size_t i = 0;
  while (i < Text.size() && blank(Text[i])) ++i;
  // Empty or all-blank text gives no items at all.
  if (i >= Text.size()) return;
  while (true) {
    std::string item;
    if (i < Text.size() && Text[i] == '"') {
      ++i;
      while (i < Text.size()) {
        if (Text[i] == '"') {
          // Inside quotes a doubled quote stands for one quote and a single quote ends the item. A
          // quoted item with no closing quote runs to the end of the text.
          if (i + 1 < Text.size() && Text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += Text[i++];
      }
    } else {
      while (i < Text.size() && Text[i] != ',' && !blank(Text[i])) item += Text[i++];
    }
    FItems.push_back(item);
    while (i < Text.size() && blank(Text[i])) ++i;
    if (i >= Text.size()) break;
    // Either a comma or blank space separates an item from the next, so "a b" and "a,b" both give
    // two items. In "a,,b" the loop restarts at the second comma and reads an empty unquoted item
    // there.
    if (Text[i] == ',') {
      ++i;
      while (i < Text.size() && blank(Text[i])) ++i;
      if (i >= Text.size()) break;  // a trailing comma adds no item
    }
  }
}

std::string StringList::Names(int Index) const {
  const std::string& s = (*this)[Index];
  const auto eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string StringList::ValueFromIndex(int Index) const {
  const std::string& s = (*this)[Index];
  const auto eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

int StringList::IndexOfName(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = FItems[static_cast<std::size_t>(i)];
    const auto eq = s.find('=');
    // Lines without '=' never match, and the first matching line wins.
    if (eq != std::string::npos && SameTextAscii(s.substr(0, eq), Name)) return i;
  }
  return -1;
}

std::string StringList::Values(const std::string& Name) const {
  const int i = IndexOfName(Name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void StringList::SetValues(const std::string& Name, const std::string& Value) {
  const int i = IndexOfName(Name);
  // An empty Value removes the entry instead of storing "Name=". Values then returns empty for
  // that name, as it does for a name that is absent.
  if (Value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  // The replaced line takes the spelling of Name, so SetValues("KEY", "1") over "Key=0" leaves
  // "KEY=1".
  if (i >= 0)
    FItems[static_cast<std::size_t>(i)] = Name + "=" + Value;
  else
    Add(Name + "=" + Value);
}

void StringList::SaveToFile(const std::string& FileName) const {
  // Binary mode writes each '\n' as it is, with no line-ending translation by the platform.
  std::ofstream f(FileName, std::ios::binary | std::ios::trunc);
  if (!f) throw EFileError("Cannot create file \"" + FileName + "\"");
  const std::string text = Text();
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!f) throw EFileError("Cannot write file \"" + FileName + "\"");
}

void StringList::LoadFromFile(const std::string& FileName) {
  // The whole file is read at once, and SetText accepts any of the three line endings.
  std::ifstream f(FileName, std::ios::binary);
  if (!f) throw EFileError("Cannot open file \"" + FileName + "\"");
  std::stringstream ss;
  ss << f.rdbuf();
  SetText(ss.str());
}

}  // namespace lumbra::platform
