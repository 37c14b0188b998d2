// tokenizer_fuzz.cpp — libFuzzer target for the SQL tokenizer. Any bytes
// (broken UTF-8, zero bytes, unclosed quotes, deep nesting) must tokenize,
// join back to exactly themselves, and survive every navigation and editing
// operation with the position kept within -1..Count. The same bytes go
// through the lexical reading of a query's shape, which must never fail or
// read outside its text. Run by scripts/fuzz.
#include <cstddef>
#include <cstdint>
#include <string>

#include "LumbraDbo/sql/LumbraSelectShape.h"
#include "LumbraDbo/sqltext/LumbraSQLTokenizer.h"

using namespace lumbra;

namespace {

void Check(bool Ok) {
  if (!Ok) __builtin_trap();
}

void CheckState(const TLumbraSQLTokenizer& Tz) {
  Check(Tz.TokenIndex() >= -1 && Tz.TokenIndex() <= Tz.Count());
  Check(Tz.NestingLevel() >= 0 && Tz.NestingLevel() <= 255);
}

// Scanned tokens are never empty and carry a level the stack can hold.
void CheckScan(const TLumbraSQLTokenizer& Tz, const std::string& Text) {
  Check(Tz.Text() == Text);
  for (int i = 0; i < Tz.Count(); ++i) {
    const TLumbraSQLToken* t = Tz.Tokens().Items(i);
    Check(!t->Text.empty());
    Check(t->NestingLevel >= 0 && t->NestingLevel <= 255);
    Check(t->TokenType < SQLTokenTypeCount);
  }
  Check(Tz.Count() == 0 || Tz.TokenIndex() == 0);
  CheckState(Tz);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  const TLumbraSelectShape shape = AnalyzeSelect(text);
  Check(shape.Kind == qkSelect || (shape.Items.empty() && shape.From.empty()));
  TLumbraSQLTokenizer tz;
  tz.SetText(text);
  CheckScan(tz, text);
  // Again on the same tokenizer: the nesting state carries over.
  tz.SetText(text);
  CheckScan(tz, text);
  if (tz.Count() == 0) return 0;

  // Operations steered by the input's own bytes and token texts.
  auto byte = [&](std::size_t i) { return Size ? Data[i % Size] : std::uint8_t{0}; };
  auto type = [&](std::size_t i) { return static_cast<TLumbraSQLTokenType>(byte(i) % SQLTokenTypeCount); };
  const std::string a = tz.Tokens().Items(byte(0) % tz.Count())->Text;
  const std::string b = tz.Tokens().Items(byte(Size / 2) % tz.Count())->Text;

  int count = tz.Count();
  tz.InsertAfter(a, "<ins>");
  Check(tz.Count() == count + 1);  // a is a token's text, so it is found
  Check(tz.Tokens().Items(tz.TokenIndex() + 1)->Text == "<ins>");
  tz.InsertBefore(b, "");
  Check(tz.Token() != nullptr && tz.Token()->Text.empty());
  CheckState(tz);

  const std::string before = tz.Text();
  (void)tz.GetTextAfter(type(1));
  (void)tz.GetTextBefore(type(2));
  Check(tz.Text() == before);

  tz.Replace(a, b);
  tz.RemoveAfter(b);
  CheckState(tz);
  tz.RemoveBefore(a);
  CheckState(tz);
  count = tz.Count();
  if (tz.Locate(b)) {
    tz.Remove(b);
    Check(tz.Count() == count - 1);
  }
  CheckState(tz);

  for (std::size_t i = 0; i < 8; ++i) {
    switch (byte(i + 3) % 6) {
      case 0:
        tz.Next(type(i));
        break;
      case 1:
        tz.Prior(type(i));
        break;
      case 2:
        tz.Next();
        break;
      case 3:
        tz.Prior();
        break;
      case 4:
        tz.Last();
        break;
      case 5:
        tz.Locate(type(i));
        break;
    }
    CheckState(tz);
    (void)tz.Token();
    (void)tz.GetTextAfter(ttEOF);
    (void)tz.GetTextBefore(ttEOF);
  }

  TLumbraSQLTokenTypes strip;
  for (std::size_t i = 0; i < 4; ++i) strip.Include(type(i + 5));
  tz.RemoveTokenTypes(strip);
  for (int i = 0; i < tz.Count(); ++i) Check(!strip.Contains(tz.Tokens().Items(i)->TokenType));
  CheckState(tz);
  return 0;
}
