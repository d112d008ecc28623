// The torn-tail cut on arbitrary record files: the history files, the
// notices and the internal messages lie in the shared store, and the cut
// runs on them at every start. The cut lies inside the text; a record the
// service appends to a sound file is found whole, or cut where it began;
// on a file, what stays and what is kept aside are the file's bytes, in
// order, nothing lost.
#include <cstddef>
#include <cstdint>
#include <string>

#include "datafolder/torn_tail.h"
#include "platform/datetime.h"
#include "platform/file_system.h"
#include "tests/test_support.h"

namespace {

struct Folder {
  testing_support::TempDir dir;
  std::string file = dir / "Notification_History.xml";
  testing_support::DiskFiles files{dir.path()};
};

Folder& Work() {
  static Folder folder;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t cut = datafolder::TornTailStart(text);
  if (cut != std::string::npos && cut >= text.size()) __builtin_trap();
  if (cut == std::string::npos) {
    // After a sound text the service appends a record: whole, the file
    // stays sound; cut short, the cut falls where the append began.
    const std::string record = "\r\n<History>\n\r\n\t<HistoryID>9</HistoryID>\n\r\n</History>\n";
    if (datafolder::TornTailStart(text + record) != std::string::npos) __builtin_trap();
    if (datafolder::TornTailStart(text + record.substr(0, 30)) != text.size()) __builtin_trap();
  }

  Folder& work = Work();
  testing_support::WriteAll(work.file, text);
  std::string keptIn;
  const std::string done = datafolder::RepairTornTail(
      work.files, work.file, platform::EncodeDateTime(2026, 3, 4, 5, 6, 7), &keptIn);
  const std::string left = testing_support::ReadAll(work.file);
  if (cut == std::string::npos) {
    if (!done.empty() || !keptIn.empty() || left != text) __builtin_trap();
  } else {
    if (keptIn.empty() || left != text.substr(0, cut) ||
        testing_support::ReadAll(keptIn) != text.substr(cut))
      __builtin_trap();
    work.files.Remove(keptIn);
  }
  return 0;
}
