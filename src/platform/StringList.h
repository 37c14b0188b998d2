// A list of UTF-8 lines with the name=value and comma-text helpers the
// components use for logs, stored lists and settings.
#pragma once

#include <string>
#include <vector>

namespace lumbra::platform {

class StringList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& operator[](int Index) const;  // EListError when out of range
  std::string& operator[](int Index);
  int Add(std::string S);
  void Insert(int Index, std::string S);
  void Delete(int Index);
  void Clear() { FItems.clear(); }
  int IndexOf(const std::string& S) const;  // exact match, -1 when absent

  // Lines joined with "\n" after every line / split at "\r\n", "\n" or "\r".
  std::string Text() const;
  void SetText(const std::string& Text);

  // Items separated by commas; an item holding a comma, a space or a quote is
  // double-quoted with inner quotes doubled. Reading also splits at white
  // space outside double quotes.
  std::string CommaText() const;
  void SetCommaText(const std::string& Text);

  // name=value lines.
  std::string Names(int Index) const;
  std::string ValueFromIndex(int Index) const;
  int IndexOfName(const std::string& Name) const;  // ASCII case-insensitive
  std::string Values(const std::string& Name) const;
  void SetValues(const std::string& Name, const std::string& Value);

  void SaveToFile(const std::string& FileName) const;  // EFileError on failure
  void LoadFromFile(const std::string& FileName);

  const std::vector<std::string>& Items() const { return FItems; }

 private:
  std::vector<std::string> FItems;
};

}  // namespace lumbra::platform
