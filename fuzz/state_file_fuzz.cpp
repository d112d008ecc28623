// The state file on arbitrary bytes: Service_State.json lies in the store's
// Service folder, where --status reads it as any account. A text is a state
// file of this version or refused; one read is written out again as the
// service writes it, and that text reads back to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/service_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  service::ServiceState state;
  if (!service::ParseState(text, &state)) return 0;
  const std::string written = service::StateText(state);
  service::ServiceState again;
  if (!service::ParseState(written, &again)) __builtin_trap();
  if (service::StateText(again) != written) __builtin_trap();
  return 0;
}
