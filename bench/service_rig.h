// The service under test of the tests, for the in-process benchmarks: its
// store set up, without the fault seam (which keeps a copy of every file
// written).
#pragma once

#include "datafolder/data_folder.h"
#include "tests/service_under_test.h"

namespace bench {

class ServiceRig : public testing_support::ServiceUnderTest {
 public:
  explicit ServiceRig(double now)
      : ServiceUnderTest(now, Resolution::Automatic, Seam::None), service(SetUpStore()) {}

  // Lets the service read the generated inputs where they were made.
  void ReadInputsFrom(const std::string& folder) {
    realFiles.SetRoots({datafolder::AppDataRoot(appData), store, folder});
  }

  TKarrowinDataManager& service;
};

}  // namespace bench
