// Conversions between stored texts and numbers, the same everywhere a file or
// a message carries a number.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// Raised when a text is not a number of the asked kind.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A 32-bit integer: optional blanks, optional sign, decimal digits, or hex
// written "$1F" or "0x1F". Anything else, or a value out of range, throws.
int StrToInt(std::string_view text);
// As StrToInt, but `fallback` instead of an exception.
int StrToIntDef(std::string_view text, int fallback);

// A decimal number with the locale's decimal separator and an optional
// exponent, blanks around it allowed. Anything else throws.
double StrToFloat(std::string_view text);

// Flags are stored as integers: any value but 0 is true.
bool StrToBool(std::string_view text);

std::string IntText(long long value);

}  // namespace platform
