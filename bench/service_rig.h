// The service under test of the tests, for the in-process benchmarks: its
// store set up, without the fault seam (which keeps a copy of every file
// written), and the generated inputs readable where they were made.
#pragma once

#include "bench/bench_inputs.h"
#include "datafolder/data_folder.h"
#include "tests/test_support.h"

namespace bench {

class ServiceRig : public testing_support::ServiceUnderTest {
 public:
  explicit ServiceRig(double now)
      : ServiceUnderTest(now, Resolution::Automatic, Seam::None),
        service(SetUpStore()) {
    realFiles.SetRoots({datafolder::AppDataRoot(appData), store, InputDir()});
  }

  TKarrowinDataManager& service;
};

}  // namespace bench
