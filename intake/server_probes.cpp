#include "intake/server_probes.h"

#include <exception>

#include "intake/mail_loop.h"

namespace intake {

std::string PopAnswers(net::PopClient& pop, datafolder::ServiceLog& log,
                       const std::function<void()>& connected) {
  try {
    bool loggedIn = true;
    try {
      pop.Open();
    } catch (const net::RouteFailure& failure) {
      ReportPopTokenFailure(log, failure);
      pop.Greet();
      loggedIn = false;
    }
    if (connected) connected();
    if (loggedIn) pop.Close();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string FtpAnswers(net::FtpClient& ftp, const std::function<void()>& connected) {
  try {
    ftp.Open();
    if (connected) connected();
    ftp.Close();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace intake
