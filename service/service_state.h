// What the service keeps about itself for `--status` in the store's
// Service folder (Service_State.json). The service log starts afresh at
// every start; this file tells a person, or a monitoring account that may
// not read the settings, what the service last did and what waits for
// them. It is replaced whole after every tick and at stop. It holds texts
// that are already fit for the log, and never a secret.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "datafolder/service_log.h"
#include "intake/receipt_budget.h"
#include "scheduling/requeue.h"

namespace service {

// The format's version; a reader refuses another.
inline constexpr int kStateVersion = 1;

// A report left on its server for a later tick, and why.
struct KeptReport {
  std::string report, why;
  bool operator==(const KeptReport&) const = default;
};

// What one tick did, for the journal, the service manager's status line and
// the state file.
struct TickSummary {
  int mailsHandled = 0;
  int ftpFilesTaken = 0;
  int eventsRaised = 0;
  int notificationsSent = 0;
  int failures = 0;
  std::vector<KeptReport> keptOnServer;
  bool operator==(const TickSummary&) const = default;
};

// "3 mails handled, 0 FTP files taken, ..." for the journal.
std::string TickLine(const TickSummary& tick);

using Problem = datafolder::Problem;

using RequeueNote = scheduling::RequeueNote;

// The intake servers as their last check found them: "connected",
// "unreachable" (tried again at every tick until it answers) or "not
// configured".
struct ServerCheck {
  std::string pop = "not configured", ftp = "not configured";
  // The SMTP server is not checked: used when mail goes out, it is
  // "configured", "failing" (the last message did not go out) or "not
  // configured".
  std::string smtp = "not configured";
  bool operator==(const ServerCheck&) const = default;
};

struct ServiceState {
  double started = 0;         // 0: unknown
  double stopped = 0;         // 0: running, or killed without its stop
  double lastTick = 0;        // 0: no tick yet
  std::int64_t periodMs = 0;  // between ticks; 0: only the tick at start
  TickSummary tick;
  ServerCheck servers;
  std::map<std::string, Problem> problems;      // by the key they were reported under
  std::map<std::string, std::string> setAside;  // a ".bad-" file's path, and why
  std::vector<RequeueNote> requeues;            // the latest last
  intake::ReceiptCounts receipts;               // the lab receipts of the day, by address
  bool operator==(const ServiceState&) const = default;
};

// The most recent requeues kept.
inline constexpr size_t kRequeuesKept = 100;

std::string StateText(const ServiceState& state);
// False when the text is no state file of this version.
bool ParseState(const std::string& text, ServiceState* state);

// Local date-time text "2026-12-16 18:40:07" of a date-time; "" for 0.
std::string StampText(double value);

}  // namespace service
