// The delivery ledger on arbitrary bytes: it lies in the store's Service
// folder, where a crash can leave any last line and a neighbour any file.
// Whatever it reads, the ledger the service rewrites after a pass (kept for
// every event the file names) reads back to the same memory of each event
// and the same waiting receipts; a second rewrite gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafolder/ledger.h"
#include "datafolder/store_layout.h"
#include "platform/convert.h"
#include "platform/datetime.h"
#include "platform/file_system.h"
#include "stores/delivery_ledger.h"
#include "tests/test_support.h"

namespace {

struct Store {
  testing_support::TempDir dir;
  std::string file = datafolder::DeliveryLedgerFile(dir.path());
  testing_support::DiskFiles files{dir.path()};
  Store() { files.CreateFolders(platform::ParentFolder(file)); }
};

Store& Work() {
  static Store store;
  return store;
}

// What the ledger remembers of an event, as text.
std::string Remembered(const stores::DeliveryMemory& m) {
  std::string out = m.recorded ? "recorded;" : ";";
  for (const auto& [id, route] : m.done)
    out += std::to_string(id) + "/" + stores::RouteName(route) + ",";
  out += ";";
  for (int id : m.finished) out += std::to_string(id) + ",";
  out += ";";
  for (int id : m.setAside) out += std::to_string(id) + ",";
  out += ";";
  for (const auto& [id, since] : m.failingSince)
    out += std::to_string(id) + "@" + platform::FloatText(since) + ",";
  return out;
}

std::string Receipts(const stores::DeliveryLedger& ledger) {
  std::string out;
  for (const stores::WaitingReceipt& r : ledger.Receipts())
    out += r.digest + '\t' + std::to_string(r.to.size()) + ':' + r.to + '\t' +
           std::to_string(r.body.size()) + ':' + r.body + '\t' +
           platform::FloatText(r.failingSince) + '\n';
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Store& work = Work();
  testing_support::WriteAll(work.file, text);

  // Every event the file names, by the second field of its lines.
  std::vector<std::string> digests;
  for (const std::string& entry : datafolder::LoadLedger(work.files, work.file)) {
    const size_t tab = entry.find('\t');
    if (tab == std::string::npos) continue;
    digests.push_back(entry.substr(tab + 1, entry.find('\t', tab + 1) - tab - 1));
  }

  stores::DeliveryLedger first;
  first.Open(work.files, work.file);
  std::vector<std::string> memory;
  for (const std::string& digest : digests) {
    memory.push_back(Remembered(first.Memory(digest)));
    (void)first.TakeFinished(digest);
  }
  const std::string receipts = Receipts(first);
  if (!first.Prune(digests)) __builtin_trap();
  const std::string pruned = testing_support::ReadAll(work.file);

  stores::DeliveryLedger second;
  second.Open(work.files, work.file);
  for (size_t i = 0; i < digests.size(); ++i)
    if (Remembered(second.Memory(digests[i])) != memory[i]) __builtin_trap();
  if (Receipts(second) != receipts) __builtin_trap();
  if (!second.Prune(digests) || testing_support::ReadAll(work.file) != pruned) __builtin_trap();
  work.files.Remove(work.file);
  return 0;
}
