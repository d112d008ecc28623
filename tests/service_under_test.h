// The one builder of a service object for tests.
#pragma once

#include <memory>
#include <string>

#include "platform/confined_file_system.h"
#include "platform/fault_file_system.h"
#include "platform/progress.h"
#include "service/data_manager.h"
#include "tests/test_support.h"

namespace testing_support {

// The one way tests build a service object: on fake clients and a settable
// clock, its application-data folder a temporary folder and its data store
// "store" in there, every file reached through the real confined file system
// with the fault seam in between (so any test can fail an operation or drop
// what was not synced).
class ServiceUnderTest {
 public:
  using Resolution = platform::ConfinedFileSystem::Resolution;
  // Without the fault seam for the benchmarks: it keeps a copy of every
  // file written.
  enum class Seam { Faults, None };
  // `appData`: another service's application-data folder, to share its
  // settings; empty for a folder of its own.
  explicit ServiceUnderTest(double now = 46000.5, Resolution resolution = Resolution::Automatic,
                            Seam seam = Seam::Faults, const std::string& appData = "");
  ~ServiceUnderTest();
  ServiceUnderTest(const ServiceUnderTest&) = delete;
  ServiceUnderTest& operator=(const ServiceUnderTest&) = delete;

  // The service object, built on first use.
  TKarrowinDataManager& Service();
  // As after a kill -9: the service object goes without its stop handler,
  // its locks with it, and a new one takes its place on the same folders,
  // clock and file system, with fresh fakes whose servers keep what they
  // held.
  TKarrowinDataManager& Restart();

  // The settings file (mode 0600); without text, one naming the store.
  void WriteSettings(const std::string& text);
  void WriteSettings();
  std::string SettingsPath() const;
  // Drops a settings file into the store's Service folder as an operator
  // would: mode 0600, its owner one the settings trust (root, or this
  // account named in [Other] SettingsDropInFrom, as WriteSettings names it).
  void DropSettings(const std::string& text) const;
  // What WriteSettings and DropSettings write of `text`: as it stands for
  // root, whose files the settings trust anyway; for another account, with
  // that account named in [Other] SettingsDropInFrom.
  static std::string TrustingThisAccount(const std::string& text);
  // The service log of the application-data folder.
  std::string Log() const;

  TempDir dir;
  const std::string appData;
  const std::string store;
  FakeClock clock;
  platform::ConfinedFileSystem realFiles;
  platform::FaultFileSystem faults;
  platform::FileSystem& files;  // faults, or realFiles without the seam
  FakeClients fakes;
  // Who hears that the work moves, for services built after it is set.
  platform::Progress progress;

 private:
  std::unique_ptr<TKarrowinDataManager> service_;
};

}  // namespace testing_support
