// The handling of one report (a mail message or an FTP file) as a whole:
// a report whose handling met a failed store write is taken back, so that it
// can stay on its server and be handled again as if for the first time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "datafolder/record_file.h"
#include "intake/context.h"
#include "stores/intake_journal.h"

namespace intake {

class Report {
 public:
  Report(const Context& ctx, Outcome& outcome);

  // Appends a record to a store file; a failure keeps the report on its
  // server.
  void Append(const std::string& path, const std::string& record, datafolder::NewFile newFile);
  // Queues the event and rewrites the queue mirror, which is put on disk
  // with the rest of the report.
  void Queue(SAMPLESPACE::SEvent event);

  // A store write of the report failed.
  bool failed() const { return failed_; }
  // Removes what the report appended and queued.
  void TakeBack();

  Outcome& outcome() { return outcome_; }

  // For the journal: a handler recognised the report as one of its kind
  // ("lab", "sample"...); a file it filed; a labelled value it needs, which
  // the report's text may lack (no "label:" line, or nothing after it).
  void Recognised(const std::string& kind);
  void Filed(const std::string& path);
  void Needs(const std::string& text, const char* label);
  // What the report was turned into, into `record`: the kinds, the files,
  // the record files appended to and the events queued, paths under the
  // store.
  void Describe(stores::JournalRecord* record) const;
  bool recognised() const { return !kinds_.empty(); }

 private:
  const Context& ctx_;
  Outcome& outcome_;
  size_t queuedBefore_;
  // Each file the report appended to, with its size before
  // (datafolder::kMadeByAppend: the report made it).
  std::vector<std::pair<std::string, std::int64_t>> appends_;
  bool failed_ = false;
  std::vector<std::string> kinds_, filed_, missing_;
};

// Runs the handling of one report; false when a store write failed in it,
// after taking back what it appended and queued. A failure that escapes
// `handle` takes it back too, and goes on.
bool HandleReport(Report& report, const std::function<void()>& handle);

}  // namespace intake
