#include "scheduling/requeue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafolder/log.h"
#include "datafolder/store_layout.h"
#include "scheduling/steps_fixture.h"
#include "stores/queue_file.h"
#include "tests/test_support.h"

namespace {

using scheduling_testing::StepsTest;
using testing_support::IsFile;
using testing_support::WriteAll;

// The requests --requeue leaves: one it can apply puts its letter back and
// goes; one whose dead letters cannot be read stays, named once, and so
// does what it would have put back.
TEST_F(StepsTest, RequeueRequestsAreAppliedAndRemovedOrKeptAndNamed) {
  const SAMPLESPACE::SEvent letter = Queued(1, clock.Now() - 1);
  const std::string letters = datafolder::DeadLetterFile(store);
  WriteAll(letters,
           datafolder::kXmlDeclaration + stores::DeadLetterText(letter, {"refused", 15, ""}));
  const std::string request = scheduling::RequeueRequestPath(store, "test-1");
  WriteAll(request, stores::ShortDigest(stores::EventDigest(letter)) + "\n");
  stores::DeliveryLedger ledger;
  int saves = 0;
  const auto save = [&] { return ++saves > 0; };
  const stores::Context ctx{prefs, paths, clock, faults, serviceLog};

  std::vector<scheduling::RequeueNote> notes =
      scheduling::ApplyRequeueRequests(ctx, ledger, queue, save);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].digest, stores::EventDigest(letter));
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE(IsFile(request));

  std::filesystem::remove(letters);
  std::filesystem::create_directory(letters);  // a dead-letter file nothing can read
  WriteAll(request, "\n");                     // every letter
  for (int tick = 0; tick < 2; ++tick)
    EXPECT_TRUE(scheduling::ApplyRequeueRequests(ctx, ledger, queue, save).empty());
  EXPECT_TRUE(IsFile(request)) << "kept, to be tried again";
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_EQ(testing_support::Count(Log(), "Cannot requeue as " + request + " asks: "), 1) << Log();
}

}  // namespace
