#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "net/clients.h"
#include "scheduling/delivery_retry.h"
#include "scheduling/scheduling_fixture.h"

namespace {

using platform::EncodeDate;
using scheduling_testing::SchedulingTest;
using SAMPLESPACE::SEvent;

const double X = EncodeDate(2026, 5, 10);
const double kNow = X + 0.5;
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Stands in for DispatchEvent: records each delivery, serves the recipients
// of the event's Personnel ("12; 15") one by one, skipping those already
// served, and fails where the test says so.
class QueueProcessing : public SchedulingTest {
 protected:
  QueueProcessing() {
    clock.Set(kNow);
    service->dispatchHook = [this](const SEvent& event) { Deliver(event); };
  }

  void Deliver(const SEvent& event) {
    delivered.push_back(event.EventID);
    servedAtStart[event.EventID] = service->ServedRecipients;
    for (int recipient : {12, 15}) {
      std::vector<int>& served = service->ServedRecipients;
      if (std::find(served.begin(), served.end(), recipient) != served.end()) continue;
      if (failAt.count({event.EventID, recipient}))
        throw net::NetError("421 try later", permanent.count(event.EventID) > 0 ? net::FailureKind::Permanent : net::FailureKind::Temporary);
      reached.push_back({event.EventID, recipient});
      served.push_back(recipient);
    }
  }

  std::vector<int> QueueIDs() {
    std::vector<int> ids;
    for (const SEvent& e : service->Schedule.Events) ids.push_back(e.EventID);
    return ids;
  }

  std::string DeadLetters() {
    return testing_support::ReadAll(scheduling::DeadLetterFile(service->Prefs.DatastoreDir));
  }

