#include "service/requeue_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "datafolder/store_layout.h"
#include "platform/confined_file_system.h"
#include "platform/strings.h"
#include "platform/text_encoding.h"
#include "scheduling/delivery_retry.h"
#include "scheduling/requeue.h"
#include "service/command_line.h"
#include "service/service_state.h"
#include "stores/delivery_ledger.h"
#include "stores/file_limits.h"
#include "stores/queue_file.h"
#include "xml/xml_parser.h"

namespace service {
namespace {

// The queue a stopped service hands to its next start: Queue.xml, else the
// mirror a killed one left.
bool ReadStoppedQueue(platform::FileSystem& files, const std::string& store,
                      std::vector<SAMPLESPACE::SEvent>* events) {
  for (const std::string& path : stores::QueueFiles::Places(store)) {
    std::unique_ptr<platform::ReadableFile> file;
    platform::Status s = files.OpenForReading(path, &file);
    if (s.missing()) continue;
    try {
      if (!s.ok()) throw std::runtime_error(s.reason());
      KOVAXmlParser doc;
      doc.Load(*file);
      *events = stores::EventsFromDocument(doc);
      return true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgramName, path.c_str(),
                   platform::PrintSafe(e.what()).c_str());
      return false;
    }
  }
  return true;
}

// The names of `digests` that match a dead letter of the store; each other
// one is named on stderr. False when the dead letters cannot be read.
bool MatchedDigests(platform::FileSystem& files, const std::string& store,
                    const std::vector<std::string>& digests, std::vector<std::string>* matched,
                    bool* anyLetter) {
  const std::string path = datafolder::DeadLetterFile(store);
  std::string text;
  const platform::Status s = files.ReadFile(path, &text);
  std::vector<std::string> unmatched;
  try {
    if (!s.ok() && !s.missing()) throw std::runtime_error(s.reason());
    std::string kept;
    *anyLetter = !s.missing() && !scheduling::TakeDeadLetters(text, {}, &kept).empty();
    std::vector<std::string> names;
    for (const std::string& d : digests)
      (scheduling::IsDigestName(d) ? names : unmatched).push_back(d);
    const std::vector<std::string> missing =
        *anyLetter ? scheduling::UnmatchedNames(text, names) : names;
    for (const std::string& name : names)
      (std::find(missing.begin(), missing.end(), name) == missing.end() ? *matched : unmatched)
          .push_back(name);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgramName, path.c_str(),
                 platform::PrintSafe(e.what()).c_str());
    return false;
  }
  for (const std::string& name : unmatched)
    std::fprintf(stderr, "%s: no dead letter has the digest '%s'; nothing is put back for it\n",
                 kProgramName, platform::PrintSafe(name).c_str());
  return true;
}

// Left for the service, which applies it under its lock at its next poll
// cycle (or start).
int LeaveRequest(platform::FileSystem& files, const std::string& store,
                 const std::vector<std::string>& digests, platform::Clock& clock,
                 const std::string& when) {
  std::string request;
  for (const std::string& d : digests) request += d + "\n";
  const std::string unique = std::to_string(::getpid()) + "-" +
                             std::to_string(static_cast<long long>(clock.Now() * 86400000.0));
  const std::string path = scheduling::RequeueRequestPath(store, unique);
  const platform::Status s = files.WriteFileAtomic(path, request);
  if (!s.ok()) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgramName, path.c_str(),
                 s.reason().c_str());
    return 1;
  }
  std::printf("%s (%s)\n", when.c_str(), path.c_str());
  return 0;
}

}  // namespace

// Never edits the files of a running service: under its lock it leaves a
// request for the next tick. With none running it takes the lock and puts
// the letters back into the queue the next start reads.
int RequeueCommand(const std::string& store, const std::vector<std::string>& digests,
                   platform::Clock& clock) {
  platform::ConfinedFileSystem files;
  files.SetRoots({store});
  std::vector<std::string> matched;
  bool anyLetter = false;
  if (!MatchedDigests(files, store, digests, &matched, &anyLetter)) return 1;
  if (!digests.empty() && matched.empty()) return 1;
  if (!anyLetter) {
    std::printf("no dead letter to put back\n");
    return 0;
  }
  std::unique_ptr<platform::FileLock> lock;
  platform::Status s = files.Lock(datafolder::StoreLockFile(store), &lock);
  if (s.code() == EWOULDBLOCK)
    return LeaveRequest(files, store, matched, clock,
                        "the running service puts them back with its next poll cycle");
  // The lock is the service account's own (0600): another account cannot
  // tell whether the service runs, and leaves the request either way.
  if (s.code() == EACCES)
    return LeaveRequest(files, store, matched, clock,
                        "the service puts them back with its next poll cycle, or at its next"
                        " start when it is stopped");
  if (!s.ok()) {
    std::fprintf(stderr, "%s: cannot lock the data store %s: %s\n", kProgramName, store.c_str(),
                 s.reason().c_str());
    return 1;
  }
  std::vector<SAMPLESPACE::SEvent> queue;
  if (!ReadStoppedQueue(files, store, &queue)) return 1;
  std::string why;
  stores::DeliveryLedger ledger;
  const std::vector<RequeueNote> notes = scheduling::PutBack(
      files, store, matched, clock.Now(), &queue, ledger,
      [&] {
        return files
            .WriteFileAtomic(datafolder::StoreFilePaths(store).QueueFile,
                             stores::QueueFileText(queue))
            .ok();
      },
      &why);
  for (const RequeueNote& n : notes)
    std::printf("requeued %s: %s\n", stores::ShortDigest(n.digest).c_str(),
                platform::PrintSafe(n.label).c_str());
  if (!notes.empty()) {
    std::string text;
    ServiceState state;
    if (files.ReadFile(datafolder::StateFile(store), &text, stores::kStateFileLimit).ok())
      ParseState(text, &state);
    state.requeues.insert(state.requeues.end(), notes.begin(), notes.end());
    files.WriteFileAtomic(datafolder::StateFile(store), StateText(state));
  }
  if (!why.empty()) {
    std::fprintf(stderr, "%s: requeue failed: %s\n", kProgramName,
                 platform::PrintSafe(why).c_str());
    return 1;
  }
  if (notes.empty()) std::printf("no dead letter to put back\n");
  return 0;
}

}  // namespace service
