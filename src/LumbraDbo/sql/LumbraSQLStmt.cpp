// LumbraSQLStmt.cpp — statement kinds, the sections of a statement and the
// statement base: its text, its database, preparing and quoting by the
// database's quote style. The SELECT model is in LumbraSelectStmt.cpp.
#include "LumbraDbo/sql/LumbraSQLStmt.h"

#include <array>

#include "LumbraApi_v3.h"
#include "LumbraConst.h"
#include "LumbraDbo/database/LumbraDatabase.h"
#include "LumbraDbo/database/LumbraDatabaseOptions.h"
#include "LumbraDbo/dataset/LumbraDataset.h"
#include "LumbraDbo/dataset/LumbraDatasets.h"
#include "LumbraDbo/engine/LumbraEngine.h"
#include "LumbraDbo/schema/LumbraDataTypeOptions.h"
#include "LumbraDbo/schema/LumbraDatabasesAttached.h"
#include "LumbraDbo/schema/LumbraFieldTypeRules.h"
#include "LumbraDbo/schema/LumbraTableDefs.h"
#include "LumbraDbo/sql/LumbraSelectShape.h"
#include "LumbraErrorLang.h"
#include "platform/Ascii.h"
#include "platform/Exceptions.h"
#include "platform/Locale.h"
#include "platform/Utf.h"

