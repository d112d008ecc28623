// The labelled-value rule on arbitrary message texts: the report texts the
// handlers and the history entries read, plus labels, next labels and gaps
// of any kind, since the position arithmetic must stay within the text
// whatever the labels are.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "intake/history_files.h"
#include "intake/labelled_value.h"
#include "platform/text_encoding.h"

namespace {

// A value is a piece of its text, and never ends inside a character.
void Within(const std::string& value, const std::string& text) {
  if (!value.empty() && text.find(value) == std::string::npos) __builtin_trap();
  if (platform::IsValidUtf8(text) && !platform::IsValidUtf8(value)) __builtin_trap();
}

const char* const kLabSubjects[] = {"Lab analysis attached", "Lab sample disposed",
                                    "Lab sample stored",     "Lab sample received",
                                    "Lab sample analysed",   "Sample attached for Project"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int gap = in.ConsumeIntegralInRange<int>(-8, 16);
  const long start = in.ConsumeIntegralInRange<long>(-4, 300);
  const char* subject = in.PickValueInArray(kLabSubjects);
  const std::string label = in.ConsumeRandomLengthString(24);
  const std::string next = in.ConsumeRandomLengthString(24);
  const std::string text = in.ConsumeRemainingBytesAsString();

  Within(intake::LabelledValue(text, label, next, gap), text);
  Within(intake::LabelledValue(text, label, intake::kTextEnd, gap), text);
  Within(intake::ValueFrom(text, start, next, gap), text);
  if (!intake::SubText(text, start, gap).empty() &&
      text.find(intake::SubText(text, start, gap)) == std::string::npos)
    __builtin_trap();

  // What the handlers and the history files take from a report text.
  (void)intake::SampleHistoryEntry(text, "10/05/26");
  (void)intake::StationHistoryEntry(text, "10/05/26");
  (void)intake::LabHistoryEntry(subject, text, "10/05/26");
  const intake::BoreholeHistoryKeys borehole = intake::BoreholeHistoryKeysFromText(text);
  Within(borehole.projectID, text);
  Within(borehole.boreholeName, text);
  Within(intake::ProjectHistoryKeyFromText(text), text);
  return 0;
}
