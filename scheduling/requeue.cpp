/*
 * Moves dead letters out of the store's file and back into the delivery queue, through a direct
 * call to PutBack or through request files found in the Service folder. ApplyRequeueRequests turns
 * a request's text into names; PutBack has TakeDeadLetters split the file, records served routes
 * in the ledger, saves the queue and then rewrites the file, in that order. The queue and the
 * ledger belong to the caller and are changed in place. An empty result can also mean that nothing
 * matched, so failure is told by `*why` alone.
 */
#include "scheduling/requeue.h"

#include <algorithm>

#include "datafolder/log.h"
#include "datafolder/problem_kinds.h"
#include "datafolder/store_layout.h"
#include "platform/convert.h"
#include "scheduling/delivery_retry.h"
#include "stores/delivery_ledger.h"
#include "stores/file_limits.h"
#include "xml/xml_parser.h"

namespace scheduling {
namespace {

constexpr auto& kPrefix = datafolder::kRequeueRequestPrefix;
constexpr auto& kSuffix = datafolder::kRequestSuffix;

// Matching is by equality with the full digest or its ShortDigest form; a prefix of another length
// matches nothing.
bool Named(const std::string& digest, const std::vector<std::string>& names) {
  if (names.empty()) return true;
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return n == digest || n == stores::ShortDigest(digest);
  });
}

}  // namespace

bool IsRequeueRequest(const std::string& name) {
  // The strict comparison demands at least one character between prefix and suffix, and keeps the
  // two from overlapping in a short name.
  return name.size() > std::string(kPrefix).size() + std::string(kSuffix).size() &&
         name.rfind(kPrefix, 0) == 0 &&
         name.compare(name.size() - std::string(kSuffix).size(), std::string::npos, kSuffix) == 0;
}

std::string RequeueRequestPath(const std::string& datastoreDir, const std::string& unique) {
  return datafolder::ServiceFile(datastoreDir, kPrefix + unique + kSuffix);
}

std::vector<std::string> RequestedNames(const std::string& text) {
  std::vector<std::string> names;
  // Blank lines are dropped and the last line needs no newline: "a\n\nb" gives a and b. A text of
  // "\n" alone gives no names, which TakeDeadLetters takes as every letter.
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string name = text.substr(at, end - at);
    if (!name.empty()) names.push_back(name);
    at = end + 1;
  }
  return names;
}

std::vector<TakenLetter> TakeDeadLetters(const std::string& fileText,
                                         const std::vector<std::string>& names, std::string* kept) {
  const std::string path = datafolder::kDeadLettersName;
  platform::BytesFile file(path, fileText);
  KOVAXmlParser doc;
  doc.Load(file);
  const std::vector<SAMPLESPACE::SEvent> events = stores::EventsFromDocument(doc);
  std::vector<TakenLetter> taken;
  *kept = datafolder::kXmlDeclaration;
  // `n` counts Event roots only, while `i` counts all roots: with another element first, the Event
  // at root 1 is events[0]. This relies on EventsFromDocument giving one event per Event root, in
  // document order.
  size_t n = 0;
  for (unsigned i = 0; i < doc.GetRootCount(); ++i) {
    const KOVAXmlParser::Element* root = doc.GetRoot(i);
    if (root->GetName() != "Event") continue;
    TakenLetter letter{events[n++], stores::DeadLetterNoteOf(*root)};
    if (Named(stores::EventDigest(letter.event), names))
      taken.push_back(std::move(letter));
    else
      *kept += stores::DeadLetterText(letter.event, letter.note);
  }
  return taken;
}

