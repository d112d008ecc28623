/*
 * Checks config::ReadPrefs and the functions that judge or print its result, mostly with tables of
 * small settings texts and the values expected from them. Read takes each text through the parser
 * and ReadPrefs in one step, so the defaults, range checks and spelling rules are tested together.
 * Several tests then hand the SPrefs to DescribePrefs and look for lines, and one compares the
 * complete output. When a default changes, the tables that spell it out as a number must change
 * with it.
 */
#include "config/prefs.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// An empty text is valid input and gives the defaults, which several tests rely on.
config::SPrefs Read(const std::string& text) {
  return config::ReadPrefs(config::IniFile::Parse(text));
}

// Both sections use the same key names with different values, so a value read from the wrong
// section would show.
TEST(Prefs, EachMailAccountHasItsOwnAuth) {
  config::SPrefs p = Read(
      "[LabMail]\nAuth=oauth2\nTokenUrl=https://login.example.test/t/token\nClientId=lab-app\n"
      "ClientSecret=cs-1\nScope=pop offline_access\nRefreshToken=rt-1\n"
      "[EMail]\nAuth=OAuth2\nTokenUrl=https://login.example.test/t/token\nClientId=send-app\n");
  EXPECT_TRUE(p.LabMail.Auth.OAuth2());
  EXPECT_EQ(p.LabMail.Auth.TokenUrl, "https://login.example.test/t/token");
  EXPECT_EQ(p.LabMail.Auth.ClientId, "lab-app");
  EXPECT_EQ(p.LabMail.Auth.ClientSecret, "cs-1");
  EXPECT_EQ(p.LabMail.Auth.Scope, "pop offline_access");
  EXPECT_EQ(p.LabMail.Auth.RefreshToken, "rt-1");
  // The text spells it OAuth2 here and oauth2 above; both must count.
  EXPECT_TRUE(p.EMail.Auth.OAuth2());
  EXPECT_EQ(p.EMail.Auth.ClientId, "send-app");
  // [LabMail] has a refresh token and [EMail] has none: an account must not pick up the other's.
  EXPECT_EQ(p.EMail.Auth.RefreshToken, "");

  // A section without an Auth key, and one that is absent altogether, both mean the password
  // login.
  config::SPrefs plain = Read("[LabMail]\nServer=pop.example.test\n");
  EXPECT_EQ(plain.LabMail.Auth.Auth, "password");
  EXPECT_FALSE(plain.LabMail.Auth.OAuth2());
  EXPECT_FALSE(plain.EMail.Auth.OAuth2());
}

// The table covers each way through AuthProblem: password in any case, a usable https address,
// three bad ones and an unknown word. The http address in the PASSWORD row shows that TokenUrl is
// ignored when no token is asked for.
TEST(Prefs, AuthProblems) {
  struct Case {
    const char* auth;
    const char* tokenUrl;
    const char* problem;  // part of it; empty: none
  } cases[] = {
      {"password", "", ""},
      {"PASSWORD", "http://ignored.example.test", ""},
      {"oauth2", "https://login.example.test/token", ""},
      {"oauth2", "http://login.example.test/token", "is not an https:// address"},
      {"oauth2", "", "is not an https:// address"},
      {"oauth2", "https://", "is not an https:// address"},
      {"xoauth2", "", "Auth=xoauth2 is neither password nor oauth2"},
  };
  for (const Case& c : cases) {
    config::SAccountAuth auth;
    auth.Auth = c.auth;
    auth.TokenUrl = c.tokenUrl;
    const std::string problem = config::AuthProblem(auth);
    // Names the failing row, as the checks below would otherwise look alike for all of them.
    SCOPED_TRACE(std::string(c.auth) + " " + c.tokenUrl);
    // The empty case needs its own exact check: searching for an empty string succeeds in any
    // text, so find would accept an unexpected problem.
    if (*c.problem)
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    else
      EXPECT_EQ(problem, "");
  }
}