  std::vector<int> delivered;
  std::vector<std::pair<int, int>> reached;  // event, recipient
  std::map<int, std::vector<int>> servedAtStart;
  std::set<std::pair<int, int>> failAt;      // event, recipient
  std::set<int> permanent;
};

TEST_F(QueueProcessing, DeliversDueEventsInOrderAndKeepsTheRest) {
  service->Schedule.Events = {Queued(1, kNow - 1), Queued(2, kNow + 1.0 / 86400),
                              Queued(3, kNow), Queued(4, kNow - 0.5), Queued(5, kNow + 2)};
  service->ProcessQueue();
  EXPECT_EQ(delivered, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(QueueIDs(), (std::vector<int>{2, 5}));
  for (const auto& [event, served] : servedAtStart) EXPECT_TRUE(served.empty()) << event;
}

TEST_F(QueueProcessing, NothingDueChangesNothing) {
  service->Schedule.Events = {Queued(1, kNow + 1), Queued(2, kNow + 0.1)};
  service->ProcessQueue();
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(QueueIDs(), (std::vector<int>{1, 2}));
  service->Schedule.Events = {Queued(1, kNow), Queued(2, kNow - 3)};
  service->ProcessQueue();
  EXPECT_TRUE(service->Schedule.Events.empty());
}

TEST_F(QueueProcessing, AFailureStaysWithItsEvent) {
  service->Schedule.Events = {Queued(1, kNow - 1), Queued(2, kNow - 1), Queued(3, kNow + 1),
                              Queued(4, kNow - 1)};
  failAt = {{2, 15}};
  service->ProcessQueue();
  EXPECT_EQ(delivered, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(QueueIDs(), (std::vector<int>{2, 3})) << "the failed event keeps its place";
  EXPECT_EQ(service->LastTick().failures, 1);
  const std::string log = Log();
  EXPECT_NE(log.find("<error> Event 2 (Sample Collected, ProjectID P-100, ScheduleID 7) could "
                     "not be delivered: 421 try later; it stays in the queue"),
            std::string::npos)
      << log;

  // The next tick tries again, and only for the recipient it missed.
  clock.Set(kNow + 0.1);
  service->ProcessQueue();
  EXPECT_EQ(Log(), log) << "the same failure is logged once";
  failAt.clear();
  clock.Set(kNow + 0.2);
  service->ProcessQueue();
  EXPECT_EQ(servedAtStart[2], (std::vector<int>{12}));
  EXPECT_EQ(reached, (std::vector<std::pair<int, int>>{
                         {1, 12}, {1, 15}, {2, 12}, {4, 12}, {4, 15}, {2, 15}}));
  EXPECT_EQ(QueueIDs(), (std::vector<int>{3}));
}

TEST_F(QueueProcessing, AFreshEventServesEveryone) {
  // Once an event is delivered its memory is gone: an equal event queued
  // later starts afresh.
  service->Schedule.Events = {Queued(1, kNow - 1)};
  failAt = {{1, 15}};
  service->ProcessQueue();
  failAt.clear();
  service->ProcessQueue();
  EXPECT_EQ(servedAtStart[1], (std::vector<int>{12}));
  service->Schedule.Events = {Queued(1, kNow - 1)};
  service->ProcessQueue();
  EXPECT_TRUE(servedAtStart[1].empty());
}

TEST_F(QueueProcessing, APermanentRefusalGoesToTheDeadLetters) {
  service->Schedule.Events = {Queued(1, kNow - 1), Queued(2, kNow - 1)};
  service->Schedule.Events[0].Message = "a < b & \"c\"";
  failAt = {{1, 12}};
  permanent = {1};
  service->ProcessQueue();
  EXPECT_EQ(QueueIDs(), std::vector<int>{});
  const SEvent& e = Queued(1, kNow - 1);
  EXPECT_EQ(DeadLetters(),
            kDeclaration + "\r\n<Event>\n" + "\r\n\t<ProjectID>P-100</ProjectID>\n" +
                "\r\n\t<ScheduleID>7</ScheduleID>\n" + "\r\n\t<TaskName>Well 7</TaskName>\n" +
                "\r\n\t<EventID>1</EventID>\n" + "\r\n\t<Event>Sample Collected</Event>\n" +
                "\r\n\t<EventDate>" + platform::FloatText(e.EventDate) + "</EventDate>\n" +
                "\r\n\t<NotifyDate>" + platform::FloatText(e.NotifyDate) + "</NotifyDate>\n" +
                "\r\n\t<Method>Email</Method>\n" +
                "\r\n\t<Personnel>Jane, Doe*12; John, Roe*15</Personnel>\n" +
                "\r\n\t<Message>a &lt; b &amp; &quot;c&quot;</Message>\n" +
                "\r\n\t<ExtendedMsg></ExtendedMsg>\n" + "\r\n\t<SendToField>0</SendToField>\n" +
                "\r\n\t<FieldSendMethod>0</FieldSendMethod>\n" + "\r\n</Event>\n");
  EXPECT_NE(Log().find("Event 1 (Sample Collected, ProjectID P-100, ScheduleID 7) could not be "
                       "delivered (421 try later); moved to " +
                       scheduling::DeadLetterFile(service->Prefs.DatastoreDir)),
            std::string::npos)
      << Log();
}

TEST_F(QueueProcessing, ADayOfFailuresGoesToTheDeadLetters) {
  service->Schedule.Events = {Queued(1, kNow - 1)};
  failAt = {{1, 15}};
  const double tries[] = {kNow, kNow + 0.5, kNow + 0.99};
  for (double t : tries) {
    clock.Set(t);
    service->ProcessQueue();
    EXPECT_EQ(QueueIDs(), std::vector<int>{1});
  }
  clock.Set(kNow + 1);
  service->ProcessQueue();
  EXPECT_EQ(QueueIDs(), std::vector<int>{});
  EXPECT_EQ(delivered.size(), 4u);
  EXPECT_EQ(reached.size(), 1u) << "recipient 12 was served once";
  // A second dead letter joins the file without a second declaration.
  service->Schedule.Events = {Queued(2, kNow + 1)};
  failAt = {{2, 12}};
  permanent = {2};
  service->ProcessQueue();
  const std::string letters = DeadLetters();
  EXPECT_EQ(letters.find(kDeclaration), 0u);
  EXPECT_EQ(letters.find(kDeclaration, 1), std::string::npos);
  EXPECT_NE(letters.find("<EventID>2</EventID>"), std::string::npos);
}

TEST_F(QueueProcessing, AnyFailureOfADeliveryIsContained) {
  service->Schedule.Events = {Queued(1, kNow - 1), Queued(2, kNow - 1), Queued(3, kNow - 1)};
  service->dispatchHook = [this](const SEvent& event) {
    delivered.push_back(event.EventID);
    if (event.EventID == 1) throw std::runtime_error("bad personnel entry");
    if (event.EventID == 2) throw std::runtime_error("");
  };
  service->ProcessQueue();
  EXPECT_EQ(delivered, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(QueueIDs(), (std::vector<int>{1, 2}));
  EXPECT_NE(Log().find("could not be delivered: bad personnel entry"), std::string::npos);
}

}  // namespace
