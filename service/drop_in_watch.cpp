/*
 * Turns writes into a store's Service and Schedules folders into requests for an early tick.
 * Sources points one folder watch at the current store and returns its descriptor with a callback,
 * which reads the pending changes and judges them by name and folder. The callback compares
 * folders with the store of the latest Sources call, so a change of store takes effect through
 * that call.
 */
#include "service/drop_in_watch.h"

#include "datafolder/store_layout.h"
#include "platform/file_system.h"
#include "platform/strings.h"

namespace service {
namespace {

// Without a slash, rfind gives npos and the added 1 wraps to 0, so the whole path comes back.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool Request(const std::string& name) {
  const bool named = name.rfind(datafolder::kRequeueRequestPrefix, 0) == 0 ||
                     name.rfind(datafolder::kReleaseRequestPrefix, 0) == 0;
  const size_t suffix = sizeof datafolder::kRequestSuffix - 1;
  return named && name.size() > suffix &&
         name.compare(name.size() - suffix, suffix, datafolder::kRequestSuffix) == 0;
}

}  // namespace

bool WakesTheService(const std::string& name, bool schedules) {
  // Tested before `schedules`: a temporary file must not wake the service from the Schedules
  // folder either.
  if (name.rfind(platform::kTemporaryPrefix, 0) == 0) return false;
  if (schedules) return true;  // only other programs write task schedules
  if (name == datafolder::kSettingsDropInName || Request(name)) return true;
  // The personnel file and the schedule set, those restored at start.
  for (const std::string& file : datafolder::RestoredDropIns(datafolder::StoreFilePaths("")))
    if (name == BaseName(file)) return true;
  return false;
}

std::vector<platform::WakeSource> DropInWatch::Sources(const std::string& store,
                                                       std::string* problem) {
  // Compared before store_ is overwritten; the old store's folders would otherwise stay watched.
  if (store != store_) watch_.Clear();
  store_ = store;
  problem->clear();
  if (store.empty()) return {};
  const platform::Status service = watch_.Add(datafolder::ServiceFolder(store));
  if (!service.ok()) *problem = service.reason();
  // The scheduling program makes Schedules when it first has a task's
  // schedule: until then there is nothing in it to hear.
  const platform::Status schedules = watch_.Add(datafolder::TaskSchedulesFolder(store));
  if (!schedules.ok() && !schedules.missing() && problem->empty()) *problem = schedules.reason();
  platform::WakeSource source;
  source.fd = watch_.fd();
  // The callback holds this, so the object must outlive the source and stay where it is.
  source.wake = [this] { return Wake(); };
  return {source};
}

std::int64_t DropInWatch::Wake() {
  bool wanted = false;
  // A change without a name cannot be judged, so it counts as wanted.
  for (const platform::FolderChange& change : watch_.ReadChanges())
    wanted = wanted || change.name.empty() ||
             WakesTheService(change.name, change.folder == datafolder::TaskSchedulesFolder(store_));
  return wanted ? kDropInQuietMs : -1;
}

}  // namespace service
