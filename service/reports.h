// --reports: the intake journal as a person reads it, a table of what came
// in and what became of it, newest last, or the same as JSON. It reads the
// journal alone, takes no lock and writes nothing, as --status does.
#pragma once

#include <string>

#include "stores/intake_journal.h"

namespace service {

// The days --reports shows without --since or --days.
inline constexpr int kDefaultReportDays = 7;

// The start of the window --reports shows: the local midnight of `since`
// (YYYY-MM-DD) when given, else that of `days` days before `now` (0: today
// alone). 0 when `since` is no date.
double ReportsSince(const std::string& since, long days, double now);

// What each report was turned into, in words: "Lab_History.xml; event
// "Received by Lab" to Ann Field, Bo Lab".
std::string ReportProducts(const stores::JournalRecord& record);

std::string ReportsText(const stores::JournalRead& read, const std::string& store, double since);

// The version of --reports --json.
inline constexpr int kReportsJsonVersion = 1;
std::string ReportsJson(const stores::JournalRead& read, const std::string& store, double since);

}  // namespace service
