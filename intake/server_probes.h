// Whether the intake's servers answer: the start's checks, and a check at
// the start of a tick of a server that did not answer or whose settings
// changed.
#pragma once

#include <functional>
#include <string>

#include "config/prefs.h"
#include "datafolder/service_log.h"
#include "net/clients.h"

namespace intake {

// Empty when the mailbox answers, else why not. `connected` runs once the
// connection stands. A login that only lacked a token is an answer (logged
// once): the server stays in use, and each mail loop asks for a token first.
std::string PopAnswers(net::PopClient& pop, datafolder::ServiceLog& log,
                       const std::function<void()>& connected = {});
// The same over IMAP: logs in and selects `folder`. A server that offers
// no UIDPLUS is noted in the log here, once per check.
std::string ImapAnswers(net::ImapClient& imap, datafolder::ServiceLog& log,
                        const std::string& folder, const std::function<void()>& connected = {});
// The lab mailbox's check by [LabMail] Protocol.
std::string MailboxAnswers(const config::SPrefs& prefs, net::PopClient& pop, net::ImapClient& imap,
                           datafolder::ServiceLog& log,
                           const std::function<void()>& connected = {});
// Empty when the FTP server answers, else why not.
std::string FtpAnswers(net::FtpClient& ftp, const std::function<void()>& connected = {});

}  // namespace intake