// The two accounts differ on purpose: [LabMail] uses OAuth and must list its keys, [EMail] uses a
// password and must not.
TEST(Prefs, DescribedWithSecretsMaskedAndOAuthKeysOnlyWhereUsed) {
  config::SPrefs p = Read(
      "[LabMail]\nAuth=oauth2\nTokenUrl=https://login.example.test/token\nClientId=lab-app\n"
      "ClientSecret=cs-Secret-1\nRefreshToken=rt-Secret-2\n[EMail]\nPassword=pw-Secret-3\n");
  const std::vector<std::string> lines = config::DescribePrefs(p);
  // Compares whole lines, so a wrong prefix, spacing or mask fails as well as a wrong value.
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("[LabMail] Auth = oauth2"));
  EXPECT_TRUE(has("[LabMail] TokenUrl = https://login.example.test/token"));
  EXPECT_TRUE(has("[LabMail] ClientId = lab-app"));
  EXPECT_TRUE(has("[LabMail] ClientSecret = ********"));
  EXPECT_TRUE(has("[LabMail] RefreshToken = ********"));
  EXPECT_TRUE(has("[EMail] Auth = password"));
  // The address is empty for this account, so this is exactly the line that would appear if the
  // OAuth keys were printed regardless.
  EXPECT_FALSE(has("[EMail] TokenUrl = "));
  // The three secrets share the piece "Secret-", so one search covers them all, in any line.
  for (const std::string& line : lines) EXPECT_EQ(line.find("Secret-"), std::string::npos) << line;
}

// A limit against senders is never off: a value out of its range means its
// default.
TEST(Prefs, SenderLimitsBelowOneMeanTheirDefaults) {
  // The rows are absent keys, values in range, zeros, and negative or non-integer values. Zero is
  // where the limits part: MaxReportMB and MaxMailParts go back to 50 and 1000, while the receipt
  // limits stay 0. In the last row -3 is caught by the range check in ReadPrefs, but "many"
  // already by ReadInteger.
  const struct {
    const char* ini;
    int maxReportMB, maxMailParts, perAddress, perDay;
  } cases[] = {
      {"", 50, 1000, 5, 100},
      {"[Other]\nMaxReportMB=8\nMaxMailParts=20\n[LabMail]\nReceiptsPerAddress=2\n"
       "ReceiptsPerDay=9\n",
       8, 20, 2, 9},
      // No receipts at all is a choice; no limit on parts or size is not.
      {"[Other]\nMaxReportMB=0\nMaxMailParts=0\n[LabMail]\nReceiptsPerAddress=0\n"
       "ReceiptsPerDay=0\n",
       50, 1000, 0, 0},
      {"[Other]\nMaxReportMB=-3\nMaxMailParts=many\n[LabMail]\nReceiptsPerAddress=-1\n"
       "ReceiptsPerDay=x\n",
       50, 1000, 5, 100},
  };
  for (const auto& c : cases) {
    // The settings text itself serves as the label of the row in a failure message.
    SCOPED_TRACE(c.ini);
    const config::SPrefs p = Read(c.ini);
    EXPECT_EQ(p.MaxReportMB, c.maxReportMB);
    EXPECT_EQ(p.MaxMailParts, c.maxMailParts);
    EXPECT_EQ(p.ReceiptsPerAddress, c.perAddress);
    EXPECT_EQ(p.ReceiptsPerDay, c.perDay);
  }
}

