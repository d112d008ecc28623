/*
 * Turns a parsed settings file into an SPrefs, and an SPrefs back into printable lines. ReadPrefs
 * goes section by section, using ReadServer and ReadAuth for the parts that server sections share,
 * and replaces certain out-of-range numbers by their defaults. The words for protocol and login
 * are kept as written and judged later, ignoring case, by Sftp, UsesImap and OAuth2. AuthProblem
 * and ProtocolProblem report a bad word as text and change nothing. DescribePrefs puts its lines
 * in a fixed order and masks secrets.
 */
#include "config/prefs.h"

#include "platform/strings.h"

namespace config {

namespace {

// The fallbacks come from a default-constructed SAccountAuth, so the struct stays the one place
// that defines them: without an Auth key the result is "password".
SAccountAuth ReadAuth(const IniFile& ini, const char* section) {
  const SAccountAuth d;
  SAccountAuth a;
  a.Auth = ini.ReadString(section, "Auth", d.Auth);
  a.TokenUrl = ini.ReadString(section, "TokenUrl", d.TokenUrl);
  a.ClientId = ini.ReadString(section, "ClientId", d.ClientId);
  a.ClientSecret = ini.ReadString(section, "ClientSecret", d.ClientSecret);
  a.Scope = ini.ReadString(section, "Scope", d.Scope);
  a.RefreshToken = ini.ReadString(section, "RefreshToken", d.RefreshToken);
  return a;
}

// The mask has the same length for every secret, so it does not give away how long the value is.
// An empty one is shown as such, which lets an operator see that a key is not set.
std::string Secret(const std::string& s) { return s.empty() ? "(empty)" : "********"; }

// Appends to `lines`, so the place of the call decides where the block stands in the output.
void DescribeAuth(std::vector<std::string>& lines, const std::string& section,
                  const SAccountAuth& a) {
  lines.push_back(section + " Auth = " + a.Auth);
  // The remaining keys matter only to a token login, so a password account prints just its Auth
  // line.
  if (!a.OAuth2()) return;
  lines.push_back(section + " TokenUrl = " + a.TokenUrl);
  lines.push_back(section + " ClientId = " + a.ClientId);
  lines.push_back(section + " ClientSecret = " + Secret(a.ClientSecret));
  lines.push_back(section + " Scope = " + a.Scope);
  lines.push_back(section + " RefreshToken = " + Secret(a.RefreshToken));
}

// `section` comes with its brackets, as in "[FTP]", because it is used as the prefix of each line.
// Pass withAuth as false where the login lines are not wanted or must come later.
void DescribeServer(std::vector<std::string>& lines, const std::string& section,
                    const SServer& server, bool withAuth) {
  lines.insert(lines.end(), {
                                section + " Server = " + server.Server,
                                section + " Port = " + std::to_string(server.Port),
                                section + " Username = " + server.Username,
                                section + " Password = " + Secret(server.Password),
                                section + " useTLS = " + std::to_string(server.UseTLS),
                            });
  if (withAuth) DescribeAuth(lines, section, server.Auth);
}

}  // namespace

// Auth keeps the spelling of the file, so the comparison ignores case: "OAuth2" counts as well.
bool SAccountAuth::OAuth2() const { return platform::EqualsNoCase(Auth, "oauth2"); }

std::string AuthProblem(const SAccountAuth& a) {
  if (!a.OAuth2()) {
    if (platform::EqualsNoCase(a.Auth, "password")) return "";
    return "Auth=" + a.Auth + " is neither password nor oauth2; the password is used";
  }
  // The token request carries the client secret or the refresh token.
  if (!platform::Lower(a.TokenUrl).starts_with("https://") || a.TokenUrl.size() <= 8)
    return "TokenUrl \"" + a.TokenUrl + "\" is not an https:// address; no token is requested";
  return "";
}

bool UsesImap(const SPrefs& prefs) { return platform::EqualsNoCase(prefs.LabMailProtocol, "imap"); }

// An unknown word is only reported here; UsesImap is false for it, so the message and the
// behaviour agree on POP3.
std::string ProtocolProblem(const SPrefs& prefs) {
  if (UsesImap(prefs) || platform::EqualsNoCase(prefs.LabMailProtocol, "pop3")) return "";
  return "Protocol=" + prefs.LabMailProtocol + " is neither pop3 nor imap; POP3 is used";
}

// Builds a fresh SServer, so fields it does not read, such as Protocol and HostKey, hold their
// struct defaults and are for the caller to fill. defaultPort is used when Port is absent or not
// an integer.
SServer ReadServer(const IniFile& ini, const char* section, int defaultPort, bool withAuth) {
  SServer server;
  server.Server = ini.ReadString(section, "Server", "");
  server.Username = ini.ReadString(section, "Username", "");
  server.Password = ini.ReadString(section, "Password", "");
  server.Port = ini.ReadInteger(section, "Port", defaultPort);
  server.UseTLS = ini.ReadBool(section, "useTLS", false);
  if (withAuth) server.Auth = ReadAuth(ini, section);
  return server;
}

bool Sftp(const SServer& server) { return platform::EqualsNoCase(server.Protocol, "sftp"); }

// Starts from defaults and overwrites field by field. ReadInteger falls back for text that is no
// integer, but a number out of range gets through, hence the checks after some of the reads.
SPrefs ReadPrefs(const IniFile& ini) {
  const SPrefs d;  // the defaults
  SPrefs p;
  // Read in the order the settings file documents them.
  const std::string protocol = ini.ReadString("FTP", "Protocol", d.FTP.Protocol);
  // Protocol is read before the server because it decides the default port: 22 for sftp, else 21.
  // A Port key in the file wins over both.
  p.FTP = ReadServer(ini, "FTP", platform::EqualsNoCase(protocol, "sftp") ? kSftpPort : kFtpPort,
                     false);
  // Must follow the assignment of p.FTP above, which would otherwise put the default "ftp" back.
  p.FTP.Protocol = protocol;
  p.FTP.HostKey = ini.ReadString("FTP", "HostKey", "");
  p.FTP.KnownHosts = ini.ReadString("FTP", "KnownHosts", "");
  p.FTP.PrivateKeyFile = ini.ReadString("FTP", "PrivateKeyFile", "");
  // A negative time would take files still being written.
  p.SettleSeconds = ini.ReadInteger("FTP", "SettleSeconds", kDefaultSettleSeconds);
  if (p.SettleSeconds < 0) p.SettleSeconds = kDefaultSettleSeconds;
  p.EMail = ReadServer(ini, "EMail", 0, true);
  p.LabMail = ReadServer(ini, "LabMail", 0, true);
  p.AllowedSenders = ini.ReadString("LabMail", "AllowedSenders", d.AllowedSenders);
  p.LabMailProtocol = ini.ReadString("LabMail", "Protocol", d.LabMailProtocol);
  p.LabMailFolder = ini.ReadString("LabMail", "Folder", d.LabMailFolder);
  // A key written with no value reads as empty rather than absent, so "Folder=" needs this second
  // step to become INBOX.
  if (p.LabMailFolder.empty()) p.LabMailFolder = d.LabMailFolder;
  p.ProcessedFolder = ini.ReadString("LabMail", "ProcessedFolder", d.ProcessedFolder);
  p.RejectedFolder = ini.ReadString("LabMail", "RejectedFolder", d.RejectedFolder);
  p.LabMailIdle = ini.ReadBool("LabMail", "Idle", false);
  p.ReceiptsPerAddress =
      ini.ReadInteger("LabMail", "ReceiptsPerAddress", kDefaultReceiptsPerAddress);
  // Zero is kept, since it means that no receipts are sent; only negative numbers fall back. The
  // daily total below follows the same rule.
  if (p.ReceiptsPerAddress < 0) p.ReceiptsPerAddress = kDefaultReceiptsPerAddress;
  p.ReceiptsPerDay = ini.ReadInteger("LabMail", "ReceiptsPerDay", kDefaultReceiptsPerDay);
  if (p.ReceiptsPerDay < 0) p.ReceiptsPerDay = kDefaultReceiptsPerDay;
  p.ReplyOnProblem = ini.ReadBool("LabMail", "ReplyOnProblem", false);
  p.ProblemCopyTo = ini.ReadString("LabMail", "ProblemCopyTo", d.ProblemCopyTo);
  // Not checked for range here: TimerIntervalMs turns zero and negative minutes into 0.
  p.TimerMinutes = ini.ReadInteger("Other", "Timer", 60);
  p.DatastoreDir = ini.ReadString("Other", "DatastoreDir", d.DatastoreDir);
  p.DayMargin = ini.ReadInteger("Other", "DayMargin", 2);
  p.CAFile = ini.ReadString("Other", "CAFile", d.CAFile);
  p.NetTimeout = ini.ReadInteger("Other", "NetTimeout", 60);
  // No limit at all would let one sender take the machine's memory.
  p.MaxReportMB = ini.ReadInteger("Other", "MaxReportMB", kDefaultMaxReportMB);
  if (p.MaxReportMB < 1) p.MaxReportMB = kDefaultMaxReportMB;
  p.MaxMailParts = ini.ReadInteger("Other", "MaxMailParts", kDefaultMaxMailParts);
  // Unlike the receipt limits, zero falls back too, so this limit cannot be switched off.
  if (p.MaxMailParts < 1) p.MaxMailParts = kDefaultMaxMailParts;
  p.JournalDays = ini.ReadInteger("Other", "JournalDays", kDefaultJournalDays);
  if (p.JournalDays < 1) p.JournalDays = kDefaultJournalDays;
  p.JournalKeptMB = ini.ReadInteger("Other", "JournalKeptMB", kDefaultJournalKeptMB);
  // Zero is allowed here, while JournalDays above must be at least 1.
  if (p.JournalKeptMB < 0) p.JournalKeptMB = kDefaultJournalKeptMB;
  p.SettingsDropIn = ini.ReadBool("Other", "SettingsDropIn", true);
  p.SettingsDropInFrom = ini.ReadString("Other", "SettingsDropInFrom", d.SettingsDropInFrom);
  p.WatchDropIns = ini.ReadBool("Other", "WatchDropIns", false);
  p.MinTickSeconds = ini.ReadInteger("Other", "MinTickSeconds", kDefaultMinTickSeconds);
  if (p.MinTickSeconds < 0) p.MinTickSeconds = kDefaultMinTickSeconds;
  p.SMSNumber = ini.ReadString("SMS", "Number", d.SMSNumber);
  p.SMSApiKey = ini.ReadString("SMS", "ApiKey", d.SMSApiKey);
  p.SMSApiSecret = ini.ReadString("SMS", "ApiSecret", d.SMSApiSecret);
  p.SMSUrl = ini.ReadString("SMS", "Url", d.SMSUrl);
  return p;
}

std::int64_t MaxReportBytes(const SPrefs& prefs) {
  // Widened before the shift: 50 gives 52428800, and 2048 or more would no longer fit in a 32-bit
  // int.
  return static_cast<std::int64_t>(prefs.MaxReportMB) << 20;
}

std::int64_t TimerIntervalMs(int minutes) {
  // Widened before multiplying, since 35792 minutes already exceed a 32-bit int in milliseconds.
  return minutes > 0 ? static_cast<std::int64_t>(minutes) * 60000 : 0;
}

// The order of the lines is part of the result: a test compares the whole list. A new setting
// needs a line here, passed through Secret if it must not be shown.
std::vector<std::string> DescribePrefs(const SPrefs& p) {
  // Takes an int, so flags are printed as 0 or 1, the form in which the file writes them.
  auto num = [](int v) { return std::to_string(v); };
  std::vector<std::string> lines = {
      "[Other] DatastoreDir = " + p.DatastoreDir,
      "[Other] Timer = " + num(p.TimerMinutes),
      "[Other] DayMargin = " + num(p.DayMargin),
      "[Other] NetTimeout = " + num(p.NetTimeout),
      "[Other] MaxReportMB = " + num(p.MaxReportMB),
      "[Other] MaxMailParts = " + num(p.MaxMailParts),
      "[Other] JournalDays = " + num(p.JournalDays),
      "[Other] JournalKeptMB = " + num(p.JournalKeptMB),
      "[Other] CAFile = " + p.CAFile,
      "[Other] SettingsDropIn = " + num(p.SettingsDropIn),
      "[Other] SettingsDropInFrom = " + p.SettingsDropInFrom,
      "[Other] WatchDropIns = " + num(p.WatchDropIns),
      "[Other] MinTickSeconds = " + num(p.MinTickSeconds),
  };
  DescribeServer(lines, "[FTP]", p.FTP, false);
  lines.push_back("[FTP] Protocol = " + p.FTP.Protocol);
  // These keys have a meaning only over SFTP, so plain FTP leaves them out.
  if (Sftp(p.FTP)) {
    lines.push_back("[FTP] HostKey = " + p.FTP.HostKey);
    lines.push_back("[FTP] KnownHosts = " + p.FTP.KnownHosts);
    lines.push_back("[FTP] PrivateKeyFile = " + p.FTP.PrivateKeyFile);
  }
  lines.push_back("[FTP] SettleSeconds = " + num(p.SettleSeconds));
  DescribeServer(lines, "[EMail]", p.EMail, true);
  // The login lines are held back here and added after the other [LabMail] lines below.
  DescribeServer(lines, "[LabMail]", p.LabMail, false);
  lines.push_back("[LabMail] Protocol = " + p.LabMailProtocol);
  // The folders and Idle apply to IMAP alone, so they are not listed for POP3.
  if (UsesImap(p)) {
    lines.push_back("[LabMail] Folder = " + p.LabMailFolder);
    lines.push_back("[LabMail] ProcessedFolder = " + p.ProcessedFolder);
    lines.push_back("[LabMail] RejectedFolder = " + p.RejectedFolder);
    lines.push_back("[LabMail] Idle = " + num(p.LabMailIdle));
  }
  lines.push_back("[LabMail] AllowedSenders = " + p.AllowedSenders);
  lines.push_back("[LabMail] ReceiptsPerAddress = " + num(p.ReceiptsPerAddress));
  lines.push_back("[LabMail] ReceiptsPerDay = " + num(p.ReceiptsPerDay));
  lines.push_back("[LabMail] ReplyOnProblem = " + num(p.ReplyOnProblem));
  lines.push_back("[LabMail] ProblemCopyTo = " + p.ProblemCopyTo);
  DescribeAuth(lines, "[LabMail]", p.LabMail.Auth);
  lines.insert(lines.end(), {
                                "[SMS] Url = " + p.SMSUrl,
                                "[SMS] Number = " + p.SMSNumber,
                                "[SMS] ApiKey = " + Secret(p.SMSApiKey),
                                "[SMS] ApiSecret = " + Secret(p.SMSApiSecret),
                            });
  return lines;
}

}  // namespace config
