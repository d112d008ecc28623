// The intake ledger on arbitrary bytes: it lies in the store's Service
// folder, where a crash can leave any last line and a neighbour any file.
// Read as a ledger, its entries are its whole lines; the reports --status
// finds kept aside in its text are those the service finds; the deaths a
// start notes are noted once, so a second start on the rewritten ledger
// finds no report it died on; a release leaves none kept aside.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafolder/ledger.h"
#include "datafolder/store_layout.h"
#include "intake/intake_ledger.h"
#include "platform/file_system.h"
#include "tests/test_support.h"

namespace {

struct Store {
  testing_support::TempDir dir;
  std::string file = datafolder::IntakeLedgerFile(dir.path());
  testing_support::DiskFiles files{dir.path()};
  Store() { files.CreateFolders(platform::ParentFolder(file)); }
};

Store& Work() {
  static Store store;
  return store;
}

std::vector<std::string> Entries(const std::vector<intake::AsideReport>& reports) {
  std::vector<std::string> entries;
  for (const intake::AsideReport& report : reports) entries.push_back(report.entry);
  return entries;
}

void Described(const std::vector<intake::AsideReport>& reports) {
  for (const intake::AsideReport& report : reports) {
    // A label names the report by a piece of its entry, with a few words.
    if (report.label.size() > report.entry.size() + 64) __builtin_trap();
    if (report.digest.size() > report.entry.size()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Store& work = Work();
  testing_support::WriteAll(work.file, text);

  // A ledger's entries: whole lines, nothing more; the torn last line is
  // cut off the file, which then reads back the same.
  const std::vector<std::string> entries = datafolder::LoadLedger(work.files, work.file);
  size_t total = 0;
  for (const std::string& entry : entries) {
    if (entry.empty() || entry.find('\n') != std::string::npos) __builtin_trap();
    total += entry.size() + 1;
  }
  if (total > text.size()) __builtin_trap();
  const std::string kept = testing_support::ReadAll(work.file);
  if (kept != text.substr(0, kept.size()) || (!kept.empty() && kept.back() != '\n'))
    __builtin_trap();
  if (datafolder::LoadLedger(work.files, work.file) != entries) __builtin_trap();

  const std::vector<intake::AsideReport> shown = intake::AsideInLedger(kept);
  Described(shown);
  {
    intake::IntakeLedger ledger(work.files, work.dir.path());
    if (Entries(ledger.Aside()) != Entries(shown)) __builtin_trap();
    std::vector<intake::AsideReport> keptAside, diedOnce;
    if (!ledger.NoteDeaths(&keptAside, &diedOnce)) __builtin_trap();
    Described(keptAside);
    Described(diedOnce);
    for (const intake::AsideReport& report : keptAside)
      if (!ledger.KeptAside(report.entry)) __builtin_trap();
  }
  {
    intake::IntakeLedger ledger(work.files, work.dir.path());
    std::vector<intake::AsideReport> keptAside, diedOnce;
    if (!ledger.NoteDeaths(&keptAside, &diedOnce)) __builtin_trap();
    if (!keptAside.empty() || !diedOnce.empty()) __builtin_trap();
    if (Entries(ledger.Aside()) !=
        Entries(intake::AsideInLedger(testing_support::ReadAll(work.file))))
      __builtin_trap();
    bool written = false;
    ledger.Release({}, &written);
    if (!written || !ledger.Aside().empty()) __builtin_trap();
  }
  intake::IntakeLedger released(work.files, work.dir.path());
  if (!released.Aside().empty()) __builtin_trap();
  return 0;
}