bool IsDigestName(const std::string& name) {
  // Checks the form alone. A well-formed name may still match no letter, which is what
  // UnmatchedNames finds out.
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

std::vector<std::string> UnmatchedNames(const std::string& fileText,
                                        const std::vector<std::string>& names) {
  std::string kept;
  // The empty name list takes every letter, so each name is tested against the whole file; `kept`
  // is not used.
  const std::vector<TakenLetter> letters = TakeDeadLetters(fileText, {}, &kept);
  std::vector<std::string> unmatched;
  for (const std::string& name : names)
    if (std::none_of(letters.begin(), letters.end(), [&](const TakenLetter& letter) {
          return Named(stores::EventDigest(letter.event), {name});
        }))
      unmatched.push_back(name);
  return unmatched;
}

std::vector<RequeueNote> PutBack(platform::FileSystem& files, const std::string& datastoreDir,
                                 const std::vector<std::string>& names, double now,
                                 std::vector<SAMPLESPACE::SEvent>* queue,
                                 stores::DeliveryLedger& ledger,
                                 const std::function<bool()>& saveQueue, std::string* why) {
  const std::string file = datafolder::DeadLetterFile(datastoreDir);
  std::string text, kept;
  std::vector<TakenLetter> taken;
  platform::Status s = files.ReadFile(file, &text, stores::kDeadLetterLimit);
  // With no dead-letter file there is nothing to put back: `*why` stays empty, so the caller
  // counts the request as applied and removes it.
  if (s.missing()) return {};
  try {
    // Thrown so that a failed read and a failed parse leave through the same handler with the same
    // wording.
    if (!s.ok()) throw std::runtime_error(s.reason());
    taken = TakeDeadLetters(text, names, &kept);
  } catch (const std::exception& e) {
    *why = "cannot read " + file + ": " + e.what();
    return {};
  }
  if (taken.empty()) return {};
  // The routes a recipient was served stay served: the ledger knows them
  // under the event the letter becomes, before the event is queued. A
  // ledger of its own would not do beside a running service: its ledger in
  // memory would not know them, and its next prune would drop them.
  if (!ledger.opened()) ledger.Open(files, datafolder::DeliveryLedgerFile(datastoreDir));
  std::vector<RequeueNote> notes;
  for (const TakenLetter& letter : taken) {
    const std::string digest = stores::EventDigest(letter.event);
    // RecordServed is given no digest, so this call has to come before the routes are recorded.
    ledger.Begin(digest);
    std::string served = letter.note.served;
    // Served routes are separated by spaces; as newlines they can be split by RequestedNames, so
    // "a b" yields a and b. A name RouteNamed does not know is passed over.
    std::replace(served.begin(), served.end(), ' ', '\n');
    for (const std::string& name : RequestedNames(served))
      if (auto route = stores::RouteNamed(name))
        if (!ledger.RecordServed(letter.note.personnelID, *route)) {
          ledger.Begin("");
          *why = "cannot write " + ledger.path();
          return {};
        }
    ledger.Begin("");
    queue->push_back(letter.event);
    notes.push_back({now, digest, EventLabel(letter.event)});
  }
  // Queued first: a crash before the dead letters are rewritten leaves an
  // event in both, and the ledger's record of its delivery keeps the second
  // copy from going out.
  if (!saveQueue()) {
    *why = "cannot write the queue";
    // The events are already in `*queue` here. Returning no notes along with a reason tells
    // ApplyRequeueRequests to cut them off again.
    return {};
  }
  s = files.WriteFileAtomic(file, kept);
  // The notes are returned even when the rewrite fails, because the saved queue already holds the
  // events and they must not be cut off.
  if (!s.ok()) *why = "cannot rewrite " + file + " (" + s.reason() + ")";
  return notes;
}

std::vector<RequeueNote> ApplyRequeueRequests(const stores::Context& ctx,
                                              stores::DeliveryLedger& ledger,
                                              std::vector<SAMPLESPACE::SEvent>& queue,
                                              const std::function<bool()>& saveQueue) {
  std::vector<RequeueNote> applied;
  const std::string folder = datafolder::ServiceFolder(ctx.prefs.DatastoreDir);
  std::vector<std::string> entries;
  if (!ctx.files.ListFolder(folder, &entries).ok()) return applied;
  // Order matters when requests overlap: a request for every letter gets only what the earlier
  // ones left in the file.
  std::sort(entries.begin(), entries.end());
  for (const std::string& name : entries) {
    if (!IsRequeueRequest(name)) continue;
    const std::string path = folder + "/" + name;
    std::string text, why;
    const platform::Status read = ctx.files.ReadFile(path, &text, stores::kRequestFileLimit);
    if (!read.ok()) {
      // A request that vanished between the listing and the read is passed over without a log
      // entry.
      if (!read.missing())
        ctx.log.ReportProblem("error", datafolder::problem::kRequeue.Key(path),
                              "Cannot read " + path + " (" + read.reason() +
                                  "); it is left where it is and not applied");
      continue;
    }
    // Kept for undoing a failed request: with 5 events queued and 2 letters pushed before the save
    // fails, the queue goes from 7 back to 5.
    const size_t before = queue.size();
    const std::vector<RequeueNote> notes =
        PutBack(ctx.files, ctx.prefs.DatastoreDir, RequestedNames(text), ctx.clock.Now(), &queue,
                ledger, saveQueue, &why);
    if (!why.empty()) {
      // Kept, to be tried again next tick.
      if (queue.size() > before && notes.empty()) queue.resize(before);
      ctx.log.ReportProblem("error", datafolder::problem::kRequeue.Key(path),
                            "Cannot requeue as " + path + " asks: " + why);
      continue;
    }
    ctx.log.ClearProblem(datafolder::problem::kRequeue.Key(path));
    applied.insert(applied.end(), notes.begin(), notes.end());
    // Reached also when no letter matched, so a request naming unknown letters is removed and not
    // tried again.
    ctx.files.Remove(path);
  }
  return applied;
}

}  // namespace scheduling
