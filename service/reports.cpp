/*
 * Turns journal records already read into a text table or a JSON document, and works out the day a
 * listing starts from. Both forms take the same JournalRead and show its read failures and its
 * count of unreadable lines beside the records. The text form shortens and pads its columns for a
 * terminal, while the JSON form carries each record as its journal line has it.
 */
#include "service/reports.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/datetime.h"
#include "platform/text_encoding.h"

using nlohmann::json;

namespace service {
namespace {

std::string DayText(double when) { return platform::IsoDateTimeText(when).substr(0, 10); }

// The first 19 characters reach to the seconds; the date takes indexes 0 to 9, so index 10 is the
// separator that becomes a space.
std::string TimeColumn(double when) {
  std::string text = platform::IsoDateTimeText(when).substr(0, 19);
  text[10] = ' ';
  return text;
}

std::string Joined(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : between) + part;
  return out;
}

// The name of a store path after its last '/'.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// At most `width` bytes, not cutting a UTF-8 character, "..." marking a cut.
std::string Column(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  // Three bytes are kept for the dots: width 32 leaves 29. If the byte at the cut continues a
  // character, the cut moves back to that character's first byte.
  size_t end = width > 3 ? width - 3 : 0;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

// UTF-8 characters in `text`, for padding a column.
size_t Characters(const std::string& text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte "é" counts as
  // one.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The reason is shown only for kept and answered reports; other outcomes stand alone even when the
// record has one.
std::string Outcome(const stores::JournalRecord& r) {
  if (r.outcome == stores::outcome::kKept && !r.why.empty()) return r.outcome + ": " + r.why;
  if (r.outcome == stores::outcome::kAnswered && !r.why.empty())
    return r.outcome + " (" + r.why + ")";
  return r.outcome;
}

}  // namespace

// A given `since` wins over `days`, and 0 is returned when it is not a date. Otherwise the start
// is midnight `days` days before today: with now 46152.5 and 7 days it is 46145. A negative `days`
// means the default.
double ReportsSince(const std::string& since, long days, double now) {
  if (!since.empty()) {
    int y = 0, m = 0, d = 0;
    char end = 0;
    // The trailing %c must match nothing: "2026-05-1x" has ten characters but converts four
    // fields, so it is refused.
    if (since.size() != 10 || std::sscanf(since.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &end) != 3 ||
        m < 1 || m > 12 || d < 1 || d > 31)
      return 0;
    return platform::EncodeDate(y, m, d);
  }
  return std::floor(now) - static_cast<double>(days < 0 ? kDefaultReportDays : days);
}

// Lists files, history records, events, missing items and the kept copy in that order, leaving out
// what is empty; a record with none of them gives an empty string.
std::string ReportProducts(const stores::JournalRecord& r) {
  std::vector<std::string> parts;
  for (const std::string& f : r.files) parts.push_back(f);
  for (const std::string& h : r.history) parts.push_back("a record in " + BaseName(h));
  for (const stores::JournalEvent& e : r.events)
    parts.push_back("event \"" + e.event + "\"" +
                    (e.recipients.empty() ? "" : " for " + Joined(e.recipients, ", ")));
  if (!r.missing.empty()) parts.push_back("lacks " + Joined(r.missing, ", "));
  if (!r.kept.empty()) parts.push_back("copy in Journal/Kept/" + r.kept);
  return Joined(parts, "; ");
}

std::string ReportsText(const stores::JournalRead& read, const std::string& store, double since) {
  std::string out = "Reports in " + store + " since " + DayText(since) +
                    ", newest last: " + std::to_string(read.records.size()) + "\n";
  for (const std::string& f : read.failures) out += "cannot read " + platform::PrintSafe(f) + "\n";
  if (read.unreadableLines)
    out += std::to_string(read.unreadableLines) + " line(s) of the journal are no record\n";
  // Failures and unreadable lines are already in `out`, so they show even when no record was read.
  if (read.records.empty()) return out;
  std::vector<std::vector<std::string>> rows = {
      {"time", "source", "from", "subject or name", "kinds", "outcome", "what it produced"}};
  for (const stores::JournalRecord& r : read.records)
    rows.push_back({TimeColumn(r.time), r.source, Column(platform::PrintSafe(r.from), 32),
                    Column(platform::PrintSafe(r.subject.empty() && !r.id.empty() ? "(" + r.id + ")"
                                                                                  : r.subject),
                           40),
                    Joined(r.kinds, ","), platform::PrintSafe(Outcome(r)),
                    platform::PrintSafe(ReportProducts(r))});
  // The titles are row 0, so they count towards the widths and rows[0] exists.
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Characters(row[i]));
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Each column is padded to its widest cell plus two spaces, counted in characters because
      // bytes would misalign non-ASCII text. The last column gets no padding.
      if (i + 1 < row.size()) line += std::string(widths[i] - Characters(row[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string ReportsJson(const stores::JournalRead& read, const std::string& store, double since) {
  json reports = json::array();
  // With exceptions off, a line that does not parse gives a discarded value instead of throwing.
  for (const stores::JournalRecord& r : read.records)
    reports.push_back(json::parse(stores::JournalLine(r), nullptr, false));
  const json j = {{"version", kReportsJsonVersion},
                  {"store", store},
                  {"since", DayText(since)},
                  {"reports", std::move(reports)},
                  {"unreadableLines", read.unreadableLines},
                  {"readFailures", read.failures}};
  return j.dump(1, ' ', true, json::error_handler_t::replace) + "\n";
}

}  // namespace service
