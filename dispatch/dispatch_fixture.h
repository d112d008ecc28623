// People to notify and an event to notify them of, for the dispatch tests.
#pragma once

#include <string>

#include "records/records.h"

namespace dispatch_testing {

inline ::SPersonnel Person(int id, const std::string& name) {
  ::SPersonnel p;
  p.PersonnelID = id;
  p.FirstName = name;
  p.Email = name + "@office.example";
  p.FieldEmail = name + "@field.example";
  p.CountryCode = "1";
  p.CellNumber = "555-010 " + std::to_string(id);
  return p;
}

inline SAMPLESPACE::SEvent Event(const std::string& method, const std::string& personnel,
                                 const std::string& name = "Sample Collected") {
  SAMPLESPACE::SEvent e;
  e.ProjectID = "P-100";
  e.ScheduleID = 42;
  e.TaskName = "Quarterly wells";
  e.EventID = 99;  // the queue's number, replaced by the dispatch
  e.Event = name;
  e.EventDate = 45000.25;
  e.NotifyDate = 45000.5;
  e.Method = method;
  e.Personnel = personnel;
  e.Message = "\r Date Required: 01/02/26\r Stations: MW-1";
  e.ExtendedMsg = "Sampling of MW-1 is due.";
  return e;
}

}  // namespace dispatch_testing
