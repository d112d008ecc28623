// What the intake works with, handed in by the service for each operation,
// and what an operation did, handed back for the tick's summary.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/progress.h"
#include "records/records.h"
#include "stores/context.h"
#include "stores/intake_journal.h"

namespace intake {

struct Context : stores::Context {
  const platform::Progress& progress;  // may be empty
  const std::vector<SAMPLESPACE::TTaskData>& tasks;
  // The event queue: the service's master copy, which the intake appends
  // to, and the rewrite of its mirror; false (logged) when it failed.
  std::vector<SAMPLESPACE::SEvent>& queue;
  std::function<bool(platform::Durability)> saveQueueMirror;
  // What came in and what became of it; none: not told.
  stores::IntakeJournal* journal = nullptr;
};

// What an intake operation did, for the tick's summary.
struct Outcome {
  int mailsHandled = 0;
  int ftpFilesTaken = 0;
  int eventsRaised = 0;
  int failures = 0;
  // Reports left on their servers for a later tick, and why.
  std::vector<std::pair<std::string, std::string>> keptOnServer;
  // Routine lines for the terminal, never for the log.
  std::vector<std::string> notes;

  void Keep(const std::string& report, const std::string& why) {
    keptOnServer.emplace_back(report, why);
  }
  // Adds what a part of the operation did, after what came before it.
  void Add(const Outcome& part) {
    mailsHandled += part.mailsHandled;
    ftpFilesTaken += part.ftpFilesTaken;
    eventsRaised += part.eventsRaised;
    failures += part.failures;
    keptOnServer.insert(keptOnServer.end(), part.keptOnServer.begin(), part.keptOnServer.end());
    notes.insert(notes.end(), part.notes.begin(), part.notes.end());
  }
};

}  // namespace intake
