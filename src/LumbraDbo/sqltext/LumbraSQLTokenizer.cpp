// LumbraSQLTokenizer.cpp — the scanner (a character-rule table and one switch)
// and the token list's navigation and edits.
//
// The text is UTF-8 and is scanned by characters: every rule that looks at a
// character sees the same character it would see in UTF-16. All characters
// with a rule of their own are ASCII, so most rules work on bytes directly;
// only the word rule decodes (the accented identifier letters U+00E8..U+00EA,
// and the length of a character that becomes a token of its own). Bytes that
// are no valid UTF-8 are characters of their own, one byte each, and every
// token's text is the exact bytes it covers, so joining the tokens always
// gives the text back.
#include "LumbraDbo/sqltext/LumbraSQLTokenizer.h"

#include <algorithm>
#include <memory>

#include "LumbraConst.h"
#include "platform/Ascii.h"
#include "platform/Locale.h"
#include "platform/Utf.h"

namespace lumbra {

namespace {

constexpr std::array<std::string_view, SQLTokenTypeCount> kTokenTypeNames = {
    "ttKeyword",
    "ttIdentifier",
    "ttDatabaseIdentifier",
    "ttTableIdentifier",
    "ttFieldIdentifier",
    "ttFunctionIdentifier",
    "ttStar",
    "ttNumber",
    "ttDateTime",
    "ttSingleQuote",
    "ttDoubleQuote",
    "ttGraveQuote",
    "ttHash",
    "ttPercent",
    "ttBraceOpen",
    "ttBraceClose",
    "ttSquareOpen",
    "ttSquareClose",
    "ttRoundOpen",
    "ttRoundClose",
    "ttWhitespace",
    "ttComment",
    "ttComma",
    "ttColon",
    "ttSemiColon",
    "ttEqual",
    "ttNotEqual",
    "ttGreater",
    "ttGreaterOrEqual",
    "ttLesser",
    "ttLesserOrEqual",
    "ttNull",
    "ttNotNull",
    "ttPlus",
    "ttMinus",
    "ttAnd",
    "ttOr",
    "ttPoint",
    "ttSlash",
    "ttSeparator",
    "ttEOF",
    "ttUnknown",
};

// What the character at the cursor starts.
enum TRule : std::uint8_t {
  rWord,     // the word rule: keyword, quoted content, identifier
  rSingle,   // a one-character token of a fixed type
  rNumber,   // digits: ttNumber, or ttDateTime inside quotes or hashes
  rLesser,   // <, <=, <>
  rGreater,  // >, >=
};

// What a one-character token does to the nesting stack.
enum TStackOp : std::uint8_t { soNone, soToggle, soPush };

struct TCharRule {
  TRule Rule = rWord;
  TLumbraSQLTokenType Type = ttUnknown;
  TStackOp Stack = soNone;
};

constexpr std::array<TCharRule, 256> MakeCharRules() {
  std::array<TCharRule, 256> t{};
  // Control characters and space, one token each; line breaks are ttUnknown.
  // Byte 0 is an ordinary character here (the text may hold it) and takes
  // the word rule, as do all bytes of 126 and above.
  for (int c = 1; c <= 32; ++c) t[c] = {rSingle, ttWhitespace, soNone};
  t['\n'] = {rSingle, ttUnknown, soNone};
  t['\r'] = {rSingle, ttUnknown, soNone};
  t['"'] = {rSingle, ttDoubleQuote, soToggle};
  t['#'] = {rSingle, ttHash, soToggle};
  t['%'] = {rSingle, ttPercent, soNone};
  t['\''] = {rSingle, ttSingleQuote, soToggle};
  t['('] = {rSingle, ttRoundOpen, soPush};
  t[')'] = {rSingle, ttRoundClose, soNone};
  t['*'] = {rSingle, ttStar, soNone};
  t['+'] = {rSingle, ttPlus, soNone};
  t[','] = {rSingle, ttComma, soNone};
  t['-'] = {rSingle, ttMinus, soNone};
  t['.'] = {rSingle, ttPoint, soNone};
  t['/'] = {rSingle, ttSlash, soNone};
  for (int c = '0'; c <= '9'; ++c) t[c] = {rNumber, ttNumber, soNone};
  t[':'] = {rSingle, ttColon, soNone};
  t[';'] = {rSingle, ttSemiColon, soNone};
  t['<'] = {rLesser, ttLesser, soNone};
  t['='] = {rSingle, ttEqual, soNone};
  t['>'] = {rGreater, ttGreater, soNone};
  t['['] = {rSingle, ttSquareOpen, soPush};
  t[']'] = {rSingle, ttSquareClose, soNone};
  t['`'] = {rSingle, ttGraveQuote, soToggle};
  t['{'] = {rSingle, ttBraceOpen, soPush};
  t['|'] = {rSingle, ttSeparator, soNone};
  t['}'] = {rSingle, ttBraceClose, soNone};
  return t;
}

constexpr std::array<TCharRule, 256> kCharRules = MakeCharRules();

// ASCII identifier characters: ".", digits, letters, "_".
constexpr std::array<bool, 128> MakeIdentifierChars() {
  std::array<bool, 128> t{};
  t['.'] = t['_'] = true;
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = t[c + 32] = true;
  return t;
}

constexpr std::array<bool, 128> kIdentifierChars = MakeIdentifierChars();

// Length in bytes of the identifier character at I, 0 when there is none.
// Besides ASCII only U+00E8, U+00E9 and U+00EA (UTF-8 C3 A8..AA) qualify.
std::size_t IdentifierCharLength(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return kIdentifierChars[c] ? 1 : 0;
  if (c == 0xC3 && i + 1 < s.size()) {
    const auto d = static_cast<unsigned char>(s[i + 1]);
    if (d >= 0xA8 && d <= 0xAA) return 2;
  }
  return 0;
}

// Length in bytes of the character at I (a broken sequence counts one byte).
std::size_t CharLength(std::string_view s, std::size_t i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
  std::size_t next = i;
  platform::DecodeUtf8(s, next);
  return next - i;
}

using platform::AsciiUpper;

// Equal with ASCII letters compared without regard to case (Word and Upper
// have the same length; Upper is upper case).
bool SameAsciiUpper(std::string_view Word, std::string_view Upper) {
  for (std::size_t i = 0; i < Word.size(); ++i)
    if (AsciiUpper(Word[i]) != Upper[i]) return false;
  return true;
}

// The type of a word the word rule consumed.
TLumbraSQLTokenType WordType(std::string_view w) {
  switch (w.size()) {
    case 2:
      if (SameAsciiUpper(w, "OR")) return ttOr;
      break;
    case 3:
      if (SameAsciiUpper(w, "AND")) return ttAnd;
      break;
    case 4:
      if (SameAsciiUpper(w, "NULL")) return ttNull;
      break;
    case 7:
      if (SameAsciiUpper(w, "NOTNULL")) return ttNotNull;
      break;
    default:
      break;
  }
  return ttIdentifier;
}

bool IsDateTimeChar(char c) {
  return (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.' || c == '/' || c == ':';
}

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

std::string_view SQLTokenTypeName(TLumbraSQLTokenType TokenType) {
  return TokenType < SQLTokenTypeCount ? kTokenTypeNames[TokenType] : std::string_view();
}

std::string TLumbraSQLToken::TokenTypeAsText() const { return std::string(SQLTokenTypeName(TokenType)); }

// ---- scanning ----

void TLumbraSQLTokenizer::Push(char C) {
  if (FNestingLevel >= static_cast<int>(FNestingCharStack.size()) - 1) return;  // full: the level stays
  FNestingCharStack[static_cast<std::size_t>(++FNestingLevel)] = C;
}

void TLumbraSQLTokenizer::Toggle(char C) {
  if (FNestingCharStack[static_cast<std::size_t>(FNestingLevel)] == C) {
    FNestingCharStack[static_cast<std::size_t>(FNestingLevel--)] = '\0';
  } else {
    Push(C);
  }
}

std::size_t TLumbraSQLTokenizer::ScanToken(std::string_view s, std::size_t Pos, TLumbraSQLTokenType& TokenType) {
  const auto c = static_cast<unsigned char>(s[Pos]);
  const TCharRule& rule = kCharRules[c];
  switch (rule.Rule) {
    case rSingle:
      TokenType = rule.Type;
      if (rule.Stack == soToggle)
        Toggle(static_cast<char>(c));
      else if (rule.Stack == soPush)
        Push(static_cast<char>(c));
      return 1;

    case rLesser:
      if (Pos + 1 < s.size() && s[Pos + 1] == '=') {
        TokenType = ttLesserOrEqual;
        return 2;
      }
      if (Pos + 1 < s.size() && s[Pos + 1] == '>') {
        TokenType = ttNotEqual;
        return 2;
      }
      TokenType = ttLesser;
      return 1;

    case rGreater:
      if (Pos + 1 < s.size() && s[Pos + 1] == '=') {
        TokenType = ttGreaterOrEqual;
        return 2;
      }
      TokenType = ttGreater;
      return 1;

    case rNumber: {
      // Inside quotes or hashes a digit starts a date or time: "2010-01-31 12:30:00".
      const char top = FNestingCharStack[static_cast<std::size_t>(FNestingLevel)];
      const bool dateTime = top == '"' || top == '#' || top == '\'';
      std::size_t end = Pos + 1;
      if (dateTime) {
        while (end < s.size() && IsDateTimeChar(s[end])) ++end;
      } else {
        while (end < s.size() && IsNumberChar(s[end])) ++end;
      }
      TokenType = dateTime ? ttDateTime : ttNumber;
      return end - Pos;
    }

    case rWord:
      break;
  }
  return ScanWord(s, Pos, TokenType);
}

std::size_t TLumbraSQLTokenizer::ScanWord(std::string_view s, std::size_t Pos, TLumbraSQLTokenType& TokenType) const {
  // 1. A section keyword, tested first, also right after an opening quote
  //    ('Select me' gives a keyword). It must be a whole word: "SELECTED" or
  //    "FromDate" are identifiers, so that such names do not cut a statement
  //    into false sections. "ORDER  BY" (two blanks) is no keyword.
  const std::size_t left = s.size() - Pos;
  for (std::string_view k : SQLSectionKeywords) {
    if (k.size() > left || AsciiUpper(s[Pos]) != k[0]) continue;
    if (!SameAsciiUpper(s.substr(Pos, k.size()), k)) continue;
    if (IdentifierCharLength(s, Pos + k.size()) != 0) continue;
    TokenType = ttKeyword;
    return k.size();
  }

  // 2. The character before the cursor decides: after an opening mark the
  //    content up to the closing mark (or the end), else an identifier.
  std::size_t end = Pos;
  char closing = '\0';
  if (Pos > 0) {
    switch (s[Pos - 1]) {
      case '"':
        closing = '"';
        break;
      case '\'':
        closing = '\'';
        break;
      case '[':
        closing = ']';
        break;
      case '`':
        closing = '`';
        break;
      default:
        break;
    }
  }
  if (closing != '\0') {
    end = s.find(closing, Pos);
    if (end == std::string_view::npos) end = s.size();
  } else {
    while (const std::size_t n = IdentifierCharLength(s, end)) end += n;
  }

  // A character that takes the word rule but is no identifier character
  // ("!", "?", "$", "@", "~", anything above U+00FF, a broken byte) is a
  // token of its own, so the scan always advances.
  if (end == Pos) {
    TokenType = ttUnknown;
    return CharLength(s, Pos);
  }

  // 3. The words OR, AND, NULL, NOTNULL (any ASCII case, quoted or not).
  TokenType = WordType(s.substr(Pos, end - Pos));
  return end - Pos;
}

void TLumbraSQLTokenizer::SetText(std::string Value) {
  FText = std::move(Value);
  Tokenize({});
}

void TLumbraSQLTokenizer::Tokenize(TLumbraSQLTokenizerOptions /*Options*/) {
  FTokens.Clear();
  if (FText.empty()) return;
  const std::string_view s = FText;
  std::size_t pos = 0;
  while (pos < s.size()) {
    TLumbraSQLTokenType type = ttUnknown;
    const std::size_t len = ScanToken(s, pos, type);
    FTokens.Add(std::make_unique<TLumbraSQLToken>(std::string(s.substr(pos, len)), type, FNestingLevel));
    pos += len;
  }
  First();
}

// ---- reading ----

std::string TLumbraSQLTokenizer::JoinTexts(int From, int To) const {
  From = std::max(From, 0);
  To = std::min(To, FTokens.Count());
  std::string out;
  if (From >= To) return out;
  std::size_t size = 0;
  for (int i = From; i < To; ++i) size += FTokens.Items(i)->Text.size();
  out.reserve(size);
  for (int i = From; i < To; ++i) out += FTokens.Items(i)->Text;
  return out;
}

std::string TLumbraSQLTokenizer::Text() const { return JoinTexts(0, FTokens.Count()); }

TLumbraSQLToken* TLumbraSQLTokenizer::Token() const {
  if (FCurrentTokenIndex < 0 || FCurrentTokenIndex >= FTokens.Count()) return nullptr;
  return FTokens.Items(FCurrentTokenIndex);
}

std::string TLumbraSQLTokenizer::GetTextAfter(TLumbraSQLTokenType TokenType) const {
  const int from = std::max(FCurrentTokenIndex + 1, 0);
  int to = from;
  while (to < FTokens.Count() && FTokens.Items(to)->TokenType != TokenType) ++to;
  return JoinTexts(from, to);
}

std::string TLumbraSQLTokenizer::GetTextBefore(TLumbraSQLTokenType TokenType) const {
  const int to = std::min(FCurrentTokenIndex, FTokens.Count());
  int from = to;
  while (from > 0 && FTokens.Items(from - 1)->TokenType != TokenType) --from;
  return JoinTexts(from, to);
}

// ---- navigation ----

bool TLumbraSQLTokenizer::First() {
  FCurrentTokenIndex = FTokens.Count() > 0 ? 0 : -1;
  return FCurrentTokenIndex == 0;
}

bool TLumbraSQLTokenizer::Last() {
  FCurrentTokenIndex = FTokens.Count() - 1;
  return FTokens.Count() != 0;
}

bool TLumbraSQLTokenizer::Next() {
  if (FCurrentTokenIndex >= FTokens.Count()) return false;
  ++FCurrentTokenIndex;
  return true;
}

bool TLumbraSQLTokenizer::Next(TLumbraSQLTokenType TokenType) {
  while (FCurrentTokenIndex < FTokens.Count()) {
    ++FCurrentTokenIndex;
    if (FCurrentTokenIndex < FTokens.Count() && FTokens.Items(FCurrentTokenIndex)->TokenType == TokenType) return true;
  }
  return false;
}

bool TLumbraSQLTokenizer::Prior() {
  if (FCurrentTokenIndex <= 0) return false;
  --FCurrentTokenIndex;
  return true;
}

bool TLumbraSQLTokenizer::Prior(TLumbraSQLTokenType TokenType) {
  while (FCurrentTokenIndex > 0) {
    --FCurrentTokenIndex;
    // A position left past the end by an empty text examines nothing there.
    if (FCurrentTokenIndex < FTokens.Count() && FTokens.Items(FCurrentTokenIndex)->TokenType == TokenType) return true;
  }
  return false;
}

bool TLumbraSQLTokenizer::Locate(std::string_view TokenText) {
  for (int i = 0; i < FTokens.Count(); ++i) {
    if (platform::SameText(FTokens.Items(i)->Text, TokenText)) {
      FCurrentTokenIndex = i;
      return true;
    }
  }
  return false;
}

bool TLumbraSQLTokenizer::Locate(TLumbraSQLTokenType TokenType) {
  for (int i = 0; i < FTokens.Count(); ++i) {
    if (FTokens.Items(i)->TokenType == TokenType) {
      FCurrentTokenIndex = i;
      return true;
    }
  }
  return false;
}

// ---- edits ----

void TLumbraSQLTokenizer::InsertAfter(std::string_view TokenText, std::string InsertedStmt) {
  if (!Locate(TokenText)) return;
  FTokens.Insert(FCurrentTokenIndex + 1, std::make_unique<TLumbraSQLToken>(std::move(InsertedStmt), ttUnknown, 0));
}

void TLumbraSQLTokenizer::InsertBefore(std::string_view TokenText, std::string InsertedStmt) {
  if (!Locate(TokenText)) return;
  FTokens.Insert(FCurrentTokenIndex, std::make_unique<TLumbraSQLToken>(std::move(InsertedStmt), ttUnknown, 0));
}

void TLumbraSQLTokenizer::Remove(std::string_view TokenText) {
  if (!Locate(TokenText)) return;
  FTokens.DeleteAndFree(FCurrentTokenIndex);
  --FCurrentTokenIndex;
}

void TLumbraSQLTokenizer::RemoveAfter(std::string_view TokenText) {
  if (!Locate(TokenText) || FCurrentTokenIndex + 1 >= FTokens.Count()) return;
  FTokens.DeleteAndFree(FCurrentTokenIndex + 1);
}

void TLumbraSQLTokenizer::RemoveBefore(std::string_view TokenText) {
  if (!Locate(TokenText) || FCurrentTokenIndex == 0) return;
  FTokens.DeleteAndFree(FCurrentTokenIndex - 1);
  --FCurrentTokenIndex;
}

void TLumbraSQLTokenizer::Replace(std::string_view OldText, std::string NewText) {
  if (!Locate(OldText)) return;
  FTokens.Items(FCurrentTokenIndex)->Text = std::move(NewText);
}

bool TLumbraSQLTokenizer::RemoveTokenTypes(TLumbraSQLTokenTypes Types) {
  // One pass: keep the other tokens in order, destroy the removed ones, then
  // cut the list (its emptied tail slots hold null, so nothing is freed twice).
  void** slots = FTokens.List();
  const int count = FTokens.Count();
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    auto* token = static_cast<TLumbraSQLToken*>(slots[i]);
    slots[i] = nullptr;
    if (token && Types.Contains(token->TokenType))
      delete token;
    else
      slots[kept++] = token;
  }
  FTokens.SetCount(kept);
  return First();
}

}  // namespace lumbra
