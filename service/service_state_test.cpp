#include "service/service_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/datetime.h"

namespace {

service::ServiceState FullState() {
  service::ServiceState s;
  s.started = platform::EncodeDateTime(2026, 12, 16, 8, 0, 0);
  s.lastTick = platform::EncodeDateTime(2026, 12, 16, 9, 0, 5);
  s.periodMs = 3600000;
  s.tick = {
      3,
      1,
      2,
      4,
      1,
      {{"Message \"Lab sample received\" from lab@example.com", "the store could not be written"}}};
  s.servers = {"connected", "unreachable", "failing"};
  s.problems["mail-route"] = {"smtp", "E-mail cannot be sent: login refused"};
  s.setAside["/srv/k/Service/Backups/Schedule.xml.bad-20261216-080000"] = "line 812: no end tag";
  s.requeues.push_back({s.lastTick, "0123456789ab", "Event 7 (Sample Required)"});
  s.receipts = {46372, {{"lab@example.com", 2}, {"other@example.com", 1}}};
  return s;
}

TEST(ServiceState, ReadsBackWhatItWrote) {
  const service::ServiceState written = FullState();
  service::ServiceState read;
  ASSERT_TRUE(service::ParseState(service::StateText(written), &read));
  EXPECT_EQ(read, written);

  const service::ServiceState fresh;  // a start that has not ticked yet
  ASSERT_TRUE(service::ParseState(service::StateText(fresh), &read));
  EXPECT_EQ(read, fresh);

  // Written before lab receipts were counted: none are.
  nlohmann::json earlier = nlohmann::json::parse(service::StateText(written));
  earlier.erase("receipts");
  ASSERT_TRUE(service::ParseState(earlier.dump(), &read));
  EXPECT_EQ(read.receipts, intake::ReceiptCounts());
  EXPECT_EQ(read.requeues, written.requeues);

  // Written before the SMTP server was in it.
  earlier["servers"].erase("smtp");
  ASSERT_TRUE(service::ParseState(earlier.dump(), &read));
  EXPECT_EQ(read.servers.smtp, "not configured");
}

// The file lies in the store, where anyone with write access may change it:
// what is not a state file of this version is refused, never half taken.
TEST(ServiceState, RefusesWhatIsNoStateFileOfThisVersion) {
  std::string text = service::StateText(FullState());
  const std::string otherVersion = text.substr(0, text.find("\"version\"")) +
                                   "\"version\": 2, \"x\"" +
                                   text.substr(text.find("\"version\"") + 9);
  const std::string cases[] = {
      "",
      "not json",
      "[]",
      text.substr(0, text.size() / 2),  // cut short
      otherVersion,
      R"({"version": 1})",  // fields missing
      std::string(text).replace(text.find("\"lastTick\": \"2026"), 17, "\"lastTick\": \"yesterday"),
      // A date-time whose fields are out of range (read, it would be
      // written back as a text no reader takes).
      std::string(text).replace(text.find("\"lastTick\": \"2026-12"), 20,
                                "\"lastTick\": \"2026--2"),
      // Numbers no field holds: a conversion would be undefined.
      std::string(text).replace(text.find("\"count\": 2"), 10,
                                "\"count\": 233333333333333333333333"),
      std::string(text).replace(text.find("\"count\": 2"), 10, "\"count\": 2.5"),
      std::string(text).replace(text.find("\"failures\": 1"), 13, "\"failures\": 4294967297"),
      std::string(text).replace(text.find("\"periodSeconds\": 3600"), 21,
                                "\"periodSeconds\": 9223372036854775807"),
  };
  for (const std::string& c : cases) {
    service::ServiceState read;
    read.periodMs = 7;
    EXPECT_FALSE(service::ParseState(c, &read)) << c;
    EXPECT_EQ(read.periodMs, 7) << c;
  }
}

TEST(ServiceState, StampsAreLocalSecondsAndEmptyForNone) {
  EXPECT_EQ(service::StampText(platform::EncodeDateTime(2026, 1, 2, 3, 4, 5)),
            "2026-01-02 03:04:05");
  EXPECT_EQ(service::StampText(0), "");
}

}  // namespace
