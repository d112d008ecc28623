/*
 * Pins down how received sample and borehole records are matched to scheduled tasks, and the exact
 * wording of the confirmations sent for them. Tasks are built in memory by one helper and passed
 * straight to the matching functions, so no store, mail or FTP session is involved. The cases
 * share no state and can run in any order.
 */
#include "intake/field_events.h"

#include <gtest/gtest.h>

#include "tests/builders.h"

namespace {

// Stations and borings keep the order given, which the first-match check on borings relies on.
SAMPLESPACE::TTaskData Task(const std::string& project, const std::vector<std::string>& stations,
                            const std::vector<std::string>& borings = {}) {
  testing_support::TaskBuilder task;
  task.Project(project);
  for (const std::string& s : stations) task.Station(s);
  for (const std::string& b : borings) task.Boring(b);
  return task;
}

TEST(SampleMatchesTask, MailContainsFtpEquals) {
  struct Case {
    const char* what;
    SAMPLESPACE::TTaskData task;
    const char* project;
    const char* station;
    // Expected results for the same record by each route. Task project "P1" lies inside "P12", so
    // mail matches and FTP does not. An empty task key never counts as contained, yet equals an
    // empty record key, hence false by mail and true by FTP for "empty keys".
    bool byMail, byFtp;
  } cases[] = {
      {"same keys", Task("P12", {"MW-3"}), "P12", "MW-3", true, true},
      {"task project inside the record's", Task("P1", {"MW-3"}), "P12", "MW-3", true, false},
      {"task station inside the record's", Task("P12", {"MW"}), "P12", "MW-3 ", true, false},
      {"second station", Task("P12", {"MW-1", "MW-3"}), "P12", "MW-3", true, true},
      {"other project", Task("P13", {"MW-3"}), "P12", "MW-3", false, false},
      {"other station", Task("P12", {"MW-4"}), "P12", "MW-3", false, false},
      {"case differs", Task("p12", {"MW-3"}), "P12", "MW-3", false, false},
      {"no stations", Task("P12", {}), "P12", "MW-3", false, false},
      {"empty task project", Task("", {"MW-3"}), "P12", "MW-3", false, false},
      {"empty station name", Task("P12", {""}), "P12", "MW-3", false, false},
      {"empty keys", Task("", {""}), "", "", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(intake::SampleMatchesTask(c.task, c.project, c.station, false), c.byMail) << c.what;
    EXPECT_EQ(intake::SampleMatchesTask(c.task, c.project, c.station, true), c.byFtp) << c.what;
  }
}

TEST(MatchingBoring, NeedsTheProjectAndProjectColonBoring) {
  // BH7 is listed twice so that the result shows which duplicate wins.
  SAMPLESPACE::TTaskData task = Task("P12", {}, {"BH6", "BH7", "BH7"});
  const SAMPLESPACE::STaskBoring* boring = intake::MatchingBoring(task, "P12", "P12:BH7");
  ASSERT_NE(boring, nullptr);
  // Compares addresses, since both BH7 entries carry the same name; the result points into the
  // task's own Borings, so the task must outlive it.
  EXPECT_EQ(boring, &task.Borings[1]);  // the first that matches
  EXPECT_EQ(intake::MatchingBoring(task, "P12", "P12:BH8"), nullptr);
  EXPECT_EQ(intake::MatchingBoring(task, "P12", "BH7"), nullptr);
  // The ID alone would fit BH7, but the record's project differs from the task's.
  EXPECT_EQ(intake::MatchingBoring(task, "P1", "P12:BH7"), nullptr);
  EXPECT_EQ(intake::MatchingBoring(task, "P12", "P12:bh7"), nullptr);
}

TEST(Confirmations, TextsAsTheRecipientsKnowThem) {
  EXPECT_EQ(intake::SampleConfirmation("P12", "S4", "MW-3"),
            "The following sample has been recieved:\n\n   Project ID: P12"
            "\n   Sample: S4\n   Station: MW-3");
  EXPECT_EQ(intake::BoreholeConfirmation("P12", "P12:BH7", "BH7"),
            "The following borehole/well has been recieved:\n\n   Project ID: P12"
            "\n   Borehole ID: P12:BH7\n   Borehole Name: BH7");
  EXPECT_EQ(intake::BoreholeMailConfirmation("BH7"),
            "The following borehole/well has been recieved:\n\n   Borehole Name: BH7");
  // Wrapped in std::string so that the characters are compared, not two pointers.
  EXPECT_EQ(std::string(intake::kConfidentialityFooter),
            "\n\n\nThis message contains confidential information intended for a specific "
            "individual and purpose. If you are not the intended recipient, you should "
            "delete this message and are hereby notified that any disclosure, copying, or "
            "distribution of this message, or the taking of any action based on it, is "
            "strictly prohibited.");
}

}  // namespace
