#include "stores/drop_ins.h"

#include <gtest/gtest.h>

#include <fstream>

#include "datafolder/store_layout.h"
#include "tests/test_support.h"

namespace {

using stores::Sighting;

constexpr double kNow = 46152.5;
constexpr double kSecond = 1.0 / 86400;

// The clock of the acceptance rule: a document that is not whole is still
// being written while it changed in the last ten seconds, by its own time
// or, when that is more than a minute ahead of the clock, since the service
// first saw it; never when nothing changed since the look before.
TEST(StillBeingWritten, TheFileTimeTheFirstSightAndTheLookBefore) {
  const Sighting look{{1, 2}, 100, kNow - 3 * kSecond, kNow};
  struct Case {
    const char* what;
    Sighting look;
    bool hasBefore;
    Sighting before;
    bool writing;
  };
  const Case cases[] = {
      {"changed 3 s ago, first look", look, false, {}, true},
      {"changed 9.9 s ago", {{1, 2}, 100, kNow - 9.9 * kSecond, kNow}, false, {}, true},
      {"changed 10 s ago", {{1, 2}, 100, kNow - 10 * kSecond, kNow}, false, {}, false},
      {"changed an hour ago", {{1, 2}, 100, kNow - 3600 * kSecond, kNow}, false, {}, false},
      {"unchanged since the look before", look, true, look, false},
      {"grown since the look before", look, true, {{1, 2}, 90, look.modified, kNow}, true},
      {"touched since the look before",
       look,
       true,
       {{1, 2}, 100, look.modified - kSecond, kNow},
       true},
      {"30 s ahead of the clock", {{1, 2}, 100, kNow + 30 * kSecond, kNow}, false, {}, true},
      {"an hour ahead, seen first now",
       {{1, 2}, 100, kNow + 3600 * kSecond, kNow},
       false,
       {},
       true},
      {"an hour ahead, seen first 5 s ago, grown",
       {{1, 2}, 120, kNow + 3600 * kSecond, kNow - 5 * kSecond},
       true,
       {{1, 2}, 100, kNow + 3600 * kSecond, kNow - 5 * kSecond},
       true},
      {"an hour ahead, seen first 11 s ago, grown",
       {{1, 2}, 120, kNow + 3600 * kSecond, kNow - 11 * kSecond},
       true,
       {{1, 2}, 100, kNow + 3600 * kSecond, kNow - 11 * kSecond},
       false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stores::StillBeingWritten(c.look, c.hasBefore ? &c.before : nullptr, kNow), c.writing)
        << c.what;
  EXPECT_FALSE(stores::AheadOfClock(kNow + 60 * kSecond, kNow));
  EXPECT_TRUE(stores::AheadOfClock(kNow + 61 * kSecond, kNow));
}

// The backup of a document taken is the bytes that were read and taken,
// however its writer changes the claimed file after: a writer that kept it
// open overwrites it in place while the service reads it.
TEST(TakeDocuments, TheBackupIsWhatWasRead) {
  testing_support::TempDir dir;
  testing_support::DiskFiles files(dir.path());
  files.CreateFolders(dir / "Backups");
  testing_support::FakeClock clock;
  datafolder::ServiceLog log{files, clock};
  log.SetFailureSink([](platform::Priority, const std::string&) {});
  const std::string path = dir / "Doc.xml";
  const std::string delivered = "<Doc><list><entry>first</entry></list></Doc>\r\n";
  testing_support::WriteAll(path, delivered);
  testing_support::SetModified(path, clock.Now() - 1);

  class Overwriting final : public stores::DocumentTaker {
   public:
    explicit Overwriting(std::string claimed) : claimed_(std::move(claimed)) {}
    void Read(KOVAXmlParser& doc, platform::ReadableFile& file) override {
      doc.Load(file);
      std::fstream(claimed_, std::ios::in | std::ios::out | std::ios::binary)
          << "<Doc><list>changed";
    }
    void Take(const KOVAXmlParser& doc) override {
      text = doc.GetRoot(0)->GetChild(0)->GetChild(0)->GetText();
    }
    std::string text;

   private:
    std::string claimed_;
  } taker(datafolder::ClaimedDropIn(path));
  stores::DropIns dropIns(files, log, clock);
  ASSERT_TRUE(dropIns.TakeDocuments({{path}}, std::vector<stores::DocumentTaker*>{&taker}));
  EXPECT_EQ(taker.text, "first");
  EXPECT_EQ(testing_support::ReadAll(datafolder::DropInBackup(path)), delivered);
  EXPECT_FALSE(files.IsFile(datafolder::ClaimedDropIn(path)));
  EXPECT_FALSE(files.IsFile(path));
}

}  // namespace
