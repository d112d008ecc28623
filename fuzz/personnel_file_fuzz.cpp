// The personnel drop-in on arbitrary bytes, read as the service reads it:
// claimed from the store, judged whole or not, parsed, and kept as its
// backup or set aside. Whatever it holds, the delivered file leaves its
// place or goes back to it whole, nothing is lost (the backup or the file
// set aside holds its bytes), and every person's texts are pieces of it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "datafolder/service_log.h"
#include "datafolder/store_layout.h"
#include "stores/drop_ins.h"
#include "stores/personnel_store.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Store {
  testing_support::TempDir dir;
  std::string file = dir / "Personnel.xml";
  testing_support::DiskFiles files{dir.path()};
  testing_support::FakeClock clock;
  datafolder::ServiceLog log{files, clock};
  Store() {
    files.CreateFolders(dir / "Backups");
    log.SetFailureSink([](platform::Priority, const std::string&) {});
  }
};

Store& Work() {
  static Store store;
  return store;
}

void Piece(const std::string& value, const std::string& text) {
  if (value.size() > text.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Store& work = Work();
  for (const fs::directory_entry& entry : fs::directory_iterator(work.dir / "Backups"))
    fs::remove(entry.path());
  testing_support::WriteAll(work.file, text);
  // Written long ago: a document that is not whole was cut off.
  testing_support::SetModified(work.file, work.clock.Now() - 1);

  TPersonnel people;
  stores::DropIns dropIns(work.files, work.log, work.clock);
  const bool taken = dropIns.TakeDocuments({{work.file}}, [&](size_t, const KOVAXmlParser& doc) {
    people = stores::PersonnelFromDocument(doc);
  });
  if (!taken) people.clear();
  for (const SPersonnel& p : people) {
    for (const std::string* value :
         {&p.Username, &p.FirstName, &p.LastName, &p.Department, &p.Title, &p.Email, &p.FieldEmail,
          &p.PhoneNumber, &p.CellNumber, &p.CountryCode, &p.Office})
      Piece(*value, text);
  }
  if (testing_support::IsFile(work.file)) __builtin_trap();  // neither taken nor set aside
  // Taken: its backup is the file; set aside: the one file beside it.
  std::string kept;
  size_t files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(work.dir / "Backups")) {
    ++files;
    kept = testing_support::ReadAll(entry.path());
  }
  if (files != 1 || kept != text) __builtin_trap();
  if (taken && testing_support::ReadAll(datafolder::DropInBackup(work.file)) != text)
    __builtin_trap();
  return 0;
}
