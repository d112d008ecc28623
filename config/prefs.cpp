#include "config/prefs.h"

namespace config {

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
  p.LabMailServer = ini.ReadString("LabMail", "Server", d.LabMailServer);
  p.LabMailUsername = ini.ReadString("LabMail", "Username", d.LabMailUsername);
  p.LabMailPassword = ini.ReadString("LabMail", "Password", d.LabMailPassword);
  p.LabMailPort = ini.ReadInteger("LabMail", "Port", 0);
  p.LabMailUseTLS = ini.ReadBool("LabMail", "useTLS", false);
  p.AllowedSenders = ini.ReadString("LabMail", "AllowedSenders", d.AllowedSenders);
  p.TimerMinutes = ini.ReadInteger("Other", "Timer", 60);
  p.DatastoreDir = ini.ReadString("Other", "DatastoreDir", d.DatastoreDir);
  p.DayMargin = ini.ReadInteger("Other", "DayMargin", 2);
  p.CAFile = ini.ReadString("Other", "CAFile", d.CAFile);
  p.NetTimeout = ini.ReadInteger("Other", "NetTimeout", 60);
  p.SettingsDropIn = ini.ReadBool("Other", "SettingsDropIn", true);
  p.SMSNumber = ini.ReadString("SMS", "Number", d.SMSNumber);
  p.SMSApiKey = ini.ReadString("SMS", "ApiKey", d.SMSApiKey);
  p.SMSApiSecret = ini.ReadString("SMS", "ApiSecret", d.SMSApiSecret);
  p.SMSUrl = ini.ReadString("SMS", "Url", d.SMSUrl);
  return p;
}

std::int64_t TimerIntervalMs(int minutes) {
  return minutes > 0 ? static_cast<std::int64_t>(minutes) * 60000 : 0;
}

std::vector<std::string> DescribePrefs(const SPrefs& p) {
  auto secret = [](const std::string& s) {
    return s.empty() ? std::string("(empty)") : std::string("********");
  };
  auto num = [](int v) { return std::to_string(v); };
  return {
      "[Other] DatastoreDir = " + p.DatastoreDir,
      "[Other] Timer = " + num(p.TimerMinutes),
      "[Other] DayMargin = " + num(p.DayMargin),
      "[Other] NetTimeout = " + num(p.NetTimeout),
      "[Other] CAFile = " + p.CAFile,
      "[Other] SettingsDropIn = " + num(p.SettingsDropIn),
      "[FTP] Server = " + p.FTPServer,
      "[FTP] Port = " + num(p.FTPPort),
      "[FTP] Username = " + p.FTPUsername,
      "[FTP] Password = " + secret(p.FTPPassword),
      "[FTP] useTLS = " + num(p.FTPUseTLS),
      "[EMail] Server = " + p.EMailServer,
      "[EMail] Port = " + num(p.EMailPort),
      "[EMail] Username = " + p.EMailUsername,
      "[EMail] Password = " + secret(p.EMailPassword),
      "[EMail] useTLS = " + num(p.EMailUseTLS),
      "[LabMail] Server = " + p.LabMailServer,
      "[LabMail] Port = " + num(p.LabMailPort),
      "[LabMail] Username = " + p.LabMailUsername,
      "[LabMail] Password = " + secret(p.LabMailPassword),
      "[LabMail] useTLS = " + num(p.LabMailUseTLS),
      "[LabMail] AllowedSenders = " + p.AllowedSenders,
      "[SMS] Url = " + p.SMSUrl,
      "[SMS] Number = " + p.SMSNumber,
      "[SMS] ApiKey = " + secret(p.SMSApiKey),
      "[SMS] ApiSecret = " + secret(p.SMSApiSecret),
  };
}

}  // namespace config
