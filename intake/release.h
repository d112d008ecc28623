// Releasing reports kept aside (see intake_ledger.h). While a service holds
// the store's lock, --release leaves a request file in the Service folder and
// the next tick applies it under that lock; with none running it releases
// them itself.
#pragma once

#include <string>
#include <vector>

#include "datafolder/service_log.h"
#include "intake/intake_ledger.h"
#include "platform/file_system.h"

namespace intake {

// "Release-<unique>.request" in the Service folder: the digests asked for,
// one a line; none for every report kept aside.
bool IsReleaseRequest(const std::string& fileName);
std::string ReleaseRequestPath(const std::string& datastoreDir, const std::string& unique);
// A request is read within the limit of request files (stores/file_limits.h).
// The digests of a request's text; false when it holds anything else.
bool RequestedDigests(const std::string& requestText, std::vector<std::string>* digests);

// Applies the release requests of the store's Service folder, each removed
// once applied, and logs what each released. Returns the reports released.
std::vector<AsideReport> ApplyReleaseRequests(platform::FileSystem& files,
                                              datafolder::ServiceLog& log,
                                              const std::string& datastoreDir);

}  // namespace intake
