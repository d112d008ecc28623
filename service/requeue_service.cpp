// The running service applies --requeue's requests under its own lock.
#include <cstdio>

#include "platform/text_encoding.h"
#include "scheduling/requeue.h"
#include "service/data_manager.h"

void TKarrowinDataManager::ApplyRequeueRequests() {
  const std::vector<service::RequeueNote> notes =
      scheduling::ApplyRequeueRequests({Prefs, Paths, Clock, Files, serviceLog}, DeliveryLedger(),
                                       Schedule.Events, [this] { return SaveQueueMirror(); });
  // What was put back is no failure: the state file notes it, not the log.
  state.requeues.insert(state.requeues.end(), notes.begin(), notes.end());
  for (const service::RequeueNote& n : notes)
    std::printf("requeued %s: %s\n", stores::ShortDigest(n.digest).c_str(),
                platform::PrintSafe(n.label).c_str());
}
