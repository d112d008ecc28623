// Early ticks: what the service waits on between ticks besides the timer.
#include "datafolder/problem_kinds.h"
#include "service/data_manager.h"

std::vector<platform::WakeSource> TKarrowinDataManager::WakeSources() {
  std::string problem;
  std::vector<platform::WakeSource> sources =
      dropInWatch.Sources(Prefs.WatchDropIns ? Prefs.DatastoreDir : "", &problem);
  if (problem.empty()) {
    ClearProblem(datafolder::problem::kDropInWatch.Key());
  } else {
    ReportProblem("error", datafolder::problem::kDropInWatch.Key(),
                  "Cannot watch " + problem +
                      " for drop-ins ([Other] WatchDropIns=1); they wait for the timer's tick");
  }
  for (platform::WakeSource& source : mailWatch.Sources(mailWatchSettings))
    sources.push_back(std::move(source));
  return sources;
}

std::int64_t TKarrowinDataManager::MinEarlyGapMs() const {
  // The cast comes before the product, which is therefore worked out in 64 bits: 5 seconds give
  // 5000.
  return static_cast<std::int64_t>(Prefs.MinTickSeconds) * 1000;
}
