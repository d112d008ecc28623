// The mail handlers for field records. Each looks at the subject of the
// message just retrieved and acts only on the reports meant for it.
#include "intake/field_events.h"
#include "intake/history_files.h"
#include "intake/labelled_value.h"
#include "service/data_manager.h"

namespace {

// The keyword may stand anywhere in the subject but must match in case, so one message can satisfy
// several handlers.
bool SubjectHas(const net::ReceivedMail& mail, const char* keyword) {
  return mail.subject.find(keyword) != std::string::npos;
}

}  // namespace

void TKarrowinDataManager::ProcessSampleMessage() {
  try {
    if (!SubjectHas(clMailMessage, "Sample attached for Project")) return;
    const std::string& text = clMailMessage.text;
    // The history writer gets the whole text and cuts its own values from it; the event record
    // below is cut separately.
    WriteSampleHistory(text);
    FieldRecord record;
    // Each value lies between its own label and the next one. The gap of 4 drops the CR LF CR LF
    // before the next label, so "P12\r\n\r\nStation" gives "P12".
    record.projectID = intake::LabelledValue(text, "Project ID", "Station", 4);
    record.stationName = intake::LabelledValue(text, "Station", "Sample Number", 4);
    record.sampleNumber = intake::LabelledValue(text, "Sample Number", "Sample Media", 4);
    // The arguments go project, sample, station, which is not the order in which the record is
    // filled.
    RaiseFieldEvents(record, intake::SampleConfirmation(record.projectID, record.sampleNumber,
                                                        record.stationName));
  } catch (...) {
    MailHandlerFailed("ProcessSampleMessage");
  }
}

void TKarrowinDataManager::ProcessStationMessage() {
  try {
    if (SubjectHas(clMailMessage, "Station attached for Project"))
      WriteStationHistory(clMailMessage.text);
  } catch (...) {
    MailHandlerFailed("ProcessStationMessage");
  }
}

void TKarrowinDataManager::ProcessBoreholeMessage() {
  try {
    if (!SubjectHas(clMailMessage, "Borehole attached")) return;
    const std::string& text = clMailMessage.text;
    // These keys are for the history entry alone and can differ from the record's: a padded report
    // gives "P12 " here and "P12" below.
    const intake::BoreholeHistoryKeys history = intake::BoreholeHistoryKeysFromText(text);
    WriteBoreholeHistory(history.projectID, history.boreholeName);
    FieldRecord record;
    record.borehole = true;
    // One more than the sample report's gap, because this report pads the value with a blank
    // before the line breaks.
    record.projectID = intake::LabelledValue(text, "Project ID", "Borehole ID", 5);
    record.boreholeID = intake::LabelledValue(text, "Borehole ID", "Borehole Name", 5);
    // The confirmation names the boring of each matching task.
    RaiseFieldEvents(record, "");
  } catch (...) {
    MailHandlerFailed("ProcessBoreholeMessage");
  }
}

void TKarrowinDataManager::ProcessProjectMessage() {
  try {
    if (SubjectHas(clMailMessage, "Project attached"))
      WriteProjectHistory(intake::ProjectHistoryKeyFromText(clMailMessage.text));
  } catch (...) {
    MailHandlerFailed("ProcessProjectMessage");
  }
}
