#include "stores/notification_history_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "platform/memory_file_system.h"
#include "tests/builders.h"

namespace {

using SAMPLESPACE::SEvent;
using testing_support::EventBuilder;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

SEvent Record(int n) {
  return EventBuilder::Blank()
      .Project("P" + std::to_string(n % 7))
      .Schedule(n % 11)
      .Id(n)
      .Named("Sample Required")
      .EventDate(46000 + n)
      .Message("\r Date Required: 05/10/26\r Priority: High")
      .Result("Email sent");
}

struct Scanned {
  std::vector<int> ids;
  stores::HistoryScan scan;
};

Scanned Scan(platform::ReadableFile& file) {
  Scanned out;
  out.scan = stores::ScanHistory(file, [&](const SEvent& r) { out.ids.push_back(r.EventID); });
  return out;
}

// Thousands of records read in chunks: a bad one anywhere, across the end
// of a chunk too, is found exactly, and every other one is read in order.
TEST(ScanHistory, FindsBadRecordsAcrossTheChunksOfALongFile) {
  // The record that holds the first byte of the second chunk breaks, with
  // the one after it.
  int straddling = 1;
  for (size_t at = kDecl.size();; ++straddling) {
    at += stores::HistoryRecordText(Record(straddling), straddling).size();
    if (at > (1u << 20)) break;
  }
  const std::set<int> broken = {2, 1500, straddling, straddling + 1, 4999};
  std::string text = kDecl;
  std::vector<int> good;
  std::vector<datafolder::ByteRange> bad;
  for (int n = 1; n <= 5000; ++n) {
    std::string record = stores::HistoryRecordText(Record(n), n);
    if (broken.count(n)) {
      record.replace(record.find("<EventID>"), 9, "<EventID>x");
      if (!bad.empty() && bad.back().end == text.size())
        bad.back().end += record.size();
      else
        bad.push_back({text.size(), text.size() + record.size()});
    } else {
      good.push_back(n);
    }
    text += record;
  }
  ASSERT_LT(bad[2].begin, 1u << 20);
  ASSERT_GT(bad[2].end, 1u << 20);
  // In memory: the scan sees only an open file.
  platform::MemoryFileSystem files;
  const std::string path = "/store/Notification_History.xml";
  ASSERT_TRUE(files.CreateFolder("/store").ok());
  ASSERT_TRUE(files.WriteFileAtomic(path, text).ok());
  std::unique_ptr<platform::ReadableFile> file;
  ASSERT_TRUE(files.OpenForReading(path, &file).ok());
  const Scanned s = Scan(*file);
  EXPECT_TRUE(s.scan.status.ok());
  EXPECT_EQ(s.ids, good);
  EXPECT_EQ(s.scan.records, good.size());
  ASSERT_EQ(s.scan.bad.size(), bad.size());
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_EQ(s.scan.bad[i].begin, bad[i].begin) << i;
    EXPECT_EQ(s.scan.bad[i].end, bad[i].end) << i;
  }
}

// A file that stops giving bytes: the records before are kept, and the
// scan says the file could not be read to its end.
class FailingFile : public platform::ReadableFile {
 public:
  FailingFile(std::string text, std::uint64_t failAt) : text_(std::move(text)), failAt_(failAt) {}
  const std::string& path() const override { return path_; }
  platform::FileId id() const override { return {}; }
  std::uint64_t size() const override { return text_.size(); }
  unsigned mode() const override { return 0644; }
  platform::Status Read(std::uint64_t offset, size_t n, char* buffer, size_t* got) override {
    *got = 0;
    if (offset >= failAt_) return platform::Status::FromErrno(EIO);
    *got = std::min<size_t>(
        n, static_cast<size_t>(std::min<std::uint64_t>(failAt_, text_.size()) - offset));
    std::copy_n(text_.data() + offset, *got, buffer);
    return platform::Status();
  }

 private:
  std::string path_ = "history";
  std::string text_;
  std::uint64_t failAt_;
};

TEST(ScanHistory, AFileThatCannotBeReadToItsEndKeepsTheRecordsBefore) {
  std::string text = kDecl;
  for (int n = 1; n <= 4000; ++n) text += stores::HistoryRecordText(Record(n), n);
  FailingFile file(text, 1u << 20);
  const Scanned s = Scan(file);
  EXPECT_FALSE(s.scan.status.ok());
  ASSERT_FALSE(s.ids.empty());
  EXPECT_LT(s.ids.size(), 4000u);
  EXPECT_EQ(s.ids.back(), static_cast<int>(s.ids.size()));
  EXPECT_TRUE(s.scan.bad.empty());
}

}  // namespace
