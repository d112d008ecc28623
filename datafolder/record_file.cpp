#include "datafolder/record_file.h"

#include "datafolder/log.h"

namespace datafolder {

platform::Status AppendRecord(platform::FileSystem& files, const std::string& path,
                              const std::string& record, bool* created) {
  std::unique_ptr<platform::WritableFile> file;
  bool made = false;
  platform::Status s = files.OpenForAppending(path, &file, &made);
  if (!s.ok()) return s;
  if (created) *created = made;
  s = file->Append(made ? kXmlDeclaration + record : record);
  platform::Status closed = file->Close();
  return s.ok() ? closed : s;
}

}  // namespace datafolder
