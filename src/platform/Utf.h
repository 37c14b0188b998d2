// UTF-8 <-> UTF-16 conversion. The system's 8-bit code page is UTF-8, so this
// is also "conversion through the 8-bit code page". Invalid input (a broken
// UTF-8 sequence, a lone surrogate) becomes U+FFFD; nothing is dropped silently.
#pragma once

#include <string>
#include <string_view>

namespace lumbra::platform {

std::u16string Utf8ToUtf16(std::string_view Text);
std::string Utf16ToUtf8(std::u16string_view Text);

// Appends the UTF-8 form of one code point (U+FFFD for a value that is none).
void AppendUtf8(std::string& Out, char32_t CodePoint);

// Decodes one code point at Text[Pos], advancing Pos by its length; a broken
// sequence yields U+FFFD and advances by one byte.
char32_t DecodeUtf8(std::string_view Text, std::size_t& Pos);

// Whether Text is well-formed UTF-8 (no broken sequence, overlong form or
// encoded surrogate), so that a conversion keeps every character.
bool IsValidUtf8(std::string_view Text);

}  // namespace lumbra::platform
