// Store files and events for the tests of the stores: files in the entry
// layout the personnel and schedule files use, and a queued event.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "records/records.h"

namespace testing_support {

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

// A schedule of two tasks, the second leaving out its ProjectID.
inline std::string TwoTasks() {
  return EntryFile("schedule",
                   Entry({{"ProjectID", "P1"},
                          {"ScheduleID", "1"},
                          {"TaskName", "Wells"},
                          {"Status", "Open"},
                          {"PermitRequired", "5"}}) +
                       Entry({{"ScheduleID", "2"}, {"TaskName", "Creek"}, {"Status", "Done"}}));
}

// An event with every field set, texts that need escaping among them.
inline SAMPLESPACE::SEvent Sample(int id) {
  SAMPLESPACE::SEvent e;
  e.ProjectID = "P<1>";
  e.ScheduleID = 3;
  e.TaskName = "Tom's \"deep\" well";
  e.EventID = id;
  e.Event = "Sample Collected";
  e.EventDate = 46152.123456789012;
  e.NotifyDate = 46153.5;
  e.Method = "Email and SMS";
  e.Personnel = "1;2";
  e.Message = "A & B <ok>\rsecond line";
  e.ExtendedMsg = "x > y";
  e.Result = "not kept";
  e.SendToField = true;
  e.FieldSendMethod = 2;
  return e;
}

// The fields the queue file keeps, dates to the precision it keeps them.
inline void ExpectSameEvent(const SAMPLESPACE::SEvent& a, const SAMPLESPACE::SEvent& b) {
  EXPECT_EQ(a.ProjectID, b.ProjectID);
  EXPECT_EQ(a.ScheduleID, b.ScheduleID);
  EXPECT_EQ(a.TaskName, b.TaskName);
  EXPECT_EQ(a.EventID, b.EventID);
  EXPECT_EQ(a.Event, b.Event);
  EXPECT_NEAR(a.EventDate, b.EventDate, 1e-10);
  EXPECT_NEAR(a.NotifyDate, b.NotifyDate, 1e-10);
  EXPECT_EQ(a.Method, b.Method);
  EXPECT_EQ(a.Personnel, b.Personnel);
  EXPECT_EQ(a.Message, b.Message);
  EXPECT_EQ(a.ExtendedMsg, b.ExtendedMsg);
  EXPECT_EQ(a.SendToField, b.SendToField);
  EXPECT_EQ(a.FieldSendMethod, b.FieldSendMethod);
}

}  // namespace testing_support
