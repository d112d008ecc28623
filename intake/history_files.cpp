/*
 * Turns a field or lab message, or keys already taken from one, into an indented element and
 * appends it to the history file of its kind. The Write functions add today's date text and pass
 * the finished entry to the report; the Entry functions only build strings and touch neither clock
 * nor file. Values are cut out by position: each starts after its label and stops a fixed number
 * of characters before the label named as its end. That end label has to be the next one in the
 * text, since lines in between become part of the value.
 */
#include "intake/history_files.h"

#include "intake/labelled_value.h"
#include "platform/datetime.h"
#include "platform/strings.h"
#include "xml/escape.h"

namespace intake {

namespace {

// The value after "Laboratory: " in a lab text, up to `next` (kTextEnd for
// the end of the text). Found by "Laboratory:" with its colon, unlike the
// labelled values.
std::string LaboratoryValue(const std::string& text, std::string_view next, int gap) {
  // The 12 is the 11 characters of the label with its colon plus the space after it. `gap` is what
  // separates the value from `next`: 4 for CR LF CR LF before another label, 2 for the single CR
  // LF that closes the text.
  return ValueFrom(text, CharPos("Laboratory:", text) + 12, next, gap);
}

// What a lab entry takes from the text besides the three keys, by the kind
// of lab message the subject names.
struct LabKind {
  // The fields are all strings filled by position in the takeKeys calls, so a changed order would
  // still compile and mix up the values.
  std::string status;
  std::string parametersEnd;  // the label ending Parameters
  // The event date line follows Parameters in each kind, so its label is passed twice: here and as
  // parametersEnd.
  std::string eventDateLabel, eventDateEnd;
};

}  // namespace

// `element` and the child names go in as they are; only the values are escaped. Children keep the
// order of `values`, which is part of the stored format.
std::string HistoryEntry(const std::string& element, const HistoryValues& values) {
  std::string entry = "\r\n<" + element + ">\n";
  for (const auto& [name, value] : values) entry += xml::ElementLine("\t", name, value);
  return entry + "\r\n</" + element + ">\n";
}

std::string SampleHistoryEntry(const std::string& text, const std::string& date) {
  // This one test decides where Media ends, what Collected says and whether there is a
  // DateCollected child.
  const bool collected = platform::Contains(text, "Collected: Yes");
  HistoryValues values = {
      {"ProjectID", LabelledValue(text, "Project ID", "Sample Number", 4)},
      {"SampleNumber", LabelledValue(text, "Sample Number", "Sample Media", 4)},
      {"Status", "Sample received"},
      {"Date", date},
      {"Media", LabelledValue(text, "Sample Media", collected ? "Collected: Yes" : "Collected", 4)},
      {"Collected", collected ? "Yes" : "No"},
  };
  // Pushed last so that it follows Collected. An uncollected sample has no such child at all, not
  // an empty one.
  if (collected)
    values.push_back({"DateCollected", LabelledValue(text, "Date Collected", "This message", 4)});
  return HistoryEntry("SampleHistory", values);
}

// The end label of one value is the start label of the next, so the four labels must stand in this
// order in the text.
std::string StationHistoryEntry(const std::string& text, const std::string& date) {
  return HistoryEntry("StationHistory",
                      {{"ProjectID", LabelledValue(text, "Project ID", "Station Name", 4)},
                       {"StationName", LabelledValue(text, "Station Name", "Station Type", 4)},
                       {"Type", LabelledValue(text, "Station Type", "Date Created", 4)},
                       {"DateCreated", LabelledValue(text, "Date Created", "This message", 4)},
                       {"Date", date}});
}

std::string BoreholeHistoryEntry(const std::string& projectID, const std::string& boreholeName,
                                 const std::string& date) {
  return HistoryEntry("BoreholeHistory", {{"ProjectID", projectID},
                                          {"BoreholeName", boreholeName},
                                          {"Status", "Borehole received"},
                                          {"Date", date}});
}

std::string ProjectHistoryEntry(const std::string& projectID, const std::string& date) {
  return HistoryEntry("ProjectHistory", {{"ProjectID", projectID}, {"Date", date}});
}

BoreholeHistoryKeys BoreholeHistoryKeysFromText(const std::string& text) {
  // The borehole ID itself is not stored; its label only ends the project ID. The name is followed
  // by CR LF and one space before "This message", hence 3 where the other values have 4.
  return {LabelledValue(text, "Project ID", "Borehole ID", 4),
          LabelledValue(text, "Borehole Name", "This message", 3)};
}

std::string ProjectHistoryKeyFromText(const std::string& text) {
  return LabelledValue(text, "Project ID", "This message", 4);
}

// Returns an entry with all eight children whatever the subject. When no kind matches, nothing is
// read from the text and only Date has a value.
std::string LabHistoryEntry(const std::string& subject, const std::string& text,
                            const std::string& date) {
  std::string projectID, sampleNumber, lab, reference, parameters, eventDate, status;
  // Fills everything but the laboratory, whose end label and gap differ between the kinds.
  auto takeKeys = [&](const LabKind& kind) {
    projectID = LabelledValue(text, "Project ID", "Sample Number", 4);
    sampleNumber = LabelledValue(text, "Sample Number", "Lab Reference ID", 4);
    reference = LabelledValue(text, "Lab Reference ID", "Parameters", 4);
    parameters = LabelledValue(text, "Parameters", kind.parametersEnd, 4);
    eventDate = LabelledValue(text, kind.eventDateLabel, kind.eventDateEnd, 4);
    status = kind.status;
  };
  // The first kind is recognised anywhere in the subject, the others only
  // when the subject is exactly the keyword.
  if (platform::Contains(subject, "Lab analysis attached")) {
    // The stored status differs from the subject here; the other kinds store the subject itself,
    // which is known to be the bare keyword by then.
    takeKeys({"Lab analysis received", "Date Analysed", "Date Analysed", "Provided by"});
    lab = LabelledValue(text, "Laboratory", "Contact Name", 4);
  } else if (subject == "Lab sample disposed") {
    takeKeys({subject, "Date Disposed", "Date Disposed", "Disposal Method"});
    lab = LaboratoryValue(text, kTextEnd, 2);
  } else if (subject == "Lab sample stored") {
    takeKeys({subject, "Date Stored", "Date Stored", "Storage Location"});
    lab = LaboratoryValue(text, kTextEnd, 2);
  } else if (subject == "Lab sample received") {
    takeKeys({subject, "Date Received", "Date Received", "Laboratory:"});
    // The laboratory is the last line in the other exact-subject kinds, but here "COC:" follows it
    // after an empty line, so the value ends 4 characters before that label.
    lab = LaboratoryValue(text, "COC:", 4);
  } else if (subject == "Lab sample analysed") {
    takeKeys({subject, "Date Analysed", "Date Analysed", "Laboratory:"});
    lab = LaboratoryValue(text, kTextEnd, 2);
  }
  return HistoryEntry("LabHistory", {{"ProjectID", projectID},
                                     {"SampleNumber", sampleNumber},
                                     {"Lab", lab},
                                     {"Reference", reference},
                                     {"Parameters", parameters},
                                     {"EventDate", eventDate},
                                     {"Status", status},
                                     {"Date", date}});
}

namespace {

// Takes the time from the context's clock at the moment of writing, so Date is the day the entry
// is made, not a date from the message.
std::string Today(const Context& ctx) { return platform::DateText(ctx.clock.Now()); }

}  // namespace

void WriteSampleHistory(const Context& ctx, Report& report, const std::string& text) {
  report.Append(ctx.paths.SampleHistoryFile, SampleHistoryEntry(text, Today(ctx)),
                datafolder::NewFile::kBare);
}

void WriteStationHistory(const Context& ctx, Report& report, const std::string& text) {
  report.Append(ctx.paths.StationHistoryFile, StationHistoryEntry(text, Today(ctx)),
                datafolder::NewFile::kBare);
}

// Takes the keys ready made, so the caller runs BoreholeHistoryKeysFromText first when it holds a
// mail text.
void WriteBoreholeHistory(const Context& ctx, Report& report, const std::string& projectID,
                          const std::string& boreholeName) {
  report.Append(ctx.paths.BoreholeHistoryFile,
                BoreholeHistoryEntry(projectID, boreholeName, Today(ctx)),
                datafolder::NewFile::kBare);
}

void WriteProjectHistory(const Context& ctx, Report& report, const std::string& projectID) {
  report.Append(ctx.paths.ProjectHistoryFile, ProjectHistoryEntry(projectID, Today(ctx)),
                datafolder::NewFile::kBare);
}

// Appends even when the subject is of no known kind, so a caller that wants no empty entry has to
// check the subject beforehand.
void WriteLabHistory(const Context& ctx, Report& report, const std::string& subject,
                     const std::string& text) {
  report.Append(ctx.paths.LabHistoryFile, LabHistoryEntry(subject, text, Today(ctx)),
                datafolder::NewFile::kBare);
}

}  // namespace intake
