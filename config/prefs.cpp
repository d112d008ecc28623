#include "config/prefs.h"

#include <strings.h>

namespace config {

namespace {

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

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

std::string Secret(const std::string& s) { return s.empty() ? "(empty)" : "********"; }

void DescribeAuth(std::vector<std::string>& lines, const std::string& section,
                  const SAccountAuth& a) {
  lines.push_back(section + " Auth = " + a.Auth);
  if (!a.OAuth2()) return;
  lines.push_back(section + " TokenUrl = " + a.TokenUrl);
  lines.push_back(section + " ClientId = " + a.ClientId);
  lines.push_back(section + " ClientSecret = " + Secret(a.ClientSecret));
  lines.push_back(section + " Scope = " + a.Scope);
  lines.push_back(section + " RefreshToken = " + Secret(a.RefreshToken));
}

}  // namespace

bool SAccountAuth::OAuth2() const { return EqualsIgnoringCase(Auth, "oauth2"); }

std::string AuthProblem(const SAccountAuth& a) {
  if (!a.OAuth2()) {
    if (EqualsIgnoringCase(a.Auth, "password")) return "";
    return "Auth=" + a.Auth + " is neither password nor oauth2; the password is used";
  }
  // The token request carries the client secret or the refresh token.
  if (strncasecmp(a.TokenUrl.c_str(), "https://", 8) != 0 || a.TokenUrl.size() <= 8)
    return "TokenUrl \"" + a.TokenUrl + "\" is not an https:// address; no token is requested";
  return "";
}

SPrefs ReadPrefs(const IniFile& ini) {
  const SPrefs d;  // the defaults
  SPrefs p;
  // Read in the order the settings file documents them.
  p.FTPServer = ini.ReadString("FTP", "Server", d.FTPServer);
  p.FTPUsername = ini.ReadString("FTP", "Username", d.FTPUsername);
  p.FTPPassword = ini.ReadString("FTP", "Password", d.FTPPassword);
  p.FTPPort = ini.ReadInteger("FTP", "Port", 21);
  p.FTPUseTLS = ini.ReadBool("FTP", "useTLS", false);
  p.EMailServer = ini.ReadString("EMail", "Server", d.EMailServer);
  p.EMailUsername = ini.ReadString("EMail", "Username", d.EMailUsername);
  p.EMailPassword = ini.ReadString("EMail", "Password", d.EMailPassword);
  p.EMailPort = ini.ReadInteger("EMail", "Port", 0);
  p.EMailUseTLS = ini.ReadBool("EMail", "useTLS", false);
  p.EMailAuth = ReadAuth(ini, "EMail");
  p.LabMailServer = ini.ReadString("LabMail", "Server", d.LabMailServer);
  p.LabMailUsername = ini.ReadString("LabMail", "Username", d.LabMailUsername);
  p.LabMailPassword = ini.ReadString("LabMail", "Password", d.LabMailPassword);
  p.LabMailPort = ini.ReadInteger("LabMail", "Port", 0);
  p.LabMailUseTLS = ini.ReadBool("LabMail", "useTLS", false);
  p.AllowedSenders = ini.ReadString("LabMail", "AllowedSenders", d.AllowedSenders);
  p.LabMailAuth = ReadAuth(ini, "LabMail");
  p.TimerMinutes = ini.ReadInteger("Other", "Timer", 60);
  p.DatastoreDir = ini.ReadString("Other", "DatastoreDir", d.DatastoreDir);
  p.DayMargin = ini.ReadInteger("Other", "DayMargin", 2);
  p.CAFile = ini.ReadString("Other", "CAFile", d.CAFile);
  p.NetTimeout = ini.ReadInteger("Other", "NetTimeout", 60);
  // No limit at all would let one sender take the machine's memory.
  p.MaxReportMB = ini.ReadInteger("Other", "MaxReportMB", kDefaultMaxReportMB);
  if (p.MaxReportMB < 1) p.MaxReportMB = kDefaultMaxReportMB;
  p.SettingsDropIn = ini.ReadBool("Other", "SettingsDropIn", true);
  p.SMSNumber = ini.ReadString("SMS", "Number", d.SMSNumber);
  p.SMSApiKey = ini.ReadString("SMS", "ApiKey", d.SMSApiKey);
  p.SMSApiSecret = ini.ReadString("SMS", "ApiSecret", d.SMSApiSecret);
  p.SMSUrl = ini.ReadString("SMS", "Url", d.SMSUrl);
  return p;
}

std::int64_t MaxReportBytes(const SPrefs& prefs) {
  return static_cast<std::int64_t>(prefs.MaxReportMB) << 20;
}

std::int64_t TimerIntervalMs(int minutes) {
  return minutes > 0 ? static_cast<std::int64_t>(minutes) * 60000 : 0;
}

std::vector<std::string> DescribePrefs(const SPrefs& p) {
  auto num = [](int v) { return std::to_string(v); };
  std::vector<std::string> lines = {
      "[Other] DatastoreDir = " + p.DatastoreDir,
      "[Other] Timer = " + num(p.TimerMinutes),
      "[Other] DayMargin = " + num(p.DayMargin),
      "[Other] NetTimeout = " + num(p.NetTimeout),
      "[Other] MaxReportMB = " + num(p.MaxReportMB),
      "[Other] CAFile = " + p.CAFile,
      "[Other] SettingsDropIn = " + num(p.SettingsDropIn),
      "[FTP] Server = " + p.FTPServer,
      "[FTP] Port = " + num(p.FTPPort),
      "[FTP] Username = " + p.FTPUsername,
      "[FTP] Password = " + Secret(p.FTPPassword),
      "[FTP] useTLS = " + num(p.FTPUseTLS),
      "[EMail] Server = " + p.EMailServer,
      "[EMail] Port = " + num(p.EMailPort),
      "[EMail] Username = " + p.EMailUsername,
      "[EMail] Password = " + Secret(p.EMailPassword),
      "[EMail] useTLS = " + num(p.EMailUseTLS),
  };
  DescribeAuth(lines, "[EMail]", p.EMailAuth);
  lines.insert(lines.end(), {
                                "[LabMail] Server = " + p.LabMailServer,
                                "[LabMail] Port = " + num(p.LabMailPort),
                                "[LabMail] Username = " + p.LabMailUsername,
                                "[LabMail] Password = " + Secret(p.LabMailPassword),
                                "[LabMail] useTLS = " + num(p.LabMailUseTLS),
                                "[LabMail] AllowedSenders = " + p.AllowedSenders,
                            });
  DescribeAuth(lines, "[LabMail]", p.LabMailAuth);
  lines.insert(lines.end(), {
                                "[SMS] Url = " + p.SMSUrl,
                                "[SMS] Number = " + p.SMSNumber,
                                "[SMS] ApiKey = " + Secret(p.SMSApiKey),
                                "[SMS] ApiSecret = " + Secret(p.SMSApiSecret),
                            });
  return lines;
}

}  // namespace config
