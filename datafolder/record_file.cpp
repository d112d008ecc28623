/*
 * Appends a record to a file, making the file when it is missing and forcing it to disk when
 * asked. AppendStoreRecord turns the resulting status into a bool and a problem in the service
 * log, raised or cleared per file.
 */
#include "datafolder/record_file.h"

#include "datafolder/log.h"
#include "datafolder/problem_kinds.h"

namespace datafolder {

platform::Status AppendRecord(platform::FileSystem& files, const std::string& path,
                              const std::string& record, NewFile newFile, std::int64_t* before,
                              platform::Durability durability) {
  std::unique_ptr<platform::WritableFile> file;
  bool made = false;
  platform::Status s = files.OpenForAppending(path, &file, &made);
  if (!s.ok()) return s;
  if (before) *before = made ? kMadeByAppend : static_cast<std::int64_t>(file->size());
  // The declaration goes out in the same write as the first record, so a new file is not left
  // holding the declaration alone.
  s = file->Append(made && newFile == NewFile::kDeclared ? kXmlDeclaration + record : record);
  const bool now = durability == platform::Durability::Now;
  if (s.ok() && now) s = file->Sync();
  // Closed even after a failed write, but the earlier failure is the one returned.
  platform::Status closed = file->Close();
  if (s.ok()) s = closed;
  // A new file's name is kept in its folder, which needs its own sync.
  if (s.ok() && now && made) s = files.SyncFolder(platform::ParentFolder(path));
  return s;
}

bool AppendStoreRecord(platform::FileSystem& files, ServiceLog& log, const std::string& path,
                       const std::string& record, NewFile newFile, const std::string& consequence,
                       std::int64_t* before, Counting counting, platform::Durability durability) {
  const platform::Status s = AppendRecord(files, path, record, newFile, before, durability);
  const std::string key = problem::kAppend.Key(path);
  if (s.ok()) {
    log.ClearProblem(key);  // a later failure is news again
    return true;
  }
  log.ReportProblem("error", key,
                    "Cannot append to " + path + " (" + s.reason() + ")" +
                        (consequence.empty() ? "" : "; " + consequence),
                    counting);
  return false;
}

}  // namespace datafolder
