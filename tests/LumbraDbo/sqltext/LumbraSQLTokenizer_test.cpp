// Tests of the SQL tokenizer: the token tables (every case also checks that
// joining the tokens gives the text back), the nesting stack, navigation and
// the editing operations with the positions they leave.
#include "LumbraDbo/sqltext/LumbraSQLTokenizer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

using namespace lumbra;

namespace {

// A (type, text) pair with a defaulted ==, so a whole token list can be compared in one EXPECT_EQ,
// and a wrong type fails as surely as wrong text.
struct Tok {
  TLumbraSQLTokenType type;
  std::string text;
  bool operator==(const Tok&) const = default;
};

// Lets gtest print a mismatching token as its type name and its quoted text rather than as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << SQLTokenTypeName(t.type) << " '" << t.text << "'";
}

// Reads the list directly through Tokens().Items(i) for i from 0 to Count()-1, so the tokenizer's
// current position is left untouched.
std::vector<Tok> TokensOf(const TLumbraSQLTokenizer& tz) {
  std::vector<Tok> out;
  for (int i = 0; i < tz.Count(); ++i) out.push_back({tz.Tokens().Items(i)->TokenType, tz.Tokens().Items(i)->Text});
  return out;
}

// Tokenizes Text on a fresh tokenizer and checks the round trip.
std::vector<Tok> Scan(const std::string& Text) {
  // A fresh tokenizer for each text matters: the nesting stack survives SetText, so a quote left
  // open by an earlier text would change how this one scans.
  TLumbraSQLTokenizer tz;
  tz.SetText(Text);
  // Text() joins the token texts, so this catches any character dropped, doubled or split wrongly,
  // including zero bytes and invalid UTF-8.
  EXPECT_EQ(tz.Text(), Text) << "the tokens do not join back";
  return TokensOf(tz);
}

// Each space is its own whitespace token: "ORDER  BY" yields two of these in a row.
const Tok WS{ttWhitespace, " "};

}  // namespace

