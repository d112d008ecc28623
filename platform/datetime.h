// Date-time values and their texts.
//
// A date-time is a double counting days since 1899-12-30 in local time; the
// fraction is the time of day. Date and time texts and the decimal separator
// follow the locale the environment names (LC_TIME, LC_NUMERIC), read once by
// InitTextLocale() into a locale object that only this module uses, so no
// library's number parsing is affected.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// Reads LC_TIME and LC_NUMERIC from the environment. Call once at start;
// until then (and in tests that do not call it) the "C" locale is used.
void InitTextLocale();
// Sets the text locale by name ("C.UTF-8", "de_DE.UTF-8"); false if unknown.
bool SetTextLocale(const char* name);

double EncodeDate(int year, int month, int day);
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                      int millisecond = 0);
// Broken-down local time of a date-time, rounded to the millisecond.
struct DateTimeParts {
  int year, month, day, hour, minute, second, millisecond;
};
DateTimeParts DecodeDateTime(double value);

// The current local time as a date-time.
double DateTimeFromUnix(std::time_t seconds, long microseconds);
// The seconds since 1970 (UTC) of a local date-time, to the second.
std::int64_t UnixFromDateTime(double value);

// ISO 8601 text of a local date-time with the offset from UTC the local
// time zone had then, to the second: "2026-12-16T06:00:02+01:00"; "" for 0.
std::string IsoDateTimeText(double value);

// Short date text (strftime %x) and long time text (%X) of the locale.
std::string DateText(double value);
std::string TimeText(double value);

// A number in general format with up to 15 significant digits and the
// locale's decimal separator, the way date-times are stored in files.
std::string FloatText(double value);

// The locale's decimal separator.
char DecimalSeparator();

}  // namespace platform
