// The checks of the intake servers: once at start, and at the start of each
// tick for a server that did not answer or whose settings changed.
#include "datafolder/problem_kinds.h"
#include "intake/server_probes.h"
#include "service/data_manager.h"

namespace {

std::string Address(const config::SServer& server) {
  return server.Server + ":" + std::to_string(server.Port);
}

// The servers by their log category, as the start's entries name them.
std::string LogName(const std::string& category) { return category == "pop" ? "Pop" : "FTP"; }
std::string ProgressName(const std::string& category) { return category == "pop" ? "POP3" : "FTP"; }

}  // namespace

void TKarrowinDataManager::NoteServerCheck(service::ServerWatch& watch,
                                           const config::SServer& server,
                                           const std::string& category,
                                           const std::string& failure) {
  const bool configured = !server.Server.empty();
  const std::string key = datafolder::problem::kServerDown.Key(category);
  const std::string name =
      category == "pop" && config::UsesImap(Prefs) ? std::string("IMAP") : LogName(category);
  switch (service::NoteCheck(&watch, configured, failure.empty())) {
    case service::ServerChange::WentDown:
      // Each tick it is down counts it (RecheckServers).
      serviceLog.ReportProblem(category, key,
                               name + " server " + Address(server) + " does not answer (" +
                                   failure + "); it is tried again at every poll cycle",
                               datafolder::Counting::kByStep);
      break;
    case service::ServerChange::CameBack:
      ClearProblem(key);
      WriteLog(category, " " + name + " server " + Address(server) +
                             " answers again, its reports are taken from now on," +
                             DateTimeSuffix());
      break;
    case service::ServerChange::None:
      break;
  }
}

void TKarrowinDataManager::RecheckServers() {
  const auto recheck = [this](service::ServerWatch& watch, bool& available,
                              const config::SServer& server, const std::string& category,
                              const std::function<std::string()>& answers) {
    const bool configured = !server.Server.empty();
    if (!configured && watch.changed) {
      // A take-over left it without a name: not configured, not used.
      available = false;
      watch = {};
      ClearProblem(datafolder::problem::kServerDown.Key(category));
    }
    if (service::CheckThisTick(watch, configured)) {
      WorkMoved("checking the " + ProgressName(category) + " server " + server.Server, 0);
      const std::string failure = answers();
      available = failure.empty();
      NoteServerCheck(watch, server, category, failure);
    }
    if (watch.down) ++lastTick.failures;
    watch.checked = false;
  };
  recheck(popWatch, PopAvailable, Prefs.LabMail, "pop",
          [this] { return intake::MailboxAnswers(Prefs, *Pop, *Imap, serviceLog); });
  recheck(ftpWatch, FtpAvailable, Prefs.FTP, "ftp",
          [this] { return intake::FtpAnswers(*FtpClient); });
}
