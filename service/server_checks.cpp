// The checks of the intake servers: once at start, and at the start of each
// tick for a server that did not answer or whose settings changed.
#include "intake/mail_loop.h"
#include "service/data_manager.h"

namespace {

std::string Address(const config::SServer& server) {
  return server.Server + ":" + std::to_string(server.Port);
}

// The servers by their log category, as the start's entries name them.
std::string LogName(const std::string& category) { return category == "pop" ? "Pop" : "FTP"; }
std::string ProgressName(const std::string& category) { return category == "pop" ? "POP3" : "FTP"; }

}  // namespace

std::string TKarrowinDataManager::PopAnswers(const std::function<void()>& connected) {
  try {
    bool loggedIn = true;
    try {
      Pop->Open();
    } catch (const net::RouteFailure& failure) {
      // Only the login lacked a token: a server that answers stays in use,
      // and each mail loop asks for a token first.
      intake::ReportPopTokenFailure(serviceLog, failure);
      Pop->Greet();
      loggedIn = false;
    }
    if (connected) connected();
    if (loggedIn) Pop->Close();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string TKarrowinDataManager::FtpAnswers(const std::function<void()>& connected) {
  try {
    FtpClient->Open();
    if (connected) connected();
    FtpClient->Close();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

void TKarrowinDataManager::NoteServerCheck(service::ServerWatch& watch,
                                           const config::SServer& server,
                                           const std::string& category,
                                           const std::string& failure) {
  const bool configured = !server.Server.empty();
  const std::string key = "server-down:" + category;
  const std::string name = LogName(category);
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
      ClearProblem("server-down:" + category);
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
  recheck(popWatch, PopAvailable, Prefs.LabMail, "pop", [this] { return PopAnswers(); });
  recheck(ftpWatch, FtpAvailable, Prefs.FTP, "ftp", [this] { return FtpAnswers(); });
}
