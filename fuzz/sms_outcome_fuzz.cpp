// The gateway's answer file on arbitrary bytes: it is whatever the server
// (or something posing as it) sent back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dispatch/sms_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  const std::string outcome = dispatch::SmsOutcome(answer);
  // The outcome is "SMS sent" or a text taken from the answer itself.
  if (outcome != "SMS sent" && outcome.size() > answer.size()) __builtin_trap();
  return 0;
}
