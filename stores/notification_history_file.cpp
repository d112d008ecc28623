/*
 * Appends history records one at a time and reads them back, handing each good one to the caller.
 * Writing and reading share kHistoryFields, so both agree on which elements a record holds.
 * Reading has two steps: a scan that collects the byte ranges of bad records, then a rewrite of
 * the file without them.
 */
#include "stores/notification_history_file.h"

#include "datafolder/bad_records.h"
#include "datafolder/problem_kinds.h"
#include "datafolder/record_file.h"
#include "stores/drop_ins.h"
#include "stores/event_fields.h"
#include "xml/escape.h"

namespace stores {

std::string HistoryRecordText(const SAMPLESPACE::SEvent& record, size_t historyId) {
  return "\r\n<History>\n" + xml::ElementLine("\t", "HistoryID", std::to_string(historyId)) +
         EventElements(record, kHistoryFields) + "\r\n</History>\n";
}

// On disk at once: the delivery ledger notes next that it is written, and
// a crash of the machine must not lose a record the ledger keeps from
// being written again.
void WriteNotificationHistory(const Context& ctx, const SAMPLESPACE::SEvent& record,
                              size_t historyID) {
  datafolder::AppendStoreRecord(ctx.files, ctx.log, ctx.paths.NotificationHistoryFile,
                                HistoryRecordText(record, historyID), datafolder::NewFile::kBare,
                                "", nullptr, datafolder::Counting::kByLog,
                                platform::Durability::Now);
}

HistoryScan ScanHistory(platform::ReadableFile& file,
                        const std::function<void(const SAMPLESPACE::SEvent&)>& take) {
  return ScanRecords(file, "History", kHistoryFields, take);
}

void ReadNotificationHistory(const Context& ctx,
                             const std::function<void(const SAMPLESPACE::SEvent&)>& take) {
  const std::string& path = ctx.paths.NotificationHistoryFile;
  std::unique_ptr<platform::ReadableFile> file;
  if (!DropIns(ctx.files, ctx.log, ctx.clock).Open(path, &file)) return;
  const HistoryScan scan = ScanHistory(*file, take);
  // The file is closed before its path is rewritten below; Windows, for one, can refuse to replace
  // a file that is still open.
  file.reset();
  // A scan that broke off ends here, before anything is set aside, so a file known only in part is
  // never rewritten. The records already handed to `take` stay with the caller.
  if (!scan.status.ok()) {
    ctx.log.ReportProblem("error", datafolder::problem::kHistoryRead.Key(path),
                          "Cannot read " + path + " to its end (" + scan.status.reason() +
                              "); only the records before that point are known");
    return;
  }
  if (scan.bad.empty()) return;
  std::string keptIn;
  const std::string what =
      datafolder::SetAsideBadRecords(ctx.files, path, scan.bad, ctx.clock.Now(), &keptIn);
  ctx.log.ReportProblem("error", datafolder::problem::kHistoryBad.Key(path), what);
  if (!keptIn.empty()) ctx.log.NoteSetAside(keptIn, what);
}

}  // namespace stores
