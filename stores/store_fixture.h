// A service object on a fresh data folder, for the tests of the stores.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "service/data_manager.h"
#include "tests/test_support.h"

namespace testing_support {

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : service(Environment(fakes)) {
    service.Prefs.DatastoreDir = dir.path();
    service.SetUpDataFolder();
  }

  // A file in the store's Service folder, and one in its Backups folder.
  std::string InService(const std::string& name) const { return dir / ("Service/" + name); }
  std::string InBackups(const std::string& name) const {
    return dir / ("Service/Backups/" + name);
  }
  std::string Log() const { return ReadAll(service.LogFile); }

  TempDir dir;
  FakeClock clock{46152.5};  // 2026-05-10 12:00:00
  FakeClients fakes{};
  TKarrowinDataManager service;

  // What a service object on this folder and clock is built from.
  ServiceEnvironment Environment(FakeClients& clients) {
    return testing_support::FakeEnvironment(dir.path(), clock, clients);
  }
};

// A store file in the entry layout: `entries` are already the field lines.
inline std::string EntryFile(const std::string& root, const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root + ">\r\n\t<entries>\r\n" +
         entries + "\t</entries>\r\n</" + root + ">\r\n";
}

// One entry of fields given as name, value, name, value ...
inline std::string Entry(std::initializer_list<std::pair<const char*, const char*>> fields) {
  std::string out = "\t\t<entry>\r\n";
  for (const auto& [name, value] : fields)
    out += std::string("\t\t\t<field name=\"") + name + "\">" + value + "</field>\r\n";
  return out + "\t\t</entry>\r\n";
}

}  // namespace testing_support
