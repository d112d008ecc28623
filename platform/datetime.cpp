#include "platform/datetime.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdio>

namespace platform {
namespace {

locale_t text_locale = nullptr;

locale_t TextLocale() {
  if (!text_locale) text_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return text_locale;
}

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long DaysFromCivil(long y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last in
  // the counting year.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first: year -1 gives era -1 and
  // yoe 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of a year that starts in March: 29 February gives (153 * 11 + 2) / 5 + 28 = 365.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// 1899-12-30 counted from 1970-01-01.
constexpr long kEpochOffset = -25569;

std::tm ToTm(double value) {
  DateTimeParts p = DecodeDateTime(value);
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  tm.tm_wday = static_cast<int>(((DaysFromCivil(p.year, p.month, p.day) % 7) + 11) % 7);
  tm.tm_yday =
      static_cast<int>(DaysFromCivil(p.year, p.month, p.day) - DaysFromCivil(p.year, 1, 1));
  tm.tm_isdst = -1;
  return tm;
}

std::string Format(const char* format, double value) {
  std::tm tm = ToTm(value);
  char buffer[128];
  size_t n = strftime_l(buffer, sizeof buffer, format, &tm, TextLocale());
  return std::string(buffer, n);
}

}  // namespace

void InitTextLocale() {
  locale_t loc = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "", nullptr);
  if (!loc) return;  // unknown locale in the environment: keep "C"
  // The old object is freed only once the new one exists, so a failed call leaves the former
  // locale in use.
  if (text_locale) freelocale(text_locale);
  text_locale = loc;
}

bool SetTextLocale(const char* name) {
  locale_t loc = newlocale(LC_ALL_MASK, name, nullptr);
  if (!loc) return false;
  if (text_locale) freelocale(text_locale);
  text_locale = loc;
  return true;
}

double EncodeDate(int year, int month, int day) {
  // Subtracting the negative offset adds 25569, the value of 1970-01-01.
  return static_cast<double>(DaysFromCivil(year, month, day) - kEpochOffset);
}

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                      int millisecond) {
  double ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
  return EncodeDate(year, month, day) + ms / 86400000.0;
}

DateTimeParts DecodeDateTime(double value) {
  // Whole milliseconds since the epoch day, so 0.9999999 rounds up to the
  // next day instead of showing 23:59:59.
  long long total_ms = std::llround(value * 86400000.0);
  long long days = total_ms / 86400000;
  long long ms_of_day = total_ms % 86400000;
  // Before the epoch day the remainder is negative: -0.75 is -64800000 ms, which becomes day -1 at
  // 06:00, matching how EncodeDateTime adds the time to a negative date.
  if (ms_of_day < 0) {
    ms_of_day += 86400000;
    days -= 1;
  }
  DateTimeParts p{};
  CivilFromDays(static_cast<long>(days) + kEpochOffset, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms_of_day / 3600000);
  p.minute = static_cast<int>(ms_of_day / 60000 % 60);
  p.second = static_cast<int>(ms_of_day / 1000 % 60);
  p.millisecond = static_cast<int>(ms_of_day % 1000);
  return p;
}

double DateTimeFromUnix(std::time_t seconds, long microseconds) {
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec, static_cast<int>(microseconds / 1000));
}

std::int64_t UnixFromDateTime(double value) {
  std::tm tm = ToTm(value);
  return static_cast<std::int64_t>(std::mktime(&tm));
}

std::string IsoDateTimeText(double value) {
  if (value == 0) return "";
  const DateTimeParts p = DecodeDateTime(value);
  std::tm tm = ToTm(value);  // daylight saving as the time zone had it that day
  std::tm local{};
  const std::time_t seconds = std::mktime(&tm);
  long offset = 0;
  if (seconds != -1 && localtime_r(&seconds, &local)) offset = local.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", p.year, p.month,
                p.day, p.hour, p.minute, p.second, offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return text;
}

std::string DateText(double value) { return Format("%x", value); }

std::string TimeText(double value) { return Format("%X", value); }

char DecimalSeparator() {
  const char* radix = nl_langinfo_l(RADIXCHAR, TextLocale());
  return radix && radix[0] ? radix[0] : '.';
}

std::string FloatText(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  std::string text(buffer);
  char separator = DecimalSeparator();
  // snprintf follows the process locale, which this module never changes, so the separator is
  // swapped in afterwards.
  if (separator != '.') {
    for (char& c : text)
      if (c == '.') c = separator;
  }
  return text;
}

}  // namespace platform
