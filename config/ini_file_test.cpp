/*
 * Pins down how settings text becomes values, first through IniFile alone and then through
 * config::ReadPrefs on top of it. Each test parses a literal string, so no settings file is needed
 * on disk. The later tests cover the defaults, the size and timer conversions, and the masking in
 * config::DescribePrefs.
 */
#include "config/ini_file.h"

#include <gtest/gtest.h>

#include "config/prefs.h"

namespace {

using config::IniFile;

// One text mixes both line endings, both comment signs, a repeated key and a repeated section, so
// that each reading rule meets the others.
TEST(IniFile, ReadsTheWayTheProfileFunctionsDo) {
  IniFile ini = IniFile::Parse(
      "; written by the settings program\r\n"
      "[other]\r\n"
      "DatastoreDir = /srv/karrowin store \r\n"
      "timer=5\r\n"
      "Timer=9\r\n"
      "# a comment\r\n"
      "[EMail]\n"
      "Password= pa ss;word #1 \n"
      "Quoted=\"  spaced  \"\n"
      "Server\n"
      "[OTHER]\n"
      "DayMargin=4\n");
  // Section and key match in any case, and blanks around the value go while the one inside it
  // stays.
  EXPECT_EQ(ini.ReadString("Other", "DATASTOREDIR", ""), "/srv/karrowin store");
  EXPECT_EQ(ini.ReadInteger("Other", "Timer", 60), 5);  // first duplicate wins
  // A ';' or '#' inside a value belongs to the value; it does not start a comment there.
  EXPECT_EQ(ini.ReadString("EMail", "Password", ""), "pa ss;word #1");
  // Quotes are stripped but protect the blanks between them.
  EXPECT_EQ(ini.ReadString("EMail", "Quoted", ""), "  spaced  ");
  EXPECT_EQ(ini.ReadString("EMail", "Server", "none"), "none");  // no '=': no key
  EXPECT_EQ(ini.ReadInteger("Other", "DayMargin", 2), 2);        // repeated section ignored
}

TEST(IniFile, IntegersAndFlagsFallBackOnNonIntegers) {
  IniFile ini = IniFile::Parse("[S]\nA=12\nB=twelve\nC=\nD=0x1F\nT=1\nF=0\nX=yes\n");
  EXPECT_EQ(ini.ReadInteger("S", "A", 7), 12);
  EXPECT_EQ(ini.ReadInteger("S", "B", 7), 7);
  EXPECT_EQ(ini.ReadInteger("S", "C", 7), 7);
  // Hexadecimal is accepted: 0x1F is 16 + 15 = 31.
  EXPECT_EQ(ini.ReadInteger("S", "D", 7), 31);
  EXPECT_EQ(ini.ReadInteger("S", "Missing", 7), 7);
  EXPECT_TRUE(ini.ReadBool("S", "T", false));
  // The fallback is the opposite of the expected value, so this passes only if the 0 was really
  // read.
  EXPECT_FALSE(ini.ReadBool("S", "F", true));
  EXPECT_FALSE(ini.ReadBool("S", "X", false));
}

TEST(Prefs, DefaultsWhenKeysAreMissing) {
  config::SPrefs p = config::ReadPrefs(IniFile::Parse(""));
  EXPECT_EQ(p.TimerMinutes, 60);
  EXPECT_EQ(p.FTP.Port, 21);
  // Mail accounts have no usual port here, so an absent one stays 0, unlike FTP's 21.
  EXPECT_EQ(p.EMail.Port, 0);
  EXPECT_EQ(p.DayMargin, 2);
  EXPECT_EQ(p.NetTimeout, 60);
  EXPECT_EQ(p.MaxReportMB, 50);
  EXPECT_EQ(p.SMSNumber, config::kDefaultSmsNumber);
  EXPECT_TRUE(p.FTP.Server.empty());
  EXPECT_TRUE(p.SMSUrl.empty());
  EXPECT_FALSE(p.LabMail.UseTLS);
  EXPECT_TRUE(p.SettingsDropIn);
}

TEST(Prefs, ReadsEveryKey) {
  config::SPrefs p = config::ReadPrefs(IniFile::Parse(
      "[FTP]\nServer=ftp.local\nUsername=fu\nPassword=fp\nPort=2121\nuseTLS=1\n"
      "[EMail]\nServer=smtp.local\nUsername=svc@x\nPassword=ep\nPort=587\nuseTLS=1\n"
      "[LabMail]\nServer=pop.local\nUsername=lab\nPassword=lp\nPort=995\nuseTLS=2\n"
      "AllowedSenders=@lab.example\n"
      "[Other]\nTimer=5\nDatastoreDir=/srv/k\nDayMargin=3\nCAFile=/etc/ca.pem\nNetTimeout=9\n"
      "SettingsDropIn=0\nMaxReportMB=7\n"
      "[SMS]\nNumber=15550001111\nApiKey=k1\nApiSecret=s1\nUrl=https://gw.local\n"));
  EXPECT_EQ(p.FTP.Server, "ftp.local");
  EXPECT_EQ(p.FTP.Port, 2121);
  EXPECT_TRUE(p.FTP.UseTLS);
  EXPECT_EQ(p.EMail.Username, "svc@x");
  EXPECT_EQ(p.EMail.Port, 587);
  EXPECT_TRUE(p.EMail.UseTLS);
  EXPECT_EQ(p.LabMail.Password, "lp");
  // The text says useTLS=2: a flag is on for this value too, not just for 1.
  EXPECT_TRUE(p.LabMail.UseTLS);
  EXPECT_EQ(p.AllowedSenders, "@lab.example");
  EXPECT_EQ(p.TimerMinutes, 5);
  EXPECT_EQ(p.DatastoreDir, "/srv/k");
  EXPECT_EQ(p.DayMargin, 3);
  EXPECT_EQ(p.CAFile, "/etc/ca.pem");
  EXPECT_EQ(p.NetTimeout, 9);
  EXPECT_EQ(p.MaxReportMB, 7);
  EXPECT_FALSE(p.SettingsDropIn);
  EXPECT_EQ(p.SMSNumber, "15550001111");
  EXPECT_EQ(p.SMSApiSecret, "s1");
  EXPECT_EQ(p.SMSUrl, "https://gw.local");
}

// The limit cannot be switched off: a value below one megabyte is the default.
TEST(Prefs, ReportSizeLimit) {
  // The last case is the largest int: its byte count needs 64 bits, so a shift done in int would
  // fail here.
  const std::pair<const char*, long long> cases[] = {
      {"", 50LL << 20},   {"1", 1LL << 20},  {"0", 50LL << 20},
      {"-4", 50LL << 20}, {"x", 50LL << 20}, {"2147483647", 2147483647LL << 20}};
  for (const auto& [value, bytes] : cases) {
    const std::string text = std::string("[Other]\nMaxReportMB=") + value + "\n";
    EXPECT_EQ(config::MaxReportBytes(config::ReadPrefs(IniFile::Parse(text))), bytes) << value;
  }
}

TEST(Prefs, TimerInterval) {
  // 71583 minutes is 4294980000 ms, just above 2^32 = 4294967296, so a 32-bit result would wrap.
  // Zero and negative minutes give 0.
  const std::pair<int, long long> cases[] = {
      {0, 0},  {5, 300000},           {60, 3600000},
      {-3, 0}, {71583, 4294980000LL}, {2147483647, 2147483647LL * 60000}};
  for (const auto& [minutes, ms] : cases)
    EXPECT_EQ(config::TimerIntervalMs(minutes), ms) << minutes;
}

TEST(Prefs, DescriptionMasksSecrets) {
  // The struct is filled directly, so masking is tested apart from reading.
  config::SPrefs p;
  p.FTP.Password = "hunter2";
  p.EMail.Password = "s3cret";
  p.LabMail.Password = "pop-pass";
  p.SMSApiKey = "abcd1234";
  p.SMSApiSecret = "zyxw9876";
  for (const std::string& line : config::DescribePrefs(p)) {
    // A new secret setting needs its value added here and above, or its masking goes unchecked.
    for (const char* secret : {"hunter2", "s3cret", "pop-pass", "abcd1234", "zyxw9876"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

}  // namespace
