// Texts of the lab progress messages: the status a subject names, the
// notice of a disposed or stored sample and the receipt to the lab.
#pragma once

#include <optional>
#include <string>

#include "intake/context.h"
#include "intake/report.h"
#include "net/mime.h"

namespace intake {

inline constexpr const char* kLabAnalysisReceived = "Lab Analysis Received";
inline constexpr const char* kReceiptSubject = "Lab Analysis Received by Client";

// The receipt a lab message asks for, sent once its report is kept.
struct LabReceipt {
  std::string to, body;
};

// The status for the first keyword the subject contains, or empty when it
// is no lab message.
std::string LabStatus(const std::string& subject);

// The notice element a status is recorded under, or empty when it has none.
std::string LabNoticeElement(const std::string& status);

// One notice: the whole message text, escaped, in the element.
std::string LabNoticeText(const std::string& element, const std::string& text);

// The receipt body; the date is the bare day count, as labs have always
// received it.
std::string LabReceiptBody(const std::string& labReferenceID, const std::string& projectID,
                           double received, const std::string& sampleNumber);

// The lab handler: records the status the subject names, queues the events
// its rules ask for and returns the receipt the message asks for, to be
// sent once the report is kept. A failure ends the handler, logged.
std::optional<LabReceipt> ProcessLabMessage(const Context& ctx, const net::ReceivedMail& mail,
                                            Report& report);

}  // namespace intake
