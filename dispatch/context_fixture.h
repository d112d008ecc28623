// A dispatch context on the tests' fakes, without a service: a store in a
// temporary folder, a log, people to notify and the clients.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "datafolder/data_folder.h"
#include "dispatch/context.h"
#include "dispatch/dispatch_fixture.h"
#include "tests/test_support.h"

namespace dispatch_testing {

class ContextTest : public ::testing::Test {
 protected:
  ContextTest()
      : files(testing_support::Files(dir.path())),
        log(files, clock),
        paths(datafolder::StoreFilePaths(store)) {
    std::filesystem::create_directories(store + "/Service/Schedules");
    log.SetFile(dir / "log.xml");
    prefs.DatastoreDir = store;
    prefs.EMail.Username = "karrowin@lab.example";
    prefs.SMSUrl = "https://sms.gateway.example";
    personnel = {Person(12, "jane"), Person(15, "john")};
  }

  dispatch::Context Context() {
    return {{prefs, paths, clock, files, log}, personnel, smtp, http, ftp, tick};
  }
  std::string Log() const { return testing_support::ReadAll(dir / "log.xml"); }

  testing_support::TempDir dir;
  const std::string store = dir / "store";
  testing_support::FakeClock clock;
  platform::FileSystem& files;
  datafolder::ServiceLog log;
  config::SPrefs prefs;
  datafolder::StorePaths paths;
  TPersonnel personnel;
  testing_support::FakeSmtp smtp;
  testing_support::FakeHttp http;
  testing_support::FakeFtp ftp;
  dispatch::TickState tick;
};

}  // namespace dispatch_testing