TEST(LumbraSQLTokenizer, TokenTables) {
  // Each case gives the exact token sequence. Notable rules: "!=" is not an operator, ORDER BY and
  // GROUP BY are keywords only with one space between, and a quote's contents stay one identifier,
  // spaces included, unless they start with a keyword or logical word.
  struct Case {
    const char* text;
    std::vector<Tok> tokens;
  } cases[] = {
      // operators
      {"a<>b", {{ttIdentifier, "a"}, {ttNotEqual, "<>"}, {ttIdentifier, "b"}}},
      {"a<=b", {{ttIdentifier, "a"}, {ttLesserOrEqual, "<="}, {ttIdentifier, "b"}}},
      {"a>=b", {{ttIdentifier, "a"}, {ttGreaterOrEqual, ">="}, {ttIdentifier, "b"}}},
      {"a<b", {{ttIdentifier, "a"}, {ttLesser, "<"}, {ttIdentifier, "b"}}},
      {"a=b", {{ttIdentifier, "a"}, {ttEqual, "="}, {ttIdentifier, "b"}}},
      {"a< >b", {{ttIdentifier, "a"}, {ttLesser, "<"}, WS, {ttGreater, ">"}, {ttIdentifier, "b"}}},
      {"a!=b", {{ttIdentifier, "a"}, {ttUnknown, "!"}, {ttEqual, "="}, {ttIdentifier, "b"}}},
      {"%*+,-/:;|{}",
       {{ttPercent, "%"},
        {ttStar, "*"},
        {ttPlus, "+"},
        {ttComma, ","},
        {ttMinus, "-"},
        {ttSlash, "/"},
        {ttColon, ":"},
        {ttSemiColon, ";"},
        {ttSeparator, "|"},
        {ttBraceOpen, "{"},
        {ttBraceClose, "}"}}},
      // no comments
      {"--x", {{ttMinus, "-"}, {ttMinus, "-"}, {ttIdentifier, "x"}}},
      {"/*", {{ttSlash, "/"}, {ttStar, "*"}}},
      // keywords: only the section keywords, as written, as one token
      {"SELECT * FROM t WHERE a = 1 ORDER BY a",
       {{ttKeyword, "SELECT"},
        WS,
        {ttStar, "*"},
        WS,
        {ttKeyword, "FROM"},
        WS,
        {ttIdentifier, "t"},
        WS,
        {ttKeyword, "WHERE"},
        WS,
        {ttIdentifier, "a"},
        WS,
        {ttEqual, "="},
        WS,
        {ttNumber, "1"},
        WS,
        {ttKeyword, "ORDER BY"},
        WS,
        {ttIdentifier, "a"}}},
      {"Order By x", {{ttKeyword, "Order By"}, WS, {ttIdentifier, "x"}}},
      {"ORDER  BY", {{ttIdentifier, "ORDER"}, WS, WS, {ttIdentifier, "BY"}}},
      {"group by having limit", {{ttKeyword, "group by"}, WS, {ttKeyword, "having"}, WS, {ttKeyword, "limit"}}},
      {"DISTINCT", {{ttIdentifier, "DISTINCT"}}},
      // a keyword is a whole word
      {"SELECTED", {{ttIdentifier, "SELECTED"}}},
      {"FromDate,Limits", {{ttIdentifier, "FromDate"}, {ttComma, ","}, {ttIdentifier, "Limits"}}},
      {"SELECT*FROM[t]",
       {{ttKeyword, "SELECT"},
        {ttStar, "*"},
        {ttKeyword, "FROM"},
        {ttSquareOpen, "["},
        {ttIdentifier, "t"},
        {ttSquareClose, "]"}}},
      {"'Select me'", {{ttSingleQuote, "'"}, {ttKeyword, "Select"}, WS, {ttIdentifier, "me"}, {ttSingleQuote, "'"}}},
      // logical words and NULL
      {"a AND b or NULL",
       {{ttIdentifier, "a"}, WS, {ttAnd, "AND"}, WS, {ttIdentifier, "b"}, WS, {ttOr, "or"}, WS, {ttNull, "NULL"}}},
      {"NOT NULL notnull", {{ttIdentifier, "NOT"}, WS, {ttNull, "NULL"}, WS, {ttNotNull, "notnull"}}},
      {"'and'", {{ttSingleQuote, "'"}, {ttAnd, "and"}, {ttSingleQuote, "'"}}},
      // quoted contents
      {"x = 'abc def'",
       {{ttIdentifier, "x"},
        WS,
        {ttEqual, "="},
        WS,
        {ttSingleQuote, "'"},
        {ttIdentifier, "abc def"},
        {ttSingleQuote, "'"}}},
      {"[My Field]", {{ttSquareOpen, "["}, {ttIdentifier, "My Field"}, {ttSquareClose, "]"}}},
      {"\"My Field\"", {{ttDoubleQuote, "\""}, {ttIdentifier, "My Field"}, {ttDoubleQuote, "\""}}},
      {"`a (b)`", {{ttGraveQuote, "`"}, {ttIdentifier, "a (b)"}, {ttGraveQuote, "`"}}},
      {"'it''s'",
       {{ttSingleQuote, "'"},
        {ttIdentifier, "it"},
        {ttSingleQuote, "'"},
        {ttSingleQuote, "'"},
        {ttIdentifier, "s"},
        {ttSingleQuote, "'"}}},
      {"'a'b c", {{ttSingleQuote, "'"}, {ttIdentifier, "a"}, {ttSingleQuote, "'"}, {ttIdentifier, "b c"}}},
      {"'unterminated", {{ttSingleQuote, "'"}, {ttIdentifier, "unterminated"}}},
      // numbers, dates and times
      {"#2010-01-31#", {{ttHash, "#"}, {ttDateTime, "2010-01-31"}, {ttHash, "#"}}},
      {"'2010-01-31 12:30:00'", {{ttSingleQuote, "'"}, {ttDateTime, "2010-01-31 12:30:00"}, {ttSingleQuote, "'"}}},
      {"`12`", {{ttGraveQuote, "`"}, {ttNumber, "12"}, {ttGraveQuote, "`"}}},
      {".5", {{ttPoint, "."}, {ttNumber, "5"}}},
      {"1e5", {{ttNumber, "1"}, {ttIdentifier, "e5"}}},
      {"3.14 1.2.3", {{ttNumber, "3.14"}, WS, {ttNumber, "1.2.3"}}},
      {"main.t1 t.Name", {{ttIdentifier, "main.t1"}, WS, {ttIdentifier, "t.Name"}}},
      // line breaks and control characters
      {"a\r\nb", {{ttIdentifier, "a"}, {ttUnknown, "\r"}, {ttUnknown, "\n"}, {ttIdentifier, "b"}}},
      {"\t\x01", {{ttWhitespace, "\t"}, {ttWhitespace, "\x01"}}},
      // characters without an identifier meaning are tokens of their own
      {"$x@?", {{ttUnknown, "$"}, {ttIdentifier, "x"}, {ttUnknown, "@"}, {ttUnknown, "?"}}},
      {"caf\xC3\xA9 na\xC3\xAFve",
       {{ttIdentifier, "café"}, WS, {ttIdentifier, "na"}, {ttUnknown, "ï"}, {ttIdentifier, "ve"}}},
      {"\xE6\x97\xA5\xF0\x9F\x98\x80", {{ttUnknown, "日"}, {ttUnknown, "😀"}}},
      {"\xFF\xC3(", {{ttUnknown, "\xFF"}, {ttUnknown, "\xC3"}, {ttRoundOpen, "("}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Scan(c.text), c.tokens);
  }

  // A zero character inside the text is a character like any other.
  const std::string withZero("a\0b", 3);
  // The explicit length 3 keeps the '\0' in the string; without it the text would stop at "a".
  EXPECT_EQ(Scan(withZero),
            (std::vector<Tok>{{ttIdentifier, "a"}, {ttUnknown, std::string(1, '\0')}, {ttIdentifier, "b"}}));
}

TEST(LumbraSQLTokenizer, NestingStack) {
  TLumbraSQLTokenizer tz;
  // Each '(' pushes and ')' never pops, so the three tokens get levels 1, 2, 2 and the final level
  // is 2.
  tz.SetText("(()");
  EXPECT_EQ(tz.NestingLevel(), 2);  // closing brackets never pop
  std::vector<int> levels;
  for (int i = 0; i < tz.Count(); ++i) levels.push_back(tz.Tokens().Items(i)->NestingLevel);
  EXPECT_EQ(levels, (std::vector<int>{1, 2, 2}));

  tz.SetText("'x'");
  // The same tokenizer is reused, so the level of 2 left by "(()" is still there: SetText does not
  // reset the stack.
  EXPECT_EQ(tz.NestingLevel(), 2);  // a closed quote leaves the level where it was

  // An unclosed quote stays on the stack: digits of the next text are a date.
  TLumbraSQLTokenizer carry;
  carry.SetText("'x");
  // "'x" leaves its quote open, so "12 ab" is scanned as if inside it, and the leading digits with
  // the trailing space form one date/time token.
  carry.SetText("12 ab");
  EXPECT_EQ(carry.Token()->TokenType, ttDateTime);
  EXPECT_EQ(carry.Token()->Text, "12 ");

  // Thousands of brackets: the level stops at 255 and the text still joins back.
  const std::string deep = std::string(3000, '(') + "'x'" + std::string(3000, ')');
  TLumbraSQLTokenizer deepTz;
  deepTz.SetText(deep);
  EXPECT_EQ(deepTz.Text(), deep);
  // 3000 brackets would push 3000 levels, but the level is capped at 255.
  EXPECT_EQ(deepTz.NestingLevel(), 255);
  // Index 254 is the 255th '(', the first token to reach the cap.
  EXPECT_EQ(deepTz.Tokens().Items(254)->NestingLevel, 255);
  // Indices 0 to 2999 are brackets, 3000 is the opening quote and 3001 is x; its level stays 255
  // because the full stack pushes nothing for the quote.
  EXPECT_EQ(deepTz.Tokens().Items(3001)->NestingLevel, 255);  // the full stack takes no quote
}

TEST(LumbraSQLTokenizer, TokenTypeNames) {
  const char* names[] = {"ttKeyword",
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
                         "ttUnknown"};
  // Ties the name list to SQLTokenTypeCount at compile time, so adding an enumerator without a
  // name here fails to build.
  static_assert(std::size(names) == SQLTokenTypeCount);
  TLumbraSQLToken token;
  EXPECT_EQ(token.TokenTypeAsText(), "ttUnknown");  // a new token
  // Casting each index assumes the enumerators run from 0 without gaps, in the order of the names
  // list.
  for (int i = 0; i < SQLTokenTypeCount; ++i) {
    token.TokenType = static_cast<TLumbraSQLTokenType>(i);
    EXPECT_EQ(token.TokenTypeAsText(), names[i]) << i;
  }
}

TEST(LumbraSQLTokenizer, EmptyTextAndNavigation) {
  TLumbraSQLTokenizer tz;
  // A new tokenizer stands before any token, at -1, and already reports Eof with a null token.
  EXPECT_EQ(tz.TokenIndex(), -1);
  EXPECT_TRUE(tz.Eof());
  EXPECT_EQ(tz.Token(), nullptr);

  tz.SetText("SELECT a FROM t");
  // A non-empty SetText moves the position to the first token.
  EXPECT_EQ(tz.TokenIndex(), 0);
  // Next(type) starts from the token after the current one, so SELECT at 0 is skipped and FROM is
  // found.
  EXPECT_TRUE(tz.Next(ttKeyword));
  EXPECT_EQ(tz.Token()->Text, "FROM");
  // A failed Next(type) leaves the position at Count, the EOF slot, not where the search started.
  EXPECT_FALSE(tz.Next(ttKeyword));  // none further: ends at EOF
  EXPECT_EQ(tz.TokenIndex(), tz.Count());
  EXPECT_TRUE(tz.Eof());
  EXPECT_EQ(tz.Token(), nullptr);
  EXPECT_FALSE(tz.Next());
  // Prior from the EOF slot lands on the last real token.
  EXPECT_TRUE(tz.Prior());
  EXPECT_EQ(tz.Token()->Text, "t");
  EXPECT_TRUE(tz.Prior(ttKeyword));
  EXPECT_EQ(tz.Token()->Text, "FROM");
  EXPECT_TRUE(tz.Prior(ttKeyword));
  EXPECT_EQ(tz.TokenIndex(), 0);
  EXPECT_FALSE(tz.Prior(ttKeyword));  // the starting token is not examined
  EXPECT_EQ(tz.TokenIndex(), 0);
  EXPECT_FALSE(tz.Prior());
  EXPECT_TRUE(tz.Last());
  EXPECT_EQ(tz.Token()->Text, "t");
  // Next reports a move, not a token: stepping from the last token onto EOF returns true.
  EXPECT_TRUE(tz.Next());  // onto EOF
  EXPECT_TRUE(tz.Eof());

  TLumbraSQLTokenizer noKeyword;
  noKeyword.SetText("a b FROM");
  noKeyword.Last();
  // Tokens are a, space, b, space, FROM, so Last is 4. Prior(ttKeyword) checks 3 down to 0, finds
  // nothing and stops at 0, unlike a failed Next, which stops at Count.
  EXPECT_FALSE(noKeyword.Prior(ttKeyword));  // none before: ends at 0
  EXPECT_EQ(noKeyword.TokenIndex(), 0);

  // An empty text gives no tokens and keeps the position.
  tz.First();
  tz.Next();
  tz.Next();
  // An empty SetText clears the tokens but keeps the old position of 2, whereas a non-empty text
  // would reset it to 0.
  tz.SetText("");
  EXPECT_EQ(tz.Count(), 0);
  EXPECT_TRUE(tz.Eof());
  EXPECT_EQ(tz.Token(), nullptr);
  EXPECT_EQ(tz.Text(), "");
  EXPECT_EQ(tz.TokenIndex(), 2);
  EXPECT_FALSE(tz.Prior(ttKeyword));  // nothing to examine past the end
  EXPECT_EQ(tz.GetTextBefore(ttEOF), "");
  // First on an empty list returns false and moves the position back to -1.
  EXPECT_FALSE(tz.First());
  EXPECT_EQ(tz.TokenIndex(), -1);
  EXPECT_FALSE(tz.Last());
}

TEST(LumbraSQLTokenizer, LocateIgnoresLetterCase) {
  TLumbraSQLTokenizer tz;
  tz.SetText("select distinct [Émile], x FROM t");
  // Tokens: select 0, space 1, distinct 2, space 3, [ 4, Émile 5, ] 6, comma 7. DISTINCT is not a
  // section keyword, so it is an identifier matched by text.
  EXPECT_TRUE(tz.Locate("DISTINCT"));
  EXPECT_EQ(tz.TokenIndex(), 2);
  // The comparison ignores case beyond ASCII too: é matches É.
  EXPECT_TRUE(tz.Locate("émile"));
  EXPECT_EQ(tz.Token()->Text, "Émile");
  EXPECT_TRUE(tz.Locate(ttComma));
  EXPECT_EQ(tz.TokenIndex(), 7);
  EXPECT_FALSE(tz.Locate("missing"));
  EXPECT_FALSE(tz.Locate(ttHash));
  // A failed Locate, by text or by type, leaves the position where it was.
  EXPECT_EQ(tz.TokenIndex(), 7);  // unchanged
}

TEST(LumbraSQLTokenizer, SectionsAndRowIdInsertion) {
  TLumbraSQLTokenizer tz;
  tz.SetText("SELECT DISTINCT a, b FROM t WHERE x = 1");
  std::vector<std::string> sections;
  do {
    // GetTextAfter(ttKeyword) joins the tokens after the current one up to, but not including, the
    // next keyword, giving each section's body.
    sections.push_back(tz.Token()->Text + "|" + tz.GetTextAfter(ttKeyword));
  } while (tz.Next(ttKeyword));
  EXPECT_EQ(sections, (std::vector<std::string>{"SELECT| DISTINCT a, b ", "FROM| t ", "WHERE| x = 1"}));

  tz.SetText("SELECT DISTINCT a, b");
  ASSERT_TRUE(tz.Locate("DISTINCT"));
  // The inserted text becomes one ttUnknown token at level 0 after DISTINCT. It is not scanned, so
  // the comma inside it is not a ttComma.
  tz.InsertAfter("DISTINCT", " t._Rowid_,");
  EXPECT_EQ(tz.TokenIndex(), 2);  // stays on the located token
  EXPECT_EQ(tz.Text(), "SELECT DISTINCT t._Rowid_, a, b");
  EXPECT_TRUE(tz.Next());
  EXPECT_EQ(tz.Token()->TokenType, ttUnknown);  // inserted text is one unscanned token
  EXPECT_EQ(tz.Token()->NestingLevel, 0);

  tz.First();
  EXPECT_EQ(tz.GetTextAfter(ttEOF), " DISTINCT t._Rowid_, a, b");
  tz.Last();
  // From b, the text back to the nearest comma, with the comma itself excluded, is the single
  // space.
  EXPECT_EQ(tz.GetTextBefore(ttComma), " ");
  // DISTINCT is an identifier and the inserted comma sits inside an unknown token, so the backward
  // search runs on to SELECT.
  EXPECT_EQ(tz.GetTextBefore(ttKeyword), " DISTINCT t._Rowid_, a, ");
  EXPECT_EQ(tz.GetTextBefore(ttEOF), "SELECT DISTINCT t._Rowid_, a, ");
  // The GetText calls only read the tokens; the position stays on the last token.
  EXPECT_EQ(tz.TokenIndex(), tz.Count() - 1);
}

TEST(LumbraSQLTokenizer, EditsAndThePositionsTheyLeave) {
  TLumbraSQLTokenizer tz;

  tz.SetText("CREATE TABLE Old (a)");
  // Replace finds the token by case-insensitive text ("old" finds "Old") and swaps only its text.
  tz.Replace("old", "\"New\"");
  tz.Replace("CREATE", "CREATE TEMPORARY");
  tz.Replace("nothing", "x");
  EXPECT_EQ(tz.Text(), "CREATE TEMPORARY TABLE \"New\" (a)");
  // The token is not rescanned: text that now starts with a quote mark still has the identifier
  // type.
  EXPECT_EQ(tz.Token()->TokenType, ttIdentifier);  // the type is unchanged

  tz.SetText("a b c");
  tz.InsertBefore("b", "X");
  // Tokens were a 0, space 1, b 2. X goes in at 2 and pushes b to 3, while the position stays at
  // 2.
  EXPECT_EQ(tz.TokenIndex(), 2);
  EXPECT_EQ(tz.Token()->Text, "X");  // the same number now names the new token
  EXPECT_EQ(tz.Text(), "a Xb c");

  tz.SetText("a b c");
  tz.Remove("a");  // the first token: the position goes to -1
  // Removing the token at position 0 moves the position to -1, so the next Next lands on what is
  // now token 0.
  EXPECT_EQ(tz.TokenIndex(), -1);
  EXPECT_TRUE(tz.Next());
  EXPECT_EQ(tz.Token()->Text, " ");
  EXPECT_EQ(tz.Text(), " b c");

  tz.SetText("a b c");
  tz.RemoveAfter("b");
  // The space after b is deleted and the position stays on b at 2.
  EXPECT_EQ(tz.TokenIndex(), 2);
  EXPECT_EQ(tz.Text(), "a bc");
  tz.RemoveAfter("c");  // nothing follows
  EXPECT_EQ(tz.Text(), "a bc");

  tz.SetText("a b c");
  tz.RemoveBefore("b");
  // The space at 1 is deleted, b shifts from 2 to 1, and the position follows b.
  EXPECT_EQ(tz.TokenIndex(), 1);
  EXPECT_EQ(tz.Token()->Text, "b");
  EXPECT_EQ(tz.Text(), "ab c");
  tz.RemoveBefore("a");  // nothing precedes
  EXPECT_EQ(tz.Text(), "ab c");
  EXPECT_EQ(tz.TokenIndex(), 0);

  tz.SetText("a b");
  // Edits naming a token that is absent change neither the text nor the position.
  tz.Remove("zzz");
  tz.InsertAfter("zzz", "q");
  EXPECT_EQ(tz.Text(), "a b");
}

TEST(LumbraSQLTokenizer, RemoveTokenTypesStripsQuoting) {
  const TLumbraSQLTokenTypes quoting = {ttSingleQuote, ttDoubleQuote, ttGraveQuote,
                                        ttHash,        ttSquareOpen,  ttSquareClose};
  struct Case {
    const char* text;
    const char* stripped;
  } cases[] = {
      {"[My Field]", "My Field"},     {"\"My Field\"", "My Field"}, {"'abc'", "abc"},
      {"#2010-01-31#", "2010-01-31"}, {"[a], `b`", "a, b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TLumbraSQLTokenizer tz;
    tz.SetText(c.text);
    tz.Last();
    // Every token of the listed types is deleted wherever it stands. With tokens left, the call
    // returns true and the position moves to 0.
    EXPECT_TRUE(tz.RemoveTokenTypes(quoting));
    EXPECT_EQ(tz.Text(), c.stripped);
    EXPECT_EQ(tz.TokenIndex(), 0);
  }

  TLumbraSQLTokenizer tz;
  tz.SetText("'' ");
  // Adding ttWhitespace to the set removes every token here. The call then returns false and the
  // position becomes -1.
  EXPECT_FALSE(tz.RemoveTokenTypes(quoting + TLumbraSQLTokenTypes{ttWhitespace}));
  EXPECT_EQ(tz.Count(), 0);
  EXPECT_EQ(tz.TokenIndex(), -1);
}
