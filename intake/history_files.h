// The entries of the five record history files. Each entry is an element
// with one child per value, written by hand so the bytes stay exactly as the
// tools reading these files expect them: every line starts with CR LF and
// ends with LF.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "intake/context.h"
#include "intake/report.h"

namespace intake {

using HistoryValues = std::vector<std::pair<std::string, std::string>>;

// The bytes of one entry; values are escaped, nothing else is changed.
std::string HistoryEntry(const std::string& element, const HistoryValues& values);

// Entries taken from a mail message text; `date` is today's date text.
std::string SampleHistoryEntry(const std::string& text, const std::string& date);
std::string StationHistoryEntry(const std::string& text, const std::string& date);
std::string LabHistoryEntry(const std::string& subject, const std::string& text,
                            const std::string& date);

// Entries from record keys (a file name or a mail text).
std::string BoreholeHistoryEntry(const std::string& projectID, const std::string& boreholeName,
                                 const std::string& date);
std::string ProjectHistoryEntry(const std::string& projectID, const std::string& date);

// The keys the borehole and project entries take from a mail text.
struct BoreholeHistoryKeys {
  std::string projectID;
  std::string boreholeName;
};
BoreholeHistoryKeys BoreholeHistoryKeysFromText(const std::string& text);
std::string ProjectHistoryKeyFromText(const std::string& text);

// Append today's entry to the history file of its kind, for the report
// being handled.
void WriteSampleHistory(const Context& ctx, Report& report, const std::string& text);
void WriteStationHistory(const Context& ctx, Report& report, const std::string& text);
void WriteBoreholeHistory(const Context& ctx, Report& report, const std::string& projectID,
                          const std::string& boreholeName);
void WriteProjectHistory(const Context& ctx, Report& report, const std::string& projectID);
void WriteLabHistory(const Context& ctx, Report& report, const std::string& subject,
                     const std::string& text);

}  // namespace intake
