// The running service applies --requeue's requests under its own lock.
#include <algorithm>

#include "datafolder/problem_kinds.h"
#include "datafolder/store_layout.h"
#include "platform/text_encoding.h"
#include "scheduling/delivery_ledger.h"
#include "scheduling/requeue.h"
#include "service/data_manager.h"
#include "stores/file_limits.h"

void TKarrowinDataManager::ApplyRequeueRequests() {
  const std::string folder = datafolder::ServiceFolder(Prefs.DatastoreDir);
  std::vector<std::string> entries;
  if (!Files.ListFolder(folder, &entries).ok()) return;
  std::sort(entries.begin(), entries.end());
  for (const std::string& name : entries) {
    if (!scheduling::IsRequeueRequest(name)) continue;
    const std::string path = folder + "/" + name;
    std::string text, why;
    const platform::Status read = Files.ReadFile(path, &text, stores::kRequestFileLimit);
    if (!read.ok()) {
      if (!read.missing())
        ReportProblem("error", datafolder::problem::kRequeue.Key(path),
                      "Cannot read " + path + " (" + read.reason() +
                          "); it is left where it is and not applied");
      continue;
    }
    const size_t before = Schedule.Events.size();
    const std::vector<service::RequeueNote> notes = scheduling::PutBack(
        Files, Prefs.DatastoreDir, scheduling::RequestedNames(text), Clock.Now(), &Schedule.Events,
        DeliveryLedger(), [&] { return SaveQueueMirror(); }, &why);
    if (!why.empty()) {
      // Kept, to be tried again next tick.
      if (Schedule.Events.size() > before && notes.empty()) Schedule.Events.resize(before);
      ReportProblem("error", datafolder::problem::kRequeue.Key(path),
                    "Cannot requeue as " + path + " asks: " + why);
      continue;
    }
    ClearProblem(datafolder::problem::kRequeue.Key(path));
    // What was put back is no failure: the state file notes it, not the log.
    state.requeues.insert(state.requeues.end(), notes.begin(), notes.end());
    for (const service::RequeueNote& n : notes)
      std::printf("requeued %s: %s\n", scheduling::ShortDigest(n.digest).c_str(),
                  platform::PrintSafe(n.label).c_str());
    Files.Remove(path);
  }
}
