// A service object on the tests' fake clients and clock, with a data store
// of its own in a temporary folder, for the in-process benchmarks.
#pragma once

#include <string>

#include "platform/files.h"
#include "service/data_manager.h"
#include "tests/test_support.h"

namespace bench {

class ServiceRig {
 public:
  explicit ServiceRig(double now) : clock(now), service(Environment()) {
    const std::string store = dir.path();
    service.Prefs.DatastoreDir = store;
    platform::CreateDirectories(store + "/Service/Backups");
    service.LogFile = store + "/Service/network_service.xml";
    service.NotificationsFile = store + "/Service/Notifications.xml";
    service.NotificationHistoryFile = store + "/Service/Notification_History.xml";
    service.UserNotificationsFile = store + "/Service/User_Notifications.xml";
  }

  testing_support::TempDir dir;
  testing_support::FakeClock clock;
  testing_support::FakeClients fakes;
  TKarrowinDataManager service;

 private:
  ServiceEnvironment Environment() {
    ServiceEnvironment env;
    env.appDataDir = dir.path();
    env.clock = &clock;
    env.clients = fakes.Take();
    return env;
  }
};

}  // namespace bench
