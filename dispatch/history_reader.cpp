#include "datafolder/bad_records.h"
#include "dispatch/history_scan.h"
#include "service/data_manager.h"

// Replaces History with the records of the history file that can be read.
// Records that cannot be read are skipped, and their bytes leave the file
// for a ".bad-" file beside it: the file is copied without them, so every
// record kept stays as it was written, and HistoryIDs go on from the count
// of the records kept.
void TKarrowinDataManager::ReadNotificationHistory() {
  History.Clear();
  std::unique_ptr<platform::ReadableFile> file;
  if (!OpenStoreFile(Paths.NotificationHistoryFile, &file)) return;
  const dispatch::HistoryScan scan = dispatch::ScanHistory(
      *file, [this](const SAMPLESPACE::SEvent& record) {
        History.Add(record);
        if (History.size() % 4096 == 0)
          WorkMoved("notification history: " + std::to_string(History.size()) +
                        " records read",
                    static_cast<std::int64_t>(History.size()));
      });
  file.reset();
  if (!scan.status.ok()) {
    ReportProblem("error", "history-read:" + Paths.NotificationHistoryFile,
                  "Cannot read " + Paths.NotificationHistoryFile + " to its end (" +
                      scan.status.reason() + "); only the records before that point are known");
    return;
  }
  if (scan.bad.empty()) return;
  std::string keptIn;
  const std::string what = datafolder::SetAsideBadRecords(Files, Paths.NotificationHistoryFile,
                                                          scan.bad, Clock.Now(), &keptIn);
  ReportProblem("error", "history-bad:" + Paths.NotificationHistoryFile, what);
  if (!keptIn.empty()) NoteSetAside(keptIn, what);
}
