#include "service/unit_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"

namespace {

// The Debian package installs packaging/KarrowinDataManager.service as it
// stands, with the binary in /usr/sbin; --install writes the same unit with
// ExecStart naming wherever its own binary is.
TEST(UnitFile, IsThePackagedUnitWithTheBinaryInExecStart) {
  const std::string packaged = testing_support::ReadAll(std::string(KARROWIN_SOURCE_DIR) +
                                                        "/packaging/" + service::kUnitName);
  const std::string packagedExec = "\nExecStart=/usr/sbin/NetworkDataService\n";
  const size_t at = packaged.find(packagedExec);
  ASSERT_NE(at, std::string::npos) << packaged;
  for (const std::string binary :
       {"/usr/sbin/NetworkDataService", "/usr/local/bin/NetworkDataService"}) {
    std::string expected = packaged;
    expected.replace(at, packagedExec.size(), "\nExecStart=" + binary + "\n");
    EXPECT_EQ(service::UnitFileText(binary), expected) << binary;
  }
}

}  // namespace
