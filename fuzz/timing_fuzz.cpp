// Timing texts of notification rules come from the schedule files. A text
// must give a notify moment or a ConvertError; the moment then goes through
// the date texts and the day arithmetic that the queue applies to it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/convert.h"
#include "platform/datetime.h"
#include "scheduling/timing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double base = platform::EncodeDateTime(2026, 5, 10, 14, 0, 0);
  double notify;
  try {
    (void)scheduling::ParseTiming(text);
    notify = scheduling::NotifyDateFromTiming(base, text);
  } catch (const platform::ConvertError&) {
    return 0;
  }
  (void)platform::DateText(notify);
  (void)platform::TimeText(notify);
  (void)platform::FloatText(notify);
  (void)platform::DecodeDateTime(notify);
  return 0;
}
