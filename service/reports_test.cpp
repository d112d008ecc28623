/*
 * Checks where the time window starts, how one record's results read in words, and how a whole
 * read of the journal comes out as a table and as JSON. Records are built in memory against one
 * fixed time, so no journal file is needed and each expected date is exact.
 */
#include "service/reports.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/datetime.h"

namespace service {
namespace {

const double kNow = platform::EncodeDateTime(2027, 1, 4, 10, 15, 40);

stores::JournalRecord Record(const char* source, const char* from, const char* subject,
                             const char* outcome) {
  stores::JournalRecord r;
  r.time = kNow;
  r.source = source;
  r.from = from;
  r.subject = subject;
  r.outcome = outcome;
  return r;
}

TEST(Reports, TheWindowStartsAtMidnight) {
  EXPECT_EQ(ReportsSince("2026-12-30", -1, kNow), platform::EncodeDate(2026, 12, 30));
  EXPECT_EQ(ReportsSince("", 0, kNow), platform::EncodeDate(2027, 1, 4));
  // Two days before 4 January is 2 January, and the 10:15:40 of kNow is dropped.
  EXPECT_EQ(ReportsSince("", 2, kNow), platform::EncodeDate(2027, 1, 2));
  EXPECT_EQ(ReportsSince("", -1, kNow), platform::EncodeDate(2026, 12, 28));  // a week
  // A text that is there but is no full YYYY-MM-DD date gives 0, not the default week: unpadded
  // month and day, another order, month 00, a trailing letter.
  for (const char* bad : {"2027-1-4", "04.01.2027", "2027-00-10", "2027-01-04x"})
    EXPECT_EQ(ReportsSince(bad, -1, kNow), 0) << bad;
}

TEST(Reports, WhatAReportProducedInWords) {
  stores::JournalRecord lab = Record("mail", "lab@x", "Lab sample received", "handled");
  EXPECT_EQ(ReportProducts(lab), "");
  lab.files = {"/Service/Uploads/Lab Results/r1.xml", "/EDMS/COAs/r1.pdf"};
  lab.history = {"/Service/Lab_History.xml"};
  // The same event twice stays two entries, and the one without recipients loses its "for" part.
  lab.events = {{"Received by Lab", {"Ann Field", "Bo Lab"}}, {"Received by Lab", {}}};
  lab.missing = {"Lab Reference ID"};
  EXPECT_EQ(ReportProducts(lab),
            "/Service/Uploads/Lab Results/r1.xml; /EDMS/COAs/r1.pdf; a record in "
            "Lab_History.xml; event \"Received by Lab\" for Ann Field, Bo Lab; event \"Received "
            "by Lab\"; lacks Lab Reference ID");
  stores::JournalRecord spam = Record("mail", "x@y", "Hello there", "recognised by no handler");
  spam.kept = "20270104-101540-0123456789abcdef.eml";
  EXPECT_EQ(ReportProducts(spam), "copy in Journal/Kept/20270104-101540-0123456789abcdef.eml");
}

TEST(Reports, ATableNewestLastWithOutsideTextMadeSafe) {
  stores::JournalRead read;
  read.records.push_back(Record("mail", "lab@x", "Lab sample received", "handled"));
  stores::JournalRecord kept = Record("ftp", "Uploads/Samples", "notes.txt", "kept on server");
  kept.why = "its name matches no pattern of the folder";
  read.records.push_back(kept);
  // The subject carries a terminal escape and a line break; printed raw, it could clear the screen
  // or pass for a row of its own. Both bytes must come out as '?'.
  read.records.push_back(Record("mail", "evil@x", "Hi\x1b[2J\nforged line", "refused sender"));
  read.unreadableLines = 1;
  const std::string text = ReportsText(read, "/srv/store", platform::EncodeDate(2027, 1, 1));
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "Reports in /srv/store since 2027-01-01, newest last: 3");
  EXPECT_NE(text.find("1 line(s) of the journal are no record\n"), std::string::npos);
  // The spacing is checked too: the third column is 17 wide, the 15 characters of Uploads/Samples
  // plus two spaces.
  EXPECT_NE(text.find("\ntime                 source  from             subject or name"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n2027-01-04 10:15:40  mail    lab@x            Lab sample received"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("kept on server: its name matches no pattern of the folder"),
            std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_NE(text.find("Hi?[2J?forged line"), std::string::npos) << text;
  // All three records carry the same time, so this pins that rows keep the order of the records
  // read.
  EXPECT_LT(text.find("Lab sample received"), text.find("notes.txt"));

  const nlohmann::json j =
      nlohmann::json::parse(ReportsJson(read, "/srv/store", platform::EncodeDate(2027, 1, 1)));
  EXPECT_EQ(j["version"], 1);
  EXPECT_EQ(j["since"], "2027-01-01");
  ASSERT_EQ(j["reports"].size(), 3u);
  EXPECT_EQ(j["reports"][1]["name"], "notes.txt");
  EXPECT_EQ(j["reports"][1]["why"], "its name matches no pattern of the folder");
  EXPECT_EQ(j["unreadableLines"], 1);
}

}  // namespace
}  // namespace service
