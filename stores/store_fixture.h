// A service under test with its store set up, for the tests of the stores.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "service/data_manager.h"
#include "tests/test_support.h"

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
