#include "platform/convert.h"

#include <locale.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/datetime.h"
#include "platform/strings.h"

namespace platform {
namespace {

[[noreturn]] void Fail(const char* kind, std::string_view text) {
  throw ConvertError("'" + std::string(text) + "' is not a valid " + kind);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int StrToInt(std::string_view text) {
  std::string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) Fail("integer", text);
  long long value = 0;
  for (char c : s) {
    int digit = base == 16 ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) Fail("integer", text);
    value = value * base + digit;
    if (value > 0x100000000LL) Fail("integer", text);
  }
  if (negative) value = -value;
  // Hex texts may spell the full 32-bit pattern ($FFFFFFFF is -1).
  if (base == 16 && value > INT_MAX && value <= 0xFFFFFFFFLL) value -= 0x100000000LL;
  if (value < INT_MIN || value > INT_MAX) Fail("integer", text);
  return static_cast<int>(value);
}

int StrToIntDef(std::string_view text, int fallback) {
  try {
    return StrToInt(text);
  } catch (const ConvertError&) {
    return fallback;
  }
}

double StrToFloat(std::string_view text) {
  std::string_view s = Trim(text);
  const char separator = DecimalSeparator();
  std::string c_text;
  c_text.reserve(s.size());
  bool digits = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digits = true;
      c_text += c;
    } else if (c == separator) {
      c_text += '.';
    } else if (c == '+' || c == '-' || c == 'e' || c == 'E') {
      c_text += c;
    } else {
      Fail("floating point value", text);
    }
  }
  if (!digits) Fail("floating point value", text);
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  char* end = nullptr;
  errno = 0;
  double value = strtod_l(c_text.c_str(), &end, c_locale);
  if (end != c_text.c_str() + c_text.size() || errno == ERANGE) Fail("floating point value", text);
  return value;
}

// Only integer text is accepted: "-1" is true, while a word such as "true" throws.
bool StrToBool(std::string_view text) { return StrToInt(text) != 0; }

std::string IntText(long long value) { return std::to_string(value); }

}  // namespace platform
