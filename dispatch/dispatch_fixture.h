// People to notify and an event to notify them of, for the dispatch tests.
#pragma once

#include <string>

#include "records/records.h"
#include "tests/builders.h"

namespace dispatch_testing {

inline ::SPersonnel Person(int id, const std::string& name) {
  return testing_support::PersonBuilder(id, name);
}

inline SAMPLESPACE::SEvent Event(const std::string& method, const std::string& personnel,
                                 const std::string& name = "Sample Collected") {
  return testing_support::EventBuilder()
      .Schedule(42)
      .Task("Quarterly wells")
      .Id(99)  // the queue's number, replaced by the dispatch
      .Named(name)
      .EventDate(45000.25)
      .NotifyDate(45000.5)
      .By(method)
      .For(personnel)
      .Message("\r Date Required: 01/02/26\r Stations: MW-1")
      .Extended("Sampling of MW-1 is due.");
}

}  // namespace dispatch_testing
