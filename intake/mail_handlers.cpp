#include "intake/mail_handlers.h"

#include "intake/field_events.h"
#include "intake/history_files.h"
#include "intake/intake_service.h"
#include "intake/labelled_value.h"

namespace intake {

namespace {

// The keyword may stand anywhere in the subject but must match in case, so one message can satisfy
// several handlers.
bool SubjectHas(const net::ReceivedMail& mail, const char* keyword) {
  return mail.subject.find(keyword) != std::string::npos;
}

}  // namespace

void ProcessSampleMessage(const Context& ctx, const net::ReceivedMail& mail, Report& report) {
  try {
    if (!SubjectHas(mail, "Sample attached for Project")) return;
    report.Recognised("sample");
    const std::string& text = mail.text;
    WriteSampleHistory(ctx, report, text);
    FieldRecord record;
    record.projectID = LabelledValue(text, "Project ID", "Station", 4);
    record.stationName = LabelledValue(text, "Station", "Sample Number", 4);
    record.sampleNumber = LabelledValue(text, "Sample Number", "Sample Media", 4);
    report.Needs(text, "Project ID");
    report.Needs(text, "Sample Number");
    RaiseFieldEvents(ctx, report, record,
                     SampleConfirmation(record.projectID, record.sampleNumber, record.stationName));
  } catch (...) {
    MailHandlerFailed(ctx, mail, "ProcessSampleMessage", report.outcome());
  }
}

void ProcessStationMessage(const Context& ctx, const net::ReceivedMail& mail, Report& report) {
  try {
    if (!SubjectHas(mail, "Station attached for Project")) return;
    report.Recognised("station");
    report.Needs(mail.text, "Project ID");
    report.Needs(mail.text, "Station Name");
    WriteStationHistory(ctx, report, mail.text);
  } catch (...) {
    MailHandlerFailed(ctx, mail, "ProcessStationMessage", report.outcome());
  }
}

void ProcessBoreholeMessage(const Context& ctx, const net::ReceivedMail& mail, Report& report) {
  try {
    if (!SubjectHas(mail, "Borehole attached")) return;
    report.Recognised("borehole");
    const std::string& text = mail.text;
    const BoreholeHistoryKeys history = BoreholeHistoryKeysFromText(text);
    report.Needs(text, "Project ID");
    WriteBoreholeHistory(ctx, report, history.projectID, history.boreholeName);
    FieldRecord record;
    record.borehole = true;
    record.projectID = LabelledValue(text, "Project ID", "Borehole ID", 5);
    record.boreholeID = LabelledValue(text, "Borehole ID", "Borehole Name", 5);
    // The confirmation names the boring of each matching task.
    RaiseFieldEvents(ctx, report, record, "");
  } catch (...) {
    MailHandlerFailed(ctx, mail, "ProcessBoreholeMessage", report.outcome());
  }
}

void ProcessProjectMessage(const Context& ctx, const net::ReceivedMail& mail, Report& report) {
  try {
    if (!SubjectHas(mail, "Project attached")) return;
    report.Recognised("project");
    report.Needs(mail.text, "Project ID");
    WriteProjectHistory(ctx, report, ProjectHistoryKeyFromText(mail.text));
  } catch (...) {
    MailHandlerFailed(ctx, mail, "ProcessProjectMessage", report.outcome());
  }
}

}  // namespace intake
