/*
 * Turns request files in the Service folder into releases of the reports that the intake ledger
 * holds aside. ApplyReleaseRequests picks the requests by file name, parses each into digests and
 * hands them to the ledger, whose rewrite has to succeed before the request is removed. A request
 * that fails at reading, parsing or rewriting stays in the folder, so the next call tries it
 * again, and its problem is reported under a key made from its path.
 */
#include "intake/release.h"

#include <algorithm>

#include "datafolder/log.h"
#include "datafolder/problem_kinds.h"
#include "datafolder/store_layout.h"
#include "intake/intake_service.h"
#include "stores/file_limits.h"

namespace intake {

namespace {

// References keep the array type, which IsReleaseRequest needs: sizeof on a pointer would not give
// the length of the text.
constexpr auto& kPrefix = datafolder::kReleaseRequestPrefix;
constexpr auto& kSuffix = datafolder::kRequestSuffix;

// Takes 1 to 64 hex digits in either case, so a digest cut to the 12 digits that the log shows
// passes as well.
bool IsDigestText(const std::string& text) {
  return !text.empty() && text.size() <= 64 &&
         text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// The request's text, read through the descriptor to the size seen there;
// false, with `*why`, when it cannot be or is larger than a request.
bool ReadRequest(platform::FileSystem& files, const std::string& path, std::string* text,
                 std::string* why) {
  const platform::Status s = files.ReadFile(path, text, stores::kRequestFileLimit);
  if (!s.ok()) *why = s.reason();
  return s.ok();
}

}  // namespace

bool IsReleaseRequest(const std::string& fileName) {
  const size_t prefix = sizeof kPrefix - 1, suffix = sizeof kSuffix - 1;
  // The strict comparison refuses a name with nothing between prefix and suffix, and keeps the
  // subtraction below from wrapping on a short name.
  return fileName.size() > prefix + suffix && fileName.compare(0, prefix, kPrefix) == 0 &&
         fileName.compare(fileName.size() - suffix, suffix, kSuffix) == 0;
}

std::string ReleaseRequestPath(const std::string& datastoreDir, const std::string& unique) {
  return datafolder::ServiceFile(datastoreDir, kPrefix + unique + kSuffix);
}

// Empty lines are skipped, so an empty text succeeds with no digests. A carriage return is no hex
// digit and fails its line. On false, the digests of the lines before the bad one are already in
// the list, so the caller must not use it.
bool RequestedDigests(const std::string& requestText, std::vector<std::string>* digests) {
  size_t start = 0;
  while (start < requestText.size()) {
    size_t end = requestText.find('\n', start);
    if (end == std::string::npos) end = requestText.size();
    const std::string line = requestText.substr(start, end - start);
    if (!line.empty() && !IsDigestText(line)) return false;
    if (!line.empty()) digests->push_back(line);
    start = end + 1;
  }
  return true;
}

std::vector<AsideReport> ApplyReleaseRequests(platform::FileSystem& files,
                                              datafolder::ServiceLog& log,
                                              const std::string& datastoreDir) {
  const std::string folder = datafolder::ServiceFolder(datastoreDir);
  std::vector<std::string> names;
  std::vector<AsideReport> released;
  if (!files.ListFolder(folder, &names).ok()) return released;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!IsReleaseRequest(name)) continue;
    const std::string path = folder + "/" + name;
    std::string text, why;
    std::vector<std::string> digests;
    // A parse failure leaves why empty, which is how the message below tells it from a failed
    // read.
    if (!ReadRequest(files, path, &text, &why) || !RequestedDigests(text, &digests)) {
      // Left where it is for a person to look at, named once.
      log.ReportProblem("error", datafolder::problem::kRelease.Key(path),
                        "Cannot release the reports kept aside as " + path + " asks: " +
                            (why.empty() ? std::string("it holds more than digests") : why));
      continue;
    }
    IntakeLedger ledger(files, datastoreDir);
    bool written = true;
    const std::vector<AsideReport> these = ledger.Release(digests, &written);
    if (!written) {
      log.ReportProblem("error", datafolder::problem::kRelease.Key(path),
                        "Cannot release the reports kept aside as " + path +
                            " asks: cannot rewrite " + ledger.path());
      continue;
    }
    log.ClearProblem(datafolder::problem::kRelease.Key(path));
    for (const AsideReport& r : these)
      // A person's doing, no failure.
      log.Write("Service", " " +
                               datafolder::LogSafe("Released " + r.label + " (digest " +
                                                   r.digest.substr(0, 12) + "), kept aside, as " +
                                                   path + " asks; it is handled again") +
                               "," + log.DateTimeSuffix());
    released.insert(released.end(), these.begin(), these.end());
    // Removed last: if the service stops before this, the request is still there to be applied.
    files.Remove(path);
  }
  return released;
}

}  // namespace intake
