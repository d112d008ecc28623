// Matching received sample and borehole records against the scheduled
// tasks, and the texts of the events they raise.
#pragma once

#include <string>

#include "intake/context.h"
#include "intake/report.h"
#include "records/records.h"

namespace intake {

inline constexpr const char* kSampleCollected = "Sample Collected";
inline constexpr const char* kBoringCompleted = "Boring or Well Completed";

// A sample from FTP must name the task's project and one of its stations
// exactly; one from mail need only contain them, as senders pad the values.
bool SampleMatchesTask(const SAMPLESPACE::TTaskData& task, const std::string& projectID,
                       const std::string& stationName, bool byFtp);

// The first boring of the task whose "project:boring" is the borehole ID,
// when the task's project is the record's; nullptr otherwise.
const SAMPLESPACE::STaskBoring* MatchingBoring(const SAMPLESPACE::TTaskData& task,
                                               const std::string& projectID,
                                               const std::string& boreholeID);

std::string SampleConfirmation(const std::string& projectID, const std::string& sampleNumber,
                               const std::string& stationName);
std::string BoreholeConfirmation(const std::string& projectID, const std::string& boreholeID,
                                 const std::string& boreholeName);
// A borehole report by mail names only the boring the schedule knows.
std::string BoreholeMailConfirmation(const std::string& boringName);

// The confidentiality footer every confirmation carries in its long form.
extern const char* const kConfidentialityFooter;

// A received sample or borehole record, by mail or from the FTP server.
struct FieldRecord {
  bool borehole = false;
  bool byFtp = false;
  std::string projectID, stationName, sampleNumber, boreholeID;
};

// Queues the event of every rule of every task the record matches.
void RaiseFieldEvents(const Context& ctx, Report& report, const FieldRecord& record,
                      const std::string& confirmation);

// Queues one event for the rule, its texts cut to the bound of an event's
// text; skips (and logs) a rule whose Timing is not a number.
void QueueRuleEvent(const Context& ctx, Report& report, const SAMPLESPACE::TTaskData& task,
                    const SAMPLESPACE::STaskNotification& rule, const std::string& projectID,
                    const std::string& event, const std::string& message,
                    const std::string& extendedMsg);

}  // namespace intake
