// The service's settings and the rules that read them from the settings file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/ini_file.h"

namespace config {

// Placeholder sender number for SMS until the operator sets [SMS] Number.
inline constexpr const char* kDefaultSmsNumber = "00000000000";

inline constexpr int kDefaultMaxReportMB = 50;
inline constexpr int kDefaultMaxMailParts = 1000;
inline constexpr int kDefaultReceiptsPerAddress = 5;
inline constexpr int kDefaultReceiptsPerDay = 100;
inline constexpr int kDefaultJournalDays = 400;
inline constexpr int kDefaultJournalKeptMB = 500;
inline constexpr int kDefaultMinTickSeconds = 30;

// How a mail account logs in ([LabMail] and [EMail]): with its password, or
// with an OAuth 2.0 access token from the provider's TokenUrl.
struct SAccountAuth {
  std::string Auth = "password";  // as written: "password" or "oauth2"
  std::string TokenUrl;
  std::string ClientId;
  std::string ClientSecret;
  std::string Scope;
  // Set: the refresh-token grant (a person consented once); empty: the
  // client-credentials grant.
  std::string RefreshToken;
  // Auth is "oauth2", in any case.
  bool OAuth2() const;
  bool operator==(const SAccountAuth&) const = default;
};

// One server section of the settings: [FTP], [EMail] or [LabMail].
struct SServer {
  std::string Server;
  std::string Username;
  std::string Password;
  int Port = 0;
  bool UseTLS = false;  // useTLS
  // How the mail accounts log in; FTP always logs in with its password.
  SAccountAuth Auth;
  // [FTP] only. Protocol: "ftp" (FTP, FTPS as useTLS says) or "sftp", as
  // written. With sftp the server's host key must be HostKey (a SHA-256
  // fingerprint, "SHA256:...") or one of the KnownHosts file; with
  // PrivateKeyFile the login is by that key, Password its passphrase.
  std::string Protocol = "ftp";
  std::string HostKey;
  std::string KnownHosts;
  std::string PrivateKeyFile;
  bool operator==(const SServer&) const = default;
};

inline constexpr int kFtpPort = 21;
inline constexpr int kSftpPort = 22;
inline constexpr int kDefaultSettleSeconds = 60;

inline SServer FtpDefaults() {
  SServer ftp;
  ftp.Port = kFtpPort;
  return ftp;
}

// Protocol says sftp, in any case.
bool Sftp(const SServer& server);

struct SPrefs {
  std::string DatastoreDir;
  int TimerMinutes = 60;
  SServer FTP = FtpDefaults();
  SServer EMail;
  SServer LabMail;
  int DayMargin = 2;
  std::string SMSNumber = kDefaultSmsNumber;
  std::string SMSApiKey;
  std::string SMSApiSecret;
  // Settings of this port, not of the original file format.
  std::string SMSUrl;   // [SMS] Url: gateway base, request to Url + "/sms/json"
  std::string CAFile;   // [Other] CAFile: extra CA bundle for TLS peers
  int NetTimeout = 60;  // [Other] NetTimeout, seconds
  // [Other] MaxReportMB: a message or FTP file above this many megabytes
  // (2^20 bytes) stays on its server. A report is held in memory while it
  // is handled, so this bounds the service's memory against any sender.
  int MaxReportMB = kDefaultMaxReportMB;
  // [Other] MaxMailParts: a message of more MIME parts stays on its server,
  // as one above MaxReportMB does: each part costs memory while the message
  // is read, and may become a file in the store.
  int MaxMailParts = kDefaultMaxMailParts;
  // [FTP] SettleSeconds: an upload is taken only once it has not changed
  // for this long, so a file still being written is never cut; 0 takes
  // whatever is listed.
  int SettleSeconds = kDefaultSettleSeconds;
  std::string AllowedSenders;  // [LabMail] AllowedSenders: addresses or @domains
  // [LabMail] Protocol: "pop3" or "imap" (as written). Over IMAP the
  // service drains [LabMail] Folder and moves each handled message to
  // ProcessedFolder, one refused or recognised by no handler to
  // RejectedFolder, instead of deleting it, where they are set.
  std::string LabMailProtocol = "pop3";
  std::string LabMailFolder = "INBOX";
  std::string ProcessedFolder;
  std::string RejectedFolder;
  // [LabMail] Idle: over IMAP, wait between ticks in IDLE on Folder, on a
  // connection of its own, and start a tick as soon as new mail comes.
  bool LabMailIdle = false;
  // [LabMail] ReceiptsPerAddress, ReceiptsPerDay: the most lab receipts sent
  // in a day to one address, and to all of them; 0 sends none. A receipt
  // goes to whatever From a message names.
  int ReceiptsPerAddress = kDefaultReceiptsPerAddress;
  int ReceiptsPerDay = kDefaultReceiptsPerDay;
  // [LabMail] ReplyOnProblem: answer a sender whose mail no handler
  // recognised, or whose report lacks a value its handler needs; only with
  // AllowedSenders set, and only to an allowed sender. ProblemCopyTo: an
  // address that gets a copy of each answer.
  bool ReplyOnProblem = false;
  std::string ProblemCopyTo;
  // [Other] JournalDays: months of the intake journal, and kept copies,
  // older than this many days are removed; JournalKeptMB: the most the kept
  // copies hold together, the oldest removed first.
  int JournalDays = kDefaultJournalDays;
  int JournalKeptMB = kDefaultJournalKeptMB;
  // [Other] SettingsDropIn: take over a settings file dropped into the
  // store. Whoever may write the store's Service folder may then replace
  // every setting; 0 closes that door.
  bool SettingsDropIn = true;
  // [Other] SettingsDropInFrom: the accounts besides root whose dropped
  // settings file is taken over (names, separated by commas or blanks).
  std::string SettingsDropInFrom;
  // [Other] WatchDropIns: a drop-in written into the store's Service folder
  // starts a tick a few seconds later instead of at the timer's.
  bool WatchDropIns = false;
  // [Other] MinTickSeconds: the least time from the end of one tick to an
  // early one (each tick also runs the five FTP steps).
  int MinTickSeconds = kDefaultMinTickSeconds;
};

// Reads every key; an absent key (or a non-integer number) gives its default.
SPrefs ReadPrefs(const IniFile& ini);
// One server section, with its Auth keys when `withAuth`.
SServer ReadServer(const IniFile& ini, const char* section, int defaultPort, bool withAuth);

// The size limit of a report in bytes.
std::int64_t MaxReportBytes(const SPrefs& prefs);

// Timer period of a TimerMinutes value in milliseconds; 0 (and any negative
// value) means the timer never fires.
std::int64_t TimerIntervalMs(int minutes);

// What is wrong with an account's Auth settings, or empty.
std::string AuthProblem(const SAccountAuth& auth);

// [LabMail] Protocol is imap, in any case; any other value is POP3.
bool UsesImap(const SPrefs& prefs);
// What is wrong with [LabMail] Protocol, or empty.
std::string ProtocolProblem(const SPrefs& prefs);

// "name = value" lines of the effective settings, secrets masked.
std::vector<std::string> DescribePrefs(const SPrefs& prefs);

}  // namespace config
