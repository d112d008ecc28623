/*
 * Builds a service object on fakes and keeps its surroundings alive when the object is replaced.
 * The object is made at the first Service call, so settings and `progress` can be set before it;
 * the pointers in `fakes` are filled only then. Folders, clock and file system belong to the
 * builder and carry over a Restart.
 */
#include "tests/service_under_test.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "datafolder/data_folder.h"
#include "platform/accounts.h"

namespace testing_support {

ServiceUnderTest::ServiceUnderTest(double now, Resolution resolution, Seam seam,
                                   const std::string& appDataFolder)
    : appData(appDataFolder.empty() ? dir.path() : appDataFolder),
      store(dir / "store"),
      clock(now),
      realFiles(resolution),
      faults(realFiles),
      files(seam == Seam::Faults ? static_cast<platform::FileSystem&>(faults) : realFiles) {
  std::filesystem::create_directories(store);
}

ServiceUnderTest::~ServiceUnderTest() = default;

TKarrowinDataManager& ServiceUnderTest::Service() {
  if (!service_) {
    ServiceEnvironment env;
    env.appDataDir = appData;
    env.clock = &clock;
    env.files = &files;
    // Points `fakes` at the new clients and hands their ownership on with the environment.
    env.clients = fakes.Take();
    env.progress = progress;
    service_ = std::make_unique<TKarrowinDataManager>(std::move(env));
  }
  return *service_;
}

TKarrowinDataManager& ServiceUnderTest::Restart() {
  // Copied before the reset, since the fakes went to the service and their pointers must not be
  // followed after it. Needs an earlier Service call. Only mailbox, UIDLs and folders return;
  // switches such as failOpen start afresh.
  FakePop pop = *fakes.pop;
  std::map<std::string, std::map<std::string, std::string>> folders = fakes.ftp->folders;
  service_.reset();
  Service();
  fakes.pop->mailbox = pop.mailbox;
  fakes.pop->uidls = pop.uidls;
  fakes.ftp->folders = folders;
  return *service_;
}

std::string ServiceUnderTest::TrustingThisAccount(const std::string& text) {
  const size_t other = text.find("[Other]\n");
  if (::geteuid() == 0 || other == std::string::npos ||
      text.find("SettingsDropInFrom=") != std::string::npos)
    return text;
  std::string trusting = text;
  // "[Other]\n" is 8 characters long, so the new line becomes the first of that section.
  trusting.insert(other + 8, "SettingsDropInFrom=" + platform::AccountName(::geteuid()) + "\n");
  return trusting;
}

void ServiceUnderTest::WriteSettings(const std::string& text) {
  WriteAll(SettingsPath(), TrustingThisAccount(text));
  ::chmod(SettingsPath().c_str(), 0600);
}

void ServiceUnderTest::DropSettings(const std::string& text) const {
  const std::string path = store + "/Service/network_service.ini";
  WriteAll(path, TrustingThisAccount(text));
  ::chmod(path.c_str(), 0600);
}

void ServiceUnderTest::WriteSettings() {
  WriteSettings("[Other]\nDatastoreDir=" + store + "\nTimer=5\n");
}

std::string ServiceUnderTest::SettingsPath() const { return datafolder::SettingsFilePath(appData); }

std::string ServiceUnderTest::Log() const { return ReadAll(datafolder::LogFilePath(appData)); }

}  // namespace testing_support
