// Dead letters put back while the service runs: a --requeue request in the
// Service folder is applied by the next tick.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datafolder/data_folder.h"
#include "datafolder/store_layout.h"
#include "platform/datetime.h"
#include "scheduling/delivery_retry.h"
#include "scheduling/requeue.h"
#include "service/service_state.h"
#include "stores/delivery_ledger.h"
#include "stores/queue_file.h"
#include "stores/store_test_data.h"
#include "tests/builders.h"
#include "tests/service_under_test.h"

namespace {

using SAMPLESPACE::SEvent;
using testing_support::Entry;
using testing_support::EntryFile;

const double kNow = platform::EncodeDate(2026, 5, 10) + 0.5;

// A service started on a store whose people are Jane (12) and John (15),
// reached by e-mail through the fake SMTP server (whose refusals say what
// fails) and by SMS, and whose queue file holds the events a test gives.
class RequeueWhileRunning : public ::testing::Test, protected testing_support::ServiceUnderTest {
 protected:
  RequeueWhileRunning() : ServiceUnderTest(kNow) {
    Service();  // makes the fakes
    WriteSettings("[Other]\nDatastoreDir=" + store +
                  "\nTimer=5\n[EMail]\nUsername=karrowin@lab.example\n[SMS]\n"
                  "Url=https://sms.gateway.example\nApiKey=key12345\nApiSecret=sec67890\n"
                  "Number=15550009999\n");
    testing_support::LayOutStore(store);
    testing_support::WriteAll(paths.PersonnelFile,
                              EntryFile("Personnel", Entry({{"PersonnelID", "12"},
                                                            {"Email", "jane@acme.example"},
                                                            {"CellNumber", "5550112"}}) +
                                                         Entry({{"PersonnelID", "15"},
                                                                {"Email", "john@acme.example"},
                                                                {"CellNumber", "5550115"}})));
  }

  // Starts the service with `events` in its queue file; the start's tick
  // delivers what is due.
  void Start(const std::vector<SEvent>& events) {
    testing_support::WriteAll(paths.QueueFile, stores::QueueFileText(events));
    Service().ServiceStart();
  }

  // Due at `notifyDate`, with the id as its extended message, which ends
  // the notification's body.
  static SEvent Due(int eventID, double notifyDate) {
    return testing_support::EventBuilder()
        .Id(eventID)
        .At(notifyDate)
        .Message("\r Sample: " + std::to_string(eventID))
        .Extended(std::to_string(eventID));
  }

  // "to message": each mail the server took, by recipient and event.
  std::vector<std::string> Mails() {
    std::vector<std::string> mails;
    for (const net::OutgoingMail& m : fakes.smtp->sent)
      mails.push_back(m.to.substr(0, m.to.find('@')) + " " + m.body.substr(m.body.rfind(' ') + 1));
    return mails;
  }
  std::string DeadLetters() { return testing_support::ReadAll(datafolder::DeadLetterFile(store)); }
  void Refuse(const std::string& command, int reply, const std::string& address = "") {
    fakes.smtp->refusals.push_back({command, reply, address});
  }
  void TickAt(double now) {
    clock.Set(now);
    Service().Timer1Timer();
  }
  // The queue's mirror: the events the service holds.
  std::vector<SEvent> Queued() {
    std::unique_ptr<platform::ReadableFile> file;
    if (!files.OpenForReading(datafolder::BackupPath(store, "Queue.xml"), &file).ok()) return {};
    return stores::ReadQueueFile(*file);
  }

  const datafolder::StorePaths paths = datafolder::StoreFilePaths(store);
};

// --requeue with the service running leaves a request; the next tick puts
// back only the letters it names, and delivers each once, to the recipient
// it was set aside for alone.
TEST_F(RequeueWhileRunning, ARequeueRequestIsAppliedByTheNextTickAndDeliveredOnce) {
  Refuse("RCPT", 550, "john@");
  Start({Due(1, kNow - 1), Due(2, kNow - 1)});
  EXPECT_EQ(Mails(), (std::vector<std::string>{"jane 1", "jane 2"}));
  fakes.smtp->refusals.clear();  // the address is mended
  SEvent letter = Due(1, kNow - 1);
  letter.Personnel = "John, Roe*15";
  const std::string digest = stores::EventDigest(letter);
  const std::string request = scheduling::RequeueRequestPath(store, "test-1");
  testing_support::WriteAll(request, stores::ShortDigest(digest) + "\n");

  TickAt(kNow + 0.01);
  EXPECT_EQ(Mails(), (std::vector<std::string>{"jane 1", "jane 2", "john 1"}));
  EXPECT_FALSE(testing_support::IsFile(request));
  const std::string letters = DeadLetters();
  EXPECT_EQ(letters.find("<EventID>1</EventID>"), std::string::npos) << letters;
  EXPECT_NE(letters.find("<EventID>2</EventID>"), std::string::npos) << letters;
  EXPECT_EQ(Log().find("requeue"), std::string::npos) << "no failure: " << Log();
  const std::string state = testing_support::ReadAll(datafolder::StateFile(store));
  EXPECT_NE(state.find(digest), std::string::npos) << state;

  TickAt(kNow + 0.02);
  EXPECT_EQ(Mails().size(), 3u);  // once
}

// The text message of a letter went out before its e-mail was refused: put
// back while the service runs, the letter's next delivery sends the e-mail
// alone, in this tick and in every later one. The running service's ledger
// is the one that knows the route was served.
TEST_F(RequeueWhileRunning, ARequeuedLetterRepeatsNoRouteItsRecipientWasServed) {
  SEvent event = Due(1, kNow - 1);
  event.Method = "Email and SMS";
  event.Personnel = "John, Roe*15";
  Refuse("RCPT", 550, "john@");
  Start({event});
  ASSERT_EQ(fakes.http->calls.size(), 1u);
  ASSERT_NE(DeadLetters().find("<Served>sms</Served>"), std::string::npos) << DeadLetters();
  fakes.smtp->refusals.clear();
  testing_support::WriteAll(scheduling::RequeueRequestPath(store, "test-1"),
                            stores::ShortDigest(stores::EventDigest(event)) + "\n");

  TickAt(kNow + 0.01);
  EXPECT_EQ(Mails(), (std::vector<std::string>{"john 1"}));
  EXPECT_EQ(fakes.http->calls.size(), 1u) << "the text message went out again";
  EXPECT_TRUE(Queued().empty());
  TickAt(kNow + 0.02);
  EXPECT_EQ(fakes.http->calls.size(), 1u);
  EXPECT_EQ(Mails().size(), 1u);
}

}  // namespace
