// A service under test with its store set up, for the tests of the
// service's operations on its store files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "service/data_manager.h"
#include "stores/store_test_data.h"
#include "tests/service_under_test.h"

namespace testing_support {

class StoreTest : public ::testing::Test, protected ServiceUnderTest {
 protected:
  StoreTest() : ServiceUnderTest(46152.5) { SetUpStore(); }  // 2026-05-10 12:00

  // A file in the store's Service folder, and one in its Backups folder.
  std::string InService(const std::string& name) const { return store + "/Service/" + name; }
  std::string InBackups(const std::string& name) const {
    return store + "/Service/Backups/" + name;
  }
};

}  // namespace testing_support
