// Dead letters put back into the queue (--requeue). While a service holds
// the store's lock, --requeue leaves a request file in the Service folder
// and the next tick applies it under that lock; with none running, it
// applies the request itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "records/records.h"
#include "stores/context.h"
#include "stores/delivery_ledger.h"
#include "stores/queue_file.h"

namespace scheduling {

// "Requeue-<unique>.request" in the Service folder: the names asked for,
// one a line; none for every dead letter.
bool IsRequeueRequest(const std::string& fileName);
std::string RequeueRequestPath(const std::string& datastoreDir, const std::string& unique);
std::vector<std::string> RequestedNames(const std::string& requestText);

// A dead letter put back into the queue by --requeue.
struct RequeueNote {
  double time = 0;
  std::string digest, label;
  bool operator==(const RequeueNote&) const = default;
};

struct TakenLetter {
  SAMPLESPACE::SEvent event;
  stores::DeadLetterNote note;
};

// Splits the dead-letter file's bytes: the letters named (by the digest
// --status shows, or in full; every letter when `names` is empty) are
// returned, the others written to `*kept` in the file's layout. Throws on
// a file that cannot be read.
std::vector<TakenLetter> TakeDeadLetters(const std::string& fileText,
                                         const std::vector<std::string>& names, std::string* kept);

// Whether `name` can name a dead letter: a digest or the start of one
// --status shows, in lower-case hexadecimal.
bool IsDigestName(const std::string& name);
// The names of `names` that match no letter of the dead-letter file's
// bytes. Throws on a file that cannot be read.
std::vector<std::string> UnmatchedNames(const std::string& fileText,
                                        const std::vector<std::string>& names);

// Puts the named letters of the store back: each one's routes already
// taken go into `ledger` (the one that delivers the queue: a running
// service's own) under the event it becomes, the event goes to `*queue`,
// then the dead-letter file is rewritten without them. Returns what was put
// back; empty `*why` when all went well.
std::vector<RequeueNote> PutBack(platform::FileSystem& files, const std::string& datastoreDir,
                                 const std::vector<std::string>& names, double now,
                                 std::vector<SAMPLESPACE::SEvent>* queue,
                                 stores::DeliveryLedger& ledger,
                                 const std::function<bool()>& saveQueue, std::string* why);

// Applies the requests --requeue left in the store's Service folder, in the
// order of their names, as PutBack puts back what each names; an applied
// request is removed. One that cannot be read or applied stays where it is,
// named once in the log, and is tried again at the next call. Returns what
// was put back.
std::vector<RequeueNote> ApplyRequeueRequests(const stores::Context& ctx,
                                              stores::DeliveryLedger& ledger,
                                              std::vector<SAMPLESPACE::SEvent>& queue,
                                              const std::function<bool()>& saveQueue);

}  // namespace scheduling
