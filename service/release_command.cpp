#include "service/release_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "datafolder/log.h"
#include "datafolder/store_layout.h"
#include "intake/intake_ledger.h"
#include "intake/release.h"
#include "platform/confined_file_system.h"
#include "service/command_line.h"

namespace service {
namespace {

bool Names(const intake::AsideReport& report, const std::string& digest) {
  std::string lower;
  for (unsigned char c : digest) lower += static_cast<char>(std::tolower(c));
  return !report.digest.empty() && !lower.empty() && report.digest.rfind(lower, 0) == 0;
}

// Left for the service, which applies it under its lock at its next poll
// cycle (or start).
int LeaveRequest(platform::FileSystem& files, const std::string& store,
                 const std::vector<std::string>& digests, platform::Clock& clock,
                 const char* when) {
  std::string request;
  for (const std::string& d : digests) request += d + "\n";
  const std::string unique = std::to_string(::getpid()) + "-" +
                             std::to_string(static_cast<long long>(clock.Now() * 86400000.0));
  const std::string path = intake::ReleaseRequestPath(store, unique);
  const platform::Status s = files.WriteFileAtomic(path, request);
  if (!s.ok()) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgramName, path.c_str(),
                 s.reason().c_str());
    return 1;
  }
  std::printf("%s (%s)\n", when, path.c_str());
  return 0;
}

}  // namespace

// Never edits the ledger of a running service: under its lock it leaves a
// request for the next tick. With none running it takes the lock and
// releases them in the ledger the next start reads.
int ReleaseCommand(const std::string& store, const std::vector<std::string>& digests,
                   platform::Clock& clock) {
  platform::ConfinedFileSystem files;
  files.SetRoots({store});
  const std::string ledgerPath = datafolder::IntakeLedgerFile(store);
  std::string text;
  const platform::Status read = files.ReadFile(ledgerPath, &text);
  if (!read.ok() && !read.missing()) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgramName, ledgerPath.c_str(),
                 read.reason().c_str());
    return 1;
  }
  const std::vector<intake::AsideReport> aside = intake::AsideInLedger(text);
  std::vector<std::string> matched;
  for (const std::string& d : digests) {
    bool named = false;
    for (const intake::AsideReport& r : aside) named |= Names(r, d);
    if (named) {
      matched.push_back(d);
      continue;
    }
    std::fprintf(stderr,
                 "%s: no report kept aside has the digest '%s'; nothing is released for it\n",
                 kProgramName, datafolder::LogSafe(d).c_str());
  }
  if (!digests.empty() && matched.empty()) return 1;
  if (aside.empty()) {
    std::printf("no report is kept aside\n");
    return 0;
  }
  std::unique_ptr<platform::FileLock> lock;
  const platform::Status s = files.Lock(datafolder::StoreLockFile(store), &lock);
  if (s.code() == EWOULDBLOCK)
    return LeaveRequest(files, store, matched, clock,
                        "the running service releases them with its next poll cycle");
  // The lock is the service account's own (0600): another account cannot
  // tell whether the service runs, and leaves the request either way.
  if (s.code() == EACCES)
    return LeaveRequest(files, store, matched, clock,
                        "the service releases them with its next poll cycle, or at its next"
                        " start when it is stopped");
  if (!s.ok()) {
    std::fprintf(stderr, "%s: cannot lock the data store %s: %s\n", kProgramName, store.c_str(),
                 s.reason().c_str());
    return 1;
  }
  intake::IntakeLedger ledger(files, store);
  bool written = true;
  const std::vector<intake::AsideReport> released = ledger.Release(matched, &written);
  if (!written) {
    std::fprintf(stderr, "%s: cannot rewrite %s\n", kProgramName, ledgerPath.c_str());
    return 1;
  }
  for (const intake::AsideReport& r : released)
    std::printf("released %s: %s; it is handled again at the next poll cycle\n",
                r.digest.substr(0, 12).c_str(), datafolder::LogSafe(r.label).c_str());
  return 0;
}

}  // namespace service
