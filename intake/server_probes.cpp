/*
 * Tries a server by opening and closing a connection, and turns the outcome into text: empty for
 * an answer, else the message of the exception. For the mailbox, a route failure at login is
 * logged and a bare greeting is tried instead, so a lacking token does not count as a dead server.
 * MailboxAnswers picks the protocol from the settings.
 */
#include "intake/server_probes.h"

#include <exception>

#include "datafolder/log.h"
#include "intake/imap_drain.h"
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
      // If the greeting fails too, the outer catch returns its message.
      pop.Greet();
      loggedIn = false;
    }
    // Runs inside the try, so an exception from the callback is also returned as the reason.
    if (connected) connected();
    if (loggedIn) pop.Close();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string ImapAnswers(net::ImapClient& imap, datafolder::ServiceLog& log,
                        const std::string& folder, const std::function<void()>& connected) {
  try {
    try {
      imap.Open(folder);
    } catch (const net::RouteFailure& failure) {
      ReportImapTokenFailure(log, failure);
      imap.Greet();
      if (connected) connected();
      return "";
    }
    // Read while the session is open, but logged only after Close has succeeded.
    const std::string note = RemovalNote(imap.Offers());
    if (connected) connected();
    imap.Close();
    if (!note.empty())
      log.Write("imap", " Lab mail folder " + datafolder::LogSafe(folder) + ": " + note + "," +
                            log.DateTimeSuffix());
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string MailboxAnswers(const config::SPrefs& prefs, net::PopClient& pop, net::ImapClient& imap,
                           datafolder::ServiceLog& log, const std::function<void()>& connected) {
  if (config::UsesImap(prefs)) return ImapAnswers(imap, log, prefs.LabMailFolder, connected);
  return PopAnswers(pop, log, connected);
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
