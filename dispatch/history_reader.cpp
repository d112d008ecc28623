/*
 * Passes the history file's records to the callback, then reports what could not be read and sets
 * bad records aside.
 */
#include "datafolder/bad_records.h"
#include "datafolder/problem_kinds.h"
#include "dispatch/history_scan.h"
#include "dispatch/notification_history.h"
#include "stores/drop_ins.h"

namespace dispatch {

void ReadNotificationHistory(const stores::Context& ctx,
                             const std::function<void(const SAMPLESPACE::SEvent&)>& take) {
  const std::string& path = ctx.paths.NotificationHistoryFile;
  std::unique_ptr<platform::ReadableFile> file;
  // A missing file ends here without a log entry.
  if (!stores::DropIns(ctx.files, ctx.log, ctx.clock).Open(path, &file)) return;
  const HistoryScan scan = ScanHistory(*file, take);
  // The file is closed before the same path is handed over for setting bad records aside.
  file.reset();
  if (!scan.status.ok()) {
    ctx.log.ReportProblem("error", datafolder::problem::kHistoryRead.Key(path),
                          "Cannot read " + path + " to its end (" + scan.status.reason() +
                              "); only the records before that point are known");
    // After an incomplete read nothing is set aside, even if bad records were found before the
    // break.
    return;
  }
  if (scan.bad.empty()) return;
  std::string keptIn;
  const std::string what =
      datafolder::SetAsideBadRecords(ctx.files, path, scan.bad, ctx.clock.Now(), &keptIn);
  ctx.log.ReportProblem("error", datafolder::problem::kHistoryBad.Key(path), what);
  if (!keptIn.empty()) ctx.log.NoteSetAside(keptIn, what);
}

}  // namespace dispatch
