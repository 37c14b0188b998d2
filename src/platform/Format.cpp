// Format.cpp — the printf-style formatter of message texts (see Format.h).
#include "platform/Format.h"

#include <cstdio>
#include <vector>

#include "platform/Exceptions.h"

namespace lumbra::platform {

namespace {

// Fills a printf-style template from a typed argument list, one directive at a time. Format copies
// plain characters, and for each % it parses flags, width and precision, takes the next argument
// in order, renders it (through snprintf for numbers) and hands the piece to Pad for the width. A
// malformed directive, a missing argument or one of the wrong kind goes to BadFormat, which throws
// EConvertError quoting the whole format. Arguments left over after the last directive are
// ignored.
[[noreturn]] void BadFormat(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

// A left-justified piece is padded with spaces after it whatever the fill; zero fill goes after a
// leading sign, so "-42" at width 6 becomes "-" + "000" + "42" = "-00042".
std::string Pad(std::string text, int width, bool left, char fill) {
  if (width > 0 && static_cast<int>(text.size()) < width) {
    std::string pad(static_cast<std::size_t>(width) - text.size(), fill);
    if (left) return text + std::string(pad.size(), ' ');
    if (fill == '0' && !text.empty() && (text[0] == '-' || text[0] == '+')) {
      return text[0] + pad + text.substr(1);
    }
    return pad + text;
  }
  return text;
}

}  // namespace

std::string Format(std::string_view Fmt, std::initializer_list<FormatArg> Args) {
  std::string out;
  out.reserve(Fmt.size() + 16);
  const FormatArg* arg = Args.begin();
  const FormatArg* end = Args.end();
  for (std::size_t i = 0; i < Fmt.size(); ++i) {
    char c = Fmt[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // A lone % at the very end of the format is malformed.
    if (++i >= Fmt.size()) BadFormat(Fmt);
    if (Fmt[i] == '%') {
      out.push_back('%');
      continue;
    }
    bool left = false;
    char fill = ' ';
    // Flags may repeat and mix; with both, as in "%-05d", Pad gives left alignment precedence over
    // zero fill.
    while (i < Fmt.size() && (Fmt[i] == '-' || Fmt[i] == '0')) {
      if (Fmt[i] == '-')
        left = true;
      else
        fill = '0';
      ++i;
    }
    int width = 0;
    while (i < Fmt.size() && Fmt[i] >= '0' && Fmt[i] <= '9') width = width * 10 + (Fmt[i++] - '0');
    // -1 means no precision was given; "%.f" gives precision 0.
    int precision = -1;
    if (i < Fmt.size() && Fmt[i] == '.') {
      precision = 0;
      ++i;
      while (i < Fmt.size() && Fmt[i] >= '0' && Fmt[i] <= '9') precision = precision * 10 + (Fmt[i++] - '0');
    }
    // Each directive consumes exactly one argument.
    if (i >= Fmt.size() || arg == end) BadFormat(Fmt);
    char conv = Fmt[i];
    const auto& v = arg->Value();
    ++arg;
    char buf[64];
    std::string piece;
    switch (conv) {
      case 's':
        if (const auto* s = std::get_if<std::string>(&v)) {
          // Precision truncates text: "%.3s" of "abcdef" gives "abc". An integer argument is
          // accepted and printed in decimal.
          piece = precision >= 0 && static_cast<std::size_t>(precision) < s->size() ? s->substr(0, precision) : *s;
        } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
          piece = std::to_string(*n);
        } else {
          BadFormat(Fmt);
        }
        break;
      case 'd':
      case 'u':
      case 'x':
      case 'X': {
        const auto* n = std::get_if<std::int64_t>(&v);
        if (!n) BadFormat(Fmt);
        if (conv == 'd')
          std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(*n));
        else if (conv == 'u')
          std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(*n));
        else
          std::snprintf(buf, sizeof buf, conv == 'x' ? "%llx" : "%llX", static_cast<unsigned long long>(*n));
        // %u, %x and %X read the 64-bit value as unsigned, so -1 prints as ffffffffffffffff under
        // %x.
        piece = buf;
        // Precision on an integer is a minimum digit count through zero padding: "%.4d" of 7 gives
        // "0007".
        if (precision > 0 && static_cast<int>(piece.size()) < precision) piece = Pad(piece, precision, false, '0');
        break;
      }
      case 'f':
      case 'g':
      case 'e': {
        double d;
        if (const auto* f = std::get_if<double>(&v))
          d = *f;
        else if (const auto* n = std::get_if<std::int64_t>(&v))
          d = static_cast<double>(*n);
        else
          BadFormat(Fmt);
        // Builds "%.*f", "%.*g" or "%.*e"; without a precision %g uses 15 digits and %f or %e use
        // 2, so %f of 3.14159 gives "3.14".
        char spec[8] = {'%', '.', '*', conv, 0};
        std::snprintf(buf, sizeof buf, spec, precision < 0 ? (conv == 'g' ? 15 : 2) : precision, d);
        piece = buf;
        break;
      }
      default:
        BadFormat(Fmt);
    }
    // Text is always padded with spaces, even under the 0 flag.
    out += Pad(std::move(piece), width, left, conv == 's' ? ' ' : fill);
  }
  return out;
}

}  // namespace lumbra::platform
