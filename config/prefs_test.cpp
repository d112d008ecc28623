#include "config/prefs.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

config::SPrefs Read(const std::string& text) {
  return config::ReadPrefs(config::IniFile::Parse(text));
}

TEST(Prefs, EachMailAccountHasItsOwnAuth) {
  config::SPrefs p = Read(
      "[LabMail]\nAuth=oauth2\nTokenUrl=https://login.example.test/t/token\nClientId=lab-app\n"
      "ClientSecret=cs-1\nScope=pop offline_access\nRefreshToken=rt-1\n"
      "[EMail]\nAuth=OAuth2\nTokenUrl=https://login.example.test/t/token\nClientId=send-app\n");
  EXPECT_TRUE(p.LabMailAuth.OAuth2());
  EXPECT_EQ(p.LabMailAuth.TokenUrl, "https://login.example.test/t/token");
  EXPECT_EQ(p.LabMailAuth.ClientId, "lab-app");
  EXPECT_EQ(p.LabMailAuth.ClientSecret, "cs-1");
  EXPECT_EQ(p.LabMailAuth.Scope, "pop offline_access");
  EXPECT_EQ(p.LabMailAuth.RefreshToken, "rt-1");
  EXPECT_TRUE(p.EMailAuth.OAuth2());
  EXPECT_EQ(p.EMailAuth.ClientId, "send-app");
  EXPECT_EQ(p.EMailAuth.RefreshToken, "");

  config::SPrefs plain = Read("[LabMail]\nServer=pop.example.test\n");
  EXPECT_EQ(plain.LabMailAuth.Auth, "password");
  EXPECT_FALSE(plain.LabMailAuth.OAuth2());
  EXPECT_FALSE(plain.EMailAuth.OAuth2());
}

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
    SCOPED_TRACE(std::string(c.auth) + " " + c.tokenUrl);
    if (*c.problem)
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    else
      EXPECT_EQ(problem, "");
  }
}

TEST(Prefs, DescribedWithSecretsMaskedAndOAuthKeysOnlyWhereUsed) {
  config::SPrefs p = Read(
      "[LabMail]\nAuth=oauth2\nTokenUrl=https://login.example.test/token\nClientId=lab-app\n"
      "ClientSecret=cs-Secret-1\nRefreshToken=rt-Secret-2\n[EMail]\nPassword=pw-Secret-3\n");
  const std::vector<std::string> lines = config::DescribePrefs(p);
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("[LabMail] Auth = oauth2"));
  EXPECT_TRUE(has("[LabMail] TokenUrl = https://login.example.test/token"));
  EXPECT_TRUE(has("[LabMail] ClientId = lab-app"));
  EXPECT_TRUE(has("[LabMail] ClientSecret = ********"));
  EXPECT_TRUE(has("[LabMail] RefreshToken = ********"));
  EXPECT_TRUE(has("[EMail] Auth = password"));
  EXPECT_FALSE(has("[EMail] TokenUrl = "));
  for (const std::string& line : lines) EXPECT_EQ(line.find("Secret-"), std::string::npos) << line;
}

}  // namespace
