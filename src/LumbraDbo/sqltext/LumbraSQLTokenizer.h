// LumbraSQLTokenizer.h — cuts SQL text into a flat list of typed tokens, lets
// callers walk, search and edit that list, and joins it back. Not a parser: it
// never rejects input, and joining an unedited list gives back exactly the
// text it was given. Owns its tokens; single-threaded. Used by the statement
// model, the schema collections, the dataset, the filters and the sort.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "LumbraUtils.h"
#include "platform/Set.h"

namespace lumbra {

// Token types. Types 2-5, 21 (ttComment) and 40 (ttEOF) are never produced by
// the scanner; callers pass ttEOF as a type that stops nothing.
enum TLumbraSQLTokenType : std::uint8_t {
  ttKeyword,
  ttIdentifier,
  ttDatabaseIdentifier,
  ttTableIdentifier,
  ttFieldIdentifier,
  ttFunctionIdentifier,
  ttStar,
  ttNumber,
  ttDateTime,
  ttSingleQuote,
  ttDoubleQuote,
  ttGraveQuote,
  ttHash,
  ttPercent,
  ttBraceOpen,
  ttBraceClose,
  ttSquareOpen,
  ttSquareClose,
  ttRoundOpen,
  ttRoundClose,
  ttWhitespace,
  ttComment,
  ttComma,
  ttColon,
  ttSemiColon,
  ttEqual,
  ttNotEqual,
  ttGreater,
  ttGreaterOrEqual,
  ttLesser,
  ttLesserOrEqual,
  ttNull,
  ttNotNull,
  ttPlus,
  ttMinus,
  ttAnd,
  ttOr,
  ttPoint,
  ttSlash,
  ttSeparator,
  ttEOF,
  ttUnknown,
};
inline constexpr int SQLTokenTypeCount = 42;
static_assert(ttUnknown == SQLTokenTypeCount - 1, "TLumbraSQLTokenType ordinals are fixed");

using TLumbraSQLTokenTypes = platform::Set<TLumbraSQLTokenType>;

// Options of Tokenize. Neither changes the token list (callers pass {}).
enum TLumbraSQLTokenizerOption : std::uint8_t { toClean, toUpperCase };
using TLumbraSQLTokenizerOptions = platform::Set<TLumbraSQLTokenizerOption>;

// One token: its text exactly as it stands in the source (or as an edit gave
// it), its type, and the tokenizer's nesting level right after it was scanned
// (0 for tokens inserted by an edit).
class TLumbraSQLToken {
 public:
  TLumbraSQLToken() = default;
  TLumbraSQLToken(std::string AText, TLumbraSQLTokenType AType, std::int32_t ANestingLevel)
      : Text(std::move(AText)), TokenType(AType), NestingLevel(ANestingLevel) {}

  std::string Text;
  TLumbraSQLTokenType TokenType = ttUnknown;
  std::int32_t NestingLevel = 0;

  // The type's name as declared, e.g. "ttKeyword".
  std::string TokenTypeAsText() const;
};

// The name of a token type ("ttPercent"); empty for a value out of range.
std::string_view SQLTokenTypeName(TLumbraSQLTokenType TokenType);

// Owning list of tokens: clearing or destroying it destroys every token.
class TLumbraSQLTokens : public TLumbraObjectListOf<TLumbraSQLToken> {};

class TLumbraSQLTokenizer {
 public:
  TLumbraSQLTokenizer() = default;  // no tokens, position -1, empty nesting stack
  TLumbraSQLTokenizer(const TLumbraSQLTokenizer&) = delete;
  TLumbraSQLTokenizer& operator=(const TLumbraSQLTokenizer&) = delete;

  // Read: the texts of all tokens joined (so it reflects edits).
  std::string Text() const;
  // Stores Value and tokenizes it.
  void SetText(std::string Value);
  // Destroys all tokens; an empty text stops there (the position keeps its
  // value); otherwise scans the whole text and moves to the first token.
  // The nesting stack carries over from one text to the next.
  void Tokenize(TLumbraSQLTokenizerOptions Options);

  int Count() const { return FTokens.Count(); }
  // The token at the current position, or null.
  TLumbraSQLToken* Token() const;
  int TokenIndex() const { return FCurrentTokenIndex; }
  // True without tokens or at the position Count. (EOF is a C library macro.)
  bool Eof() const { return FTokens.Count() == 0 || FCurrentTokenIndex == FTokens.Count(); }
  const TLumbraSQLTokens& Tokens() const { return FTokens; }
  // The nesting level after the last scanned character (0: empty stack).
  int NestingLevel() const { return FNestingLevel; }

  // Navigation. Each returns whether a token (or EOF, for Next) was reached;
  // the typed forms do not examine the token at the starting position.
  bool First();
  bool Last();
  bool Next();
  bool Next(TLumbraSQLTokenType TokenType);  // false at EOF
  bool Prior();
  bool Prior(TLumbraSQLTokenType TokenType);  // false at position 0
  // From the first token: the first whose text equals TokenText without regard
  // to letter case (locale-aware) / the first of TokenType. Moves there on
  // success; the position is unchanged otherwise.
  bool Locate(std::string_view TokenText);
  bool Locate(TLumbraSQLTokenType TokenType);

  // Edits, by the first token whose text is TokenText (nothing happens when
  // there is none). An inserted text becomes one ttUnknown token, unscanned.
  void InsertAfter(std::string_view TokenText, std::string InsertedStmt);   // position stays on it
  void InsertBefore(std::string_view TokenText, std::string InsertedStmt);  // position: the new token
  void Remove(std::string_view TokenText);                                  // position: one back
  void RemoveAfter(std::string_view TokenText);                             // position stays
  void RemoveBefore(std::string_view TokenText);                // position: one back, still the located token
  void Replace(std::string_view OldText, std::string NewText);  // text only; type unchanged

  // The tokens after the current one up to (not including) the next token of
  // TokenType; with ttEOF, all of them. The position is unchanged.
  std::string GetTextAfter(TLumbraSQLTokenType TokenType) const;
  // The tokens before the current one back to (not including) the nearest
  // earlier token of TokenType, in text order. The position is unchanged.
  std::string GetTextBefore(TLumbraSQLTokenType TokenType) const;
  // Destroys every token of the given types, then First.
  bool RemoveTokenTypes(TLumbraSQLTokenTypes Types);

 private:
  std::size_t ScanToken(std::string_view Text, std::size_t Pos, TLumbraSQLTokenType& TokenType);
  std::size_t ScanWord(std::string_view Text, std::size_t Pos, TLumbraSQLTokenType& TokenType) const;
  void Push(char C);
  void Toggle(char C);
  std::string JoinTexts(int From, int To) const;

  std::string FText;            // the text last assigned
  int FCurrentTokenIndex = -1;  // -1..Count; Count is EOF
  // The nesting stack: entry 0 never holds a character; at most 255 entries
  // are open, and a push onto a full stack leaves the level where it is.
  std::array<char, 256> FNestingCharStack{};
  int FNestingLevel = 0;     // index of the top entry; 0 = empty
  TLumbraSQLTokens FTokens;  // owned
};

}  // namespace lumbra