namespace lumbra {

namespace {

// Entry i is the kind for keyword i of SQLStmtTypeKeywords, and the array's size comes from that
// list. GetStmtType takes the first keyword that matches, so among keywords that share a first
// word, their order decides the kind.
constexpr std::array<StmtType, SQLStmtTypeKeywords.size()> kStmtTypes = {
    stCreate, stCreateTable, stCreateTable, stCreateTable, stSelect, stInsert, stUpdate, stDelete,
};

// Every byte up to and including the space counts as blank, so tabs, line breaks and other control
// bytes separate words too.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

using platform::AsciiUpper;

// Bytes from 0x80 up count as word characters, so a UTF-8 letter right after a keyword stops the
// match, as a digit, '_' or '$' does.
bool IsWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || u == '_' || u == '$' || (u >= '0' && u <= '9') || (AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'Z');
}

std::string Trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Position past white space, comments and opening parentheses from Pos.
std::size_t SkipLead(std::string_view s, std::size_t Pos) {
  // An unterminated comment skips to the end. Parentheses are passed over like blanks, so for "
  // -- note" followed by a line "(SELECT 1)" the result is the position of the S.
  while (Pos < s.size()) {
    if (IsBlank(s[Pos]) || s[Pos] == '(') {
      ++Pos;
    } else if (s.compare(Pos, 2, "--") == 0) {
      const std::size_t nl = s.find('\n', Pos);
      Pos = nl == std::string_view::npos ? s.size() : nl + 1;
    } else if (s.compare(Pos, 2, "/*") == 0) {
      const std::size_t end = s.find("*/", Pos + 2);
      Pos = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      break;
    }
  }
  return Pos;
}

// Whether the words of Words (upper case, single blanks) stand at Pos of s,
// any white space between them, the last one ending there.
bool WordsAt(std::string_view s, std::size_t Pos, std::string_view Words) {
  // Only s is upper-cased, so Words must already be upper case. A blank in Words needs at least
  // one blank in s, so a comment between the words makes the match fail.
  std::size_t i = 0;
  while (i < Words.size()) {
    if (Words[i] == ' ') {
      if (Pos >= s.size() || !IsBlank(s[Pos])) return false;
      while (Pos < s.size() && IsBlank(s[Pos])) ++Pos;
      ++i;
      continue;
    }
    if (Pos >= s.size() || AsciiUpper(s[Pos]) != Words[i]) return false;
    ++Pos;
    ++i;
  }
  // The last word must end here: SELECTED does not match SELECT, but SELECT* does.
  return Pos >= s.size() || !IsWordChar(s[Pos]);
}

// A zero character gives an empty string, so a zero quote character adds nothing to the set that
// UnquoteString drops.
std::string Utf8Char(char16_t c) {
  std::string s;
  if (c != 0) platform::AppendUtf8(s, c);
  return s;
}

// The lexical state while walking a statement: outside anything, inside a
// quoted text or name, inside a comment.
enum TScanState : std::uint8_t { ssNone, ssSingle, ssDouble, ssGrave, ssBracket, ssLineComment, ssBlockComment };

// Which tokens start a section: keyword tokens of Keywords (any case)
// outside quotes, comments and parentheses, each after the previous one in
// keyword order. Gives (token index, keyword index) pairs in text order.
std::vector<std::pair<int, int>> SectionCuts(const TLumbraSQLTokens& Tokens, const std::vector<std::string>& Keywords) {
  // last holds the keyword index of the latest cut, so each keyword cuts at most once and only
  // keywords listed after it can follow. With SELECT, FROM, WHERE in that order, a WHERE seen
  // before FROM leaves that FROM uncut.
  std::vector<std::pair<int, int>> cuts;
  TScanState state = ssNone;
  int depth = 0;
  int last = -1;
  const int n = Tokens.Count();
  auto typeAt = [&](int i) { return i < n ? Tokens.Items(i)->TokenType : ttEOF; };
  for (int i = 0; i < n; ++i) {
    const TLumbraSQLToken& t = *Tokens.Items(i);
    switch (state) {
      case ssNone:
        switch (t.TokenType) {
          case ttSingleQuote:
            state = ssSingle;
            break;
          case ttDoubleQuote:
            state = ssDouble;
            break;
          case ttGraveQuote:
            state = ssGrave;
            break;
          case ttSquareOpen:
            state = ssBracket;
            break;
          case ttRoundOpen:
            ++depth;
            break;
          case ttRoundClose:
            if (depth > 0) --depth;
            break;
          case ttMinus:
            // A "--" arrives as two minus tokens, and the second is consumed here so it is not
            // looked at again.
            if (typeAt(i + 1) == ttMinus) {
              state = ssLineComment;
              ++i;
            }
            break;
          case ttSlash:
            if (typeAt(i + 1) == ttStar) {
              state = ssBlockComment;
              ++i;
            }
            break;
          case ttKeyword:
            // Keywords inside parentheses, such as those of a subquery, never cut.
            if (depth == 0) {
              for (int k = last + 1; k < static_cast<int>(Keywords.size()); ++k) {
                if (platform::SameText(t.Text, Keywords[static_cast<std::size_t>(k)])) {
                  cuts.emplace_back(i, k);
                  last = k;
                  break;
                }
              }
            }
            break;
          default:
            break;
        }
        break;
      case ssSingle:
        // A doubled quote inside a text closes the state and at once reopens it, so the state
        // still ends where the text does.
        if (t.TokenType == ttSingleQuote) state = ssNone;
        break;
      case ssDouble:
        if (t.TokenType == ttDoubleQuote) state = ssNone;
        break;
      case ssGrave:
        if (t.TokenType == ttGraveQuote) state = ssNone;
        break;
      case ssBracket:
        if (t.TokenType == ttSquareClose) state = ssNone;
        break;
      case ssLineComment:
        // The line comment ends with the first token whose text holds a line break.
        if (t.Text.find('\n') != std::string::npos || t.Text.find('\r') != std::string::npos) state = ssNone;
        break;
      case ssBlockComment:
        if (t.TokenType == ttStar && typeAt(i + 1) == ttSlash) {
          state = ssNone;
          ++i;
        }
        break;
    }
  }
  return cuts;
}

// The text with every ";" outside quotes and comments removed.
std::string WithoutSemicolons(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  TScanState state = ssNone;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    switch (state) {
      case ssNone:
        // Quote and comment characters are still copied by the append after the switch, and only a
        // ';' outside them is skipped, so SELECT 'a;b'; loses only its last semicolon.
        if (c == ';') continue;
        if (c == '\'')
          state = ssSingle;
        else if (c == '"')
          state = ssDouble;
        else if (c == '`')
          state = ssGrave;
        else if (c == '[')
          state = ssBracket;
        else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
          state = ssLineComment;
          // The first character of "--" is appended here and i moves on, so the second is appended
          // by the line after the switch.
          out += c;
          ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
          state = ssBlockComment;
          out += c;
          ++i;
        }
        break;
      case ssSingle:
        if (c == '\'') state = ssNone;
        break;
      case ssDouble:
        if (c == '"') state = ssNone;
        break;
      case ssGrave:
        if (c == '`') state = ssNone;
        break;
      case ssBracket:
        if (c == ']') state = ssNone;
        break;
      case ssLineComment:
        if (c == '\n' || c == '\r') state = ssNone;
        break;
      case ssBlockComment:
        if (c == '*' && i + 1 < s.size() && s[i + 1] == '/') {
          state = ssNone;
          out += c;
          ++i;
        }
        break;
    }
    out += s[i];
  }
  return out;
}
}  // namespace

