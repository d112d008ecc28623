// What --status reports about a data store, read from the store alone: the
// state file the service keeps, the queue file or its mirror, the dead
// letters and the files set aside. It takes no lock and writes nothing, so
// it is safe while the service runs, and it needs no settings, so a
// monitoring account may run it with --datastore.
#pragma once

#include <string>
#include <vector>

#include "intake/intake_ledger.h"
#include "platform/file_system.h"
#include "service/service_state.h"
#include "stores/delivery_ledger.h"
#include "stores/intake_journal.h"

namespace service {

using stores::ShortDigest;

struct QueuedEvent {
  std::string digest;  // the full digest
  double due = 0;
  std::string method, recipients, label;  // a waiting event's recipients: those it waits for
  std::string reason;                     // a dead letter's, when the record gives one
  // The routes of a waiting event the delivery ledger shows served:
  // "3 by email".
  std::vector<std::string> served;
};

// Who may use the store, as the caller finds it from the folders' owners
// and modes (the status itself reads through the file system alone).
struct StoreAccess {
  std::string group = "";    // the store folder's group; "" when not known
  std::string account = "";  // the account the service runs as; "" when not known
  // Why that account cannot write the Service folder ("" when it can, or
  // when that is not known): "owner root, group root, mode 0755", or "a
  // read-only file system".
  std::string cannotWrite = "";
  // What to do about it; "" for the store's group and modes.
  std::string mend = "";
};

struct StoreStatus {
  std::string store;
  std::string unreadable;   // why the status cannot be read; empty when it can
  bool unwritable = false;  // the reason is that the service cannot write the store
  ServiceState state;
  std::string queueFile;  // where the waiting events were read
  std::vector<QueuedEvent> waiting, deadLetters;
  std::vector<std::pair<std::string, std::string>> setAside;  // file, why
  // Reports the service died on twice in a row, from the intake ledger.
  std::vector<intake::AsideReport> keptAside;
  std::vector<std::string> attention;  // what needs a person, one line each
  // What the intake journal shows of the last day, as notes: they need no
  // person (spam alone would make them many).
  stores::JournalCounts lastDay;
  std::vector<std::string> notes;
  // The store files that could not be read, one line each: the rest of the
  // status is read all the same.
  std::vector<std::string> readFailures;
};

StoreStatus ReadStoreStatus(platform::FileSystem& files, const std::string& store, double now,
                            const StoreAccess& access = {});

// Why --status cannot read the settings file it was pointed to, and what to
// do instead; `read` is how reading it failed, `serviceUser` the account
// the service runs as.
std::string SettingsUnreadable(const std::string& settingsFile, const platform::Status& read,
                               const std::string& serviceUser);

// --status exit codes.
inline constexpr int kStatusOk = 0, kStatusNeedsPerson = 1, kStatusUnreadable = 3;
int StatusExitCode(const StoreStatus& status);

std::string StatusText(const StoreStatus& status);

// The version of --status --json. 2: date-times in ISO 8601 with their
// offset from UTC ("2026-12-16T06:00:02+01:00", the receipts' day
// "2026-12-16"); each problem says whether it needs a person and what
// clears it. 1 had local "2026-12-16 06:00:02" texts and a day number.
inline constexpr int kStatusJsonVersion = 2;
std::string StatusJson(const StoreStatus& status);

}  // namespace service