// The journal is kept for some time whatever is written; its kept copies
// may be bounded to nothing.
TEST(Prefs, JournalBoundsOutOfRangeMeanTheirDefaults) {
  // In the third row both keys are 0, yet the results differ: JournalDays goes back to 400,
  // because it must be at least 1, and JournalKeptMB stays 0.
  const struct {
    const char* ini;
    int days, keptMB;
  } cases[] = {
      {"", 400, 500},
      {"[Other]\nJournalDays=31\nJournalKeptMB=20\n", 31, 20},
      {"[Other]\nJournalDays=0\nJournalKeptMB=0\n", 400, 0},
      {"[Other]\nJournalDays=-2\nJournalKeptMB=lots\n", 400, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    const config::SPrefs p = Read(c.ini);
    EXPECT_EQ(p.JournalDays, c.days);
    EXPECT_EQ(p.JournalKeptMB, c.keptMB);
  }
  // Two settings for answering senders, checked here apart from the journal table.
  const config::SPrefs answer =
      Read("[LabMail]\nReplyOnProblem=1\nProblemCopyTo=office@example.org\n");
  EXPECT_TRUE(answer.ReplyOnProblem);
  EXPECT_EQ(answer.ProblemCopyTo, "office@example.org");
  // Answers are off unless the file asks for them.
  EXPECT_FALSE(Read("").ReplyOnProblem);
}

// The port follows the protocol only while no Port key is given: sftp alone gives 22, and SFTP
// with Port=2222 gives 2222.
TEST(Prefs, FtpProtocolChoosesTheDefaultPortAndItsKeys) {
  struct Case {
    const char* ini;
    const char* protocol;
    int port;
    bool sftp;
    int settle;
  };
  // Zero seconds is a real choice and is kept, while -5 and "soon" both end at 60. The ftps row is
  // not taken for sftp, so it gets port 21, and its spelling is kept.
  const Case cases[] = {
      {"[FTP]\nServer=f\n", "ftp", 21, false, 60},
      {"[FTP]\nProtocol=sftp\n", "sftp", 22, true, 60},
      {"[FTP]\nProtocol=SFTP\nPort=2222\nSettleSeconds=0\n", "SFTP", 2222, true, 0},
      {"[FTP]\nSettleSeconds=300\n", "ftp", 21, false, 300},
      // A negative settle time would take files still being written.
      {"[FTP]\nSettleSeconds=-5\n", "ftp", 21, false, 60},
      {"[FTP]\nSettleSeconds=soon\n", "ftp", 21, false, 60},
      // Left to the client, which opens nothing for it.
      {"[FTP]\nProtocol=ftps\n", "ftps", 21, false, 60},
  };
  for (const Case& c : cases) {
    const config::SPrefs p = Read(c.ini);
    // The protocol must come back as written, "SFTP" included; only Sftp ignores the case.
    EXPECT_EQ(p.FTP.Protocol, c.protocol) << c.ini;
    EXPECT_EQ(p.FTP.Port, c.port) << c.ini;
    EXPECT_EQ(config::Sftp(p.FTP), c.sftp) << c.ini;
    EXPECT_EQ(p.SettleSeconds, c.settle) << c.ini;
  }
  // The host key and file settings are given together with sftp, because DescribePrefs lists them
  // for that protocol only.
  const config::SPrefs p = Read(
      "[FTP]\nProtocol=sftp\nHostKey=SHA256:abc\nKnownHosts=/etc/k\nPrivateKeyFile=/etc/key\n");
  EXPECT_EQ(p.FTP.HostKey, "SHA256:abc");
  EXPECT_EQ(p.FTP.KnownHosts, "/etc/k");
  EXPECT_EQ(p.FTP.PrivateKeyFile, "/etc/key");
  const std::vector<std::string> lines = config::DescribePrefs(p);
  for (const char* line : {"[FTP] Protocol = sftp", "[FTP] HostKey = SHA256:abc",
                           "[FTP] KnownHosts = /etc/k", "[FTP] PrivateKeyFile = /etc/key"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

TEST(Prefs, EarlyTicksAreOffByDefaultAndSpacedByMinTickSeconds) {
  // Zero removes the spacing and is accepted, but -4 means the default of 30. The last two rows
  // also show that setting MinTickSeconds does not turn WatchDropIns on.
  const struct {
    const char* ini;
    bool watch;
    int minTick;
  } cases[] = {
      {"", false, 30},
      {"[Other]\nWatchDropIns=1\nMinTickSeconds=5\n", true, 5},
      {"[Other]\nMinTickSeconds=0\n", false, 0},
      {"[Other]\nMinTickSeconds=-4\n", false, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    const config::SPrefs p = Read(c.ini);
    EXPECT_EQ(p.WatchDropIns, c.watch);
    EXPECT_EQ(p.MinTickSeconds, c.minTick);
  }
}

}  // namespace

// Every line, in the order --check-config has always printed them.
TEST(Prefs, DescribedSectionBySectionInTheSameOrder) {
  // Most [Other] keys are left out, so the expected list also records their defaults. FTP has a
  // password and the mail accounts have none, which brings out both forms of a secret, masked and
  // "(empty)".
  config::SPrefs p = Read(
      "[FTP]\nServer=ftp.example\nUsername=up\nPassword=f\nPort=2121\nuseTLS=1\n"
      "[EMail]\nServer=smtp.example\nUsername=dm@example\nPort=587\n"
      "[LabMail]\nServer=pop.example\nUsername=lab\nPort=995\nuseTLS=1\nAllowedSenders=@lab."
      "example\n"
      "Auth=oauth2\nTokenUrl=https://t.example/token\nClientId=c\nScope=s\n"
      "[Other]\nDatastoreDir=/srv/store\n[SMS]\nUrl=https://sms.example\n");
  // Equality of the whole list means that an added, dropped or moved line fails, not just a
  // changed one. Plain ftp shows no HostKey lines and pop3 no folder lines. The [LabMail] login
  // lines come last in their section, while those of [EMail] follow useTLS directly.
  EXPECT_EQ(config::DescribePrefs(p),
            (std::vector<std::string>{"[Other] DatastoreDir = /srv/store",
                                      "[Other] Timer = 60",
                                      "[Other] DayMargin = 2",
                                      "[Other] NetTimeout = 60",
                                      "[Other] MaxReportMB = 50",
                                      "[Other] MaxMailParts = 1000",
                                      "[Other] JournalDays = 400",
                                      "[Other] JournalKeptMB = 500",
                                      "[Other] CAFile = ",
                                      "[Other] SettingsDropIn = 1",
                                      "[Other] SettingsDropInFrom = ",
                                      "[Other] WatchDropIns = 0",
                                      "[Other] MinTickSeconds = 30",
                                      "[FTP] Server = ftp.example",
                                      "[FTP] Port = 2121",
                                      "[FTP] Username = up",
                                      "[FTP] Password = ********",
                                      "[FTP] useTLS = 1",
                                      "[FTP] Protocol = ftp",
                                      "[FTP] SettleSeconds = 60",
                                      "[EMail] Server = smtp.example",
                                      "[EMail] Port = 587",
                                      "[EMail] Username = dm@example",
                                      "[EMail] Password = (empty)",
                                      "[EMail] useTLS = 0",
                                      "[EMail] Auth = password",
                                      "[LabMail] Server = pop.example",
                                      "[LabMail] Port = 995",
                                      "[LabMail] Username = lab",
                                      "[LabMail] Password = (empty)",
                                      "[LabMail] useTLS = 1",
                                      "[LabMail] Protocol = pop3",
                                      "[LabMail] AllowedSenders = @lab.example",
                                      "[LabMail] ReceiptsPerAddress = 5",
                                      "[LabMail] ReceiptsPerDay = 100",
                                      "[LabMail] ReplyOnProblem = 0",
                                      "[LabMail] ProblemCopyTo = ",
                                      "[LabMail] Auth = oauth2",
                                      "[LabMail] TokenUrl = https://t.example/token",
                                      "[LabMail] ClientId = c",
                                      "[LabMail] ClientSecret = (empty)",
                                      "[LabMail] Scope = s",
                                      "[LabMail] RefreshToken = (empty)",
                                      "[SMS] Url = https://sms.example",
                                      "[SMS] Number = 00000000000",
                                      "[SMS] ApiKey = (empty)",
                                      "[SMS] ApiSecret = (empty)"}));
}

namespace {

TEST(Prefs, LabMailProtocolAndFolders) {
  // Without any keys the protocol is POP3, yet the folder already has its name, so switching to
  // IMAP needs only the Protocol key.
  const config::SPrefs none = Read("");
  EXPECT_FALSE(config::UsesImap(none));
  EXPECT_EQ(none.LabMailFolder, "INBOX");
  EXPECT_EQ(none.ProcessedFolder, "");
  EXPECT_EQ(none.RejectedFolder, "");
  EXPECT_FALSE(none.LabMailIdle);
  EXPECT_EQ(config::ProtocolProblem(none), "");

  // The names contain blanks and a dot, which must come through unchanged, and Protocol is in
  // capitals to show that case does not matter.
  const config::SPrefs imap = Read(
      "[LabMail]\nProtocol=IMAP\nFolder=Lab reports\nProcessedFolder=Lab reports.Done\n"
      "RejectedFolder=Rejected\nIdle=1\n");
  EXPECT_TRUE(config::UsesImap(imap));
  EXPECT_TRUE(imap.LabMailIdle);
  EXPECT_EQ(imap.LabMailFolder, "Lab reports");
  EXPECT_EQ(imap.ProcessedFolder, "Lab reports.Done");
  EXPECT_EQ(imap.RejectedFolder, "Rejected");
  // These lines are printed for IMAP only, so the check needs the SPrefs with Protocol=IMAP.
  const std::vector<std::string> lines = config::DescribePrefs(imap);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[LabMail] ProcessedFolder = Lab reports.Done"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[LabMail] Idle = 1"), lines.end());

  // A key that is present but empty must not leave the service without a folder name.
  EXPECT_EQ(Read("[LabMail]\nFolder=\n").LabMailFolder, "INBOX");
  // "pop" is neither accepted word: it works as POP3, like any unknown one, but is reported,
  // whereas the default pop3 above gives no problem.
  const config::SPrefs other = Read("[LabMail]\nProtocol=pop\n");
  EXPECT_FALSE(config::UsesImap(other));
  EXPECT_EQ(config::ProtocolProblem(other), "Protocol=pop is neither pop3 nor imap; POP3 is used");
}

}  // namespace
