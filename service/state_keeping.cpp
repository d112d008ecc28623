// The state file: read at start for what outlives a run (the files set
// aside, the requeues), replaced after every tick and at stop.
#include "datafolder/problem_kinds.h"
#include "datafolder/store_layout.h"
#include "service/data_manager.h"

#include "datafolder/log.h"
#include "stores/file_limits.h"

namespace {

std::string ServerState(const std::string& server, bool available) {
  if (server.empty()) return "not configured";
  return available ? "connected" : "unreachable";
}

}  // namespace

void TKarrowinDataManager::LoadState() {
  std::string text;
  service::ServiceState earlier;
  const std::string path = datafolder::StateFile(Prefs.DatastoreDir);
  const platform::Status s = Files.ReadFile(path, &text, stores::kStateFileLimit);
  if (!s.ok() && !s.missing())
    ReportProblem("error", datafolder::problem::kStateRead.Key(),
                  "Cannot read " + path + " (" + s.reason() +
                      "); the files set aside and the requeues it noted are not carried over");
  if (!s.ok() || !service::ParseState(text, &earlier))
    return;  // a first run, or a file no longer readable: nothing to carry
  state.setAside = std::move(earlier.setAside);
  state.requeues = std::move(earlier.requeues);
  // A restart must not give senders a new day's receipts.
  receiptBudget.Restore(std::move(earlier.receipts));
}

void TKarrowinDataManager::KeepOnServer(const std::string& report, const std::string& why) {
  lastTick.keptOnServer.push_back({datafolder::LogSafe(report), datafolder::LogSafe(why)});
}

void TKarrowinDataManager::WriteState() {
  if (Prefs.DatastoreDir.empty()) return;
  state.tick = lastTick;
  state.periodMs = TimerIntervalMs();
  state.servers = {ServerState(Prefs.LabMail.Server, PopAvailable),
                   ServerState(Prefs.FTP.Server, FtpAvailable)};
  state.servers.smtp = Prefs.EMail.Server.empty() ? "not configured"
                       : serviceLog.Problems().count(datafolder::problem::kMailRoute.Key())
                           ? "failing"
                           : "configured";
  state.problems = serviceLog.Problems();
  state.receipts = receiptBudget.counts();
  for (auto& [path, why] : serviceLog.TakeSetAside()) state.setAside[path] = std::move(why);
  state.problems.erase(datafolder::problem::kStateWrite.Key());  // a file written tells it no more
  // A set-aside file counts until a person removes it.
  for (auto it = state.setAside.begin(); it != state.setAside.end();)
    it = Files.Kind(it->first) == platform::FileKind::Missing ? state.setAside.erase(it)
                                                              : std::next(it);
  if (state.requeues.size() > service::kRequeuesKept)
    state.requeues.erase(state.requeues.begin(), state.requeues.end() - service::kRequeuesKept);
  const std::string path = datafolder::StateFile(Prefs.DatastoreDir);
  const platform::Status s = Files.WriteFileAtomic(path, service::StateText(state));
  if (s.ok()) {
    ClearProblem(datafolder::problem::kStateWrite.Key());
    return;
  }
  ReportProblem("error", datafolder::problem::kStateWrite.Key(),
                "Cannot write " + path + " (" + s.reason() + "); --status shows an older state");
}