// ---------------------------------------------------------------------------
// Statement kinds

StmtType GetStmtType(std::string_view SQL) {
  // Leading blanks, comments and '(' are passed over first. The result is stUnknown when no
  // keyword matches there.
  const std::size_t pos = SkipLead(SQL, 0);
  for (std::size_t i = 0; i < SQLStmtTypeKeywords.size(); ++i)
    if (WordsAt(SQL, pos, SQLStmtTypeKeywords[i])) return kStmtTypes[i];
  return stUnknown;
}

// ---------------------------------------------------------------------------
// TLumbraSQLSections

std::string TLumbraSQLSections::GetSectionText(const std::string& SectionName) const {
  const int i = IndexOfName(SectionName);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TLumbraSQLSections::SetSectionText(const std::string& SectionName, const std::string& Text) {
  SetValues(SectionName, Text);
}

void TLumbraSQLSections::ClearSectionText(const std::string& SectionName) {
  const int i = IndexOfName(SectionName);
  if (i >= 0) Delete(i);
}

void TLumbraSQLSections::SetSectionTextFromTokenizer(const std::string& SectionName,
                                                     const TLumbraSQLTokenizer& Tokenizer) {
  SetSectionText(SectionName, Tokenizer.Text());
}

void TLumbraSQLSections::ReplaceSectionText(const std::string& SectionName, const std::string& NewStmt) {
  const int i = IndexOfName(SectionName);
  // Only an existing entry is replaced and an absent section is ignored. That is why
  // SplitSQLStmtIntoSections adds an empty entry for each keyword first. The stored text is
  // trimmed of blanks.
  if (i < 0) return;
  (*this)[i] = SectionName + "=" + Trimmed(NewStmt);
}

void TLumbraSQLSections::ReplaceSectionTextFromSQLSections(const TLumbraSQLSections* SQLSections,
                                                           const std::string& SectionName) {
  // A null source changes nothing. An empty SectionName copies every section of the source,
  // replacing this list. Otherwise one section is copied, which is empty when the source lacks it.
  if (!SQLSections) return;
  if (SectionName.empty()) {
    static_cast<platform::StringList&>(*this) = *SQLSections;
    return;
  }
  SetSectionText(SectionName, SQLSections->GetSectionText(SectionName));
}

void TLumbraSQLSections::SplitSQLStmtIntoSections(const std::string& Text, const std::vector<std::string>& Keywords) {
  // Empty text or an empty keyword list returns before Clear, so the list keeps what it had.
  if (Text.empty() || Keywords.empty()) return;
  TLumbraSQLTokenizer tokenizer;
  tokenizer.SetText(Text);
  Clear();
  const TLumbraSQLTokens& tokens = tokenizer.Tokens();
  const std::vector<std::pair<int, int>> cuts = SectionCuts(tokens, Keywords);
  // The list is already cleared here, so a text with no cut leaves no sections at all.
  if (cuts.empty()) return;  // no section: the text stays as it is
  // One empty entry is made per keyword, in keyword order. Sections without a cut stay empty and
  // are skipped when the statement is rebuilt.
  for (const std::string& k : Keywords) Add(k + "=");
  for (std::size_t c = 0; c < cuts.size(); ++c) {
    // Each section runs from its keyword token up to the token before the next cut, or to the last
    // token. Tokens before the first cut belong to no section.
    const int first = cuts[c].first;
    const int end = c + 1 < cuts.size() ? cuts[c + 1].first : tokens.Count();
    const std::string& keyword = tokens.Items(first)->Text;
    std::string value = keyword + " ";
    for (int i = first + 1; i < end; ++i) value += tokens.Items(i)->Text;
    ReplaceSectionText(keyword, value);
  }
}

std::string TLumbraSQLSections::GetSQLStmtFromSections() const {
  std::string text;
  for (int i = 0; i < Count(); ++i) {
    const std::string value = ValueFromIndex(i);
    // Each non-empty section is preceded by a space, so the result starts with one.
    if (!value.empty()) text.append(" ").append(value);
  }
  // Semicolons outside quotes and comments are removed and a single one is put at the end. An
  // empty result stays empty rather than becoming a lone ';'.
  text = WithoutSemicolons(text);
  if (!text.empty()) text += ';';
  return text;
}

// ---------------------------------------------------------------------------
// TLumbraSQLStmt

TLumbraSQLStmt::TLumbraSQLStmt(TLumbraDatabase* Database) : FDatabase(Database) { SetSQL(std::string()); }

TLumbraSQLStmt::~TLumbraSQLStmt() {
  try {
    // UnPrepare is called qualified and every exception is swallowed, since a destructor must not
    // throw.
    TLumbraSQLStmt::UnPrepare();
  } catch (...) {
  }
}

void TLumbraSQLStmt::SetDatabase(TLumbraDatabase* Value) {
  // Setting the same database does nothing. Otherwise the handle is released through the old
  // database's engine before the switch.
  if (Value == FDatabase) return;
  UnPrepare();
  FDatabase = Value;
}

void TLumbraSQLStmt::DropDatabase() {
  FDatabase = nullptr;
  FStmtHandle.Abandon();
  UnPrepare();  // without a database nothing is released through it
}

std::string TLumbraSQLStmt::SQL() {
  // While any section exists, FSQLText is rebuilt from the sections, so a split SELECT comes back
  // with a leading space and a single trailing ';'.
  if (FSQLSections.Count() > 0) FSQLText = FSQLSections.GetSQLStmtFromSections();
  return FSQLText;
}

void TLumbraSQLStmt::SetSQL(const std::string& Value) {
  FOriginalSQLText = Value;
  // FSQLText must hold the new text before SQLType runs, because SQLType reads it and fills
  // FStmtKeywords. Only a SELECT gets keywords, so other kinds are split into no sections.
  FSQLText = Value;
  SQLType();
  FOriginalSQLSections.Clear();
  FOriginalSQLSections.SplitSQLStmtIntoSections(Value, FStmtKeywords);
  static_cast<platform::StringList&>(FSQLSections) = FOriginalSQLSections;
}

StmtType TLumbraSQLStmt::SQLType() {
  FStmtKeywords.clear();
  const StmtType type = GetStmtType(FSQLText);
  if (type == stSelect) FStmtKeywords.assign(SQLSectionKeywords.begin(), SQLSectionKeywords.end());
  return type;
}

void TLumbraSQLStmt::Prepare() {
  if (!FDatabase) return;
  // Without a database this does nothing. It prepares FSQLText as stored, so edits to the sections
  // reach it only after SQL() has been called.
  FDatabase->GetEngine().PrepareStmt(FStmtHandle.Slot(), FSQLText, kRaise);
}

void TLumbraSQLStmt::UnPrepare() {
  if (!FDatabase || !FStmtHandle) return;
  // The handle is abandoned after release, so a second call returns at the check above.
  FDatabase->GetEngine().UnprepareStmt(FStmtHandle.Slot());
  FStmtHandle.Abandon();
}

void TLumbraSQLStmt::QuoteString(std::string& S) const {
  // An empty name stays empty. Without a database, a double quote is used on both sides.
  if (S.empty()) return;
  if (!FDatabase) {
    S = QuoteSQLName(S, u'"', u'"');
    return;
  }
  const TLumbraDatabaseOptions& o = FDatabase->Options();
  S = QuoteSQLName(S, o.QuoteOpen(), o.QuoteClose());
}

void TLumbraSQLStmt::QuoteNamePart(std::string& S) const {
  if (S.empty()) return;
  if (!FDatabase) {
    S = QuoteSQLNamePart(S, u'"', u'"');
    return;
  }
  const TLumbraDatabaseOptions& o = FDatabase->Options();
  S = QuoteSQLNamePart(S, o.QuoteOpen(), o.QuoteClose());
}

void TLumbraSQLStmt::UnquoteString(std::string& S, bool All) const {
  if (S.empty()) return;
  std::string drop;
  // With All, every ', ", `, [ and ] is dropped. Otherwise only the open and close characters of
  // the database's quote style are dropped, or a double quote when there is no database.
  if (All) {
    drop = "'\"`[]";
  } else {
    char16_t open = u'"', close = u'"';
    if (FDatabase) {
      open = FDatabase->Options().QuoteOpen();
      close = FDatabase->Options().QuoteClose();
    }
    drop = Utf8Char(open) + Utf8Char(close);
  }
  if (drop.empty()) return;
  std::string out;
  out.reserve(S.size());
  // Characters are dropped wherever they stand, not only at the ends: with All, [my]`x` becomes
  // myx.
  for (char c : S)
    if (drop.find(c) == std::string::npos) out += c;
  S = std::move(out);
}

}  // namespace lumbra
