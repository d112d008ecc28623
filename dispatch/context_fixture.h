// A dispatch context on the tests' fakes, without a service: a store in a
// temporary folder, a log, people to notify, and what the dispatch hands
// back to its caller (the records it remembers, the routes it served, the
// history records it wrote).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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
    return {prefs,
            paths,
            clock,
            files,
            log,
            personnel,
            smtp,
            http,
            ftp,
            tick,
            current,
            pending,
            [this](const SAMPLESPACE::SEvent& record) {
              remembered.push_back(record);
              return remembered.size();
            },
            [this](int personnelID, dispatch::Route route) {
              served.push_back({personnelID, route});
            },
            [this] { ++historyWritten; }};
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
  SAMPLESPACE::SEvent current;
  bool pending = false;
  std::vector<SAMPLESPACE::SEvent> remembered;
  std::vector<std::pair<int, dispatch::Route>> served;
  int historyWritten = 0;
};

}  // namespace dispatch_testing
