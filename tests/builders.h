// Builders of the records tests need: an event, a person and a task, each
// with defaults that make a usable record, so that a test names only the
// fields its case is about. A builder converts to its record:
//
//   SAMPLESPACE::SEvent e = EventBuilder().Id(3).By("SMS").For("1; 2");
//   queue = {EventBuilder().Id(1), EventBuilder().Id(2).Named("Sample Required")};
//
// A test of how a record with unset fields is written starts from
// EventBuilder::Blank() instead of the defaults.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "records/records.h"

namespace testing_support {

// By default a queued "Sample Collected" event of project P-100's task 7
// ("Well 7"), number 1, due at 46000.5 (the fake clock's start) for Jane Doe
// (12) and John Roe (15) by e-mail, with no message.
class EventBuilder {
 public:
  EventBuilder() {
    e_.ProjectID = "P-100";
    e_.ScheduleID = 7;
    e_.TaskName = "Well 7";
    e_.EventID = 1;
    e_.Event = "Sample Collected";
    e_.EventDate = e_.NotifyDate = 46000.5;
    e_.Method = "Email";
    e_.Personnel = "Jane, Doe*12; John, Roe*15";
  }
  // Every field as the record leaves it: empty texts, zero numbers.
  static EventBuilder Blank() { return EventBuilder(SAMPLESPACE::SEvent()); }
  // Every field set, to texts a file must escape and numbers a text must
  // keep whole: what the stored forms of an event are pinned to.
  static EventBuilder EveryField() {
    return EventBuilder()
        .Project("P&1 <x>")
        .Schedule(-4)
        .Task("Tom's \"deep\" well")
        .Id(12)
        .Named("Sample Required")
        .EventDate(46152.123456789012)
        .NotifyDate(46152)
        .By("Email and SMS")
        .For("1; 2")
        .Message("Due\rnow\ttab")
        .Extended("x > y")
        .Result("Email sent")
        .ToField(2);
  }

  EventBuilder& Project(std::string id) { return Set(&SAMPLESPACE::SEvent::ProjectID, id); }
  EventBuilder& Schedule(int id) {
    e_.ScheduleID = id;
    return *this;
  }
  EventBuilder& Task(std::string name) { return Set(&SAMPLESPACE::SEvent::TaskName, name); }
  EventBuilder& Id(int id) {
    e_.EventID = id;
    return *this;
  }
  EventBuilder& Named(std::string event) { return Set(&SAMPLESPACE::SEvent::Event, event); }
  // The event's date and when it is due alike.
  EventBuilder& At(double date) {
    e_.EventDate = e_.NotifyDate = date;
    return *this;
  }
  EventBuilder& EventDate(double date) {
    e_.EventDate = date;
    return *this;
  }
  EventBuilder& NotifyDate(double date) {
    e_.NotifyDate = date;
    return *this;
  }
  EventBuilder& By(std::string method) { return Set(&SAMPLESPACE::SEvent::Method, method); }
  EventBuilder& For(std::string personnel) {
    return Set(&SAMPLESPACE::SEvent::Personnel, personnel);
  }
  EventBuilder& Message(std::string text) { return Set(&SAMPLESPACE::SEvent::Message, text); }
  EventBuilder& Extended(std::string text) { return Set(&SAMPLESPACE::SEvent::ExtendedMsg, text); }
  EventBuilder& Result(std::string text) { return Set(&SAMPLESPACE::SEvent::Result, text); }
  // Sent to the field too, by `method` (its FieldSendMethod).
  EventBuilder& ToField(int method) {
    e_.SendToField = true;
    e_.FieldSendMethod = method;
    return *this;
  }
  // The field method alone, SendToField as it stands.
  EventBuilder& FieldMethod(int method) {
    e_.FieldSendMethod = method;
    return *this;
  }

  operator SAMPLESPACE::SEvent() const { return e_; }  // NOLINT(google-explicit-constructor)

 private:
  explicit EventBuilder(SAMPLESPACE::SEvent e) : e_(std::move(e)) {}
  EventBuilder& Set(std::string SAMPLESPACE::SEvent::*field, std::string& value) {
    e_.*field = std::move(value);
    return *this;
  }
  SAMPLESPACE::SEvent e_;
};

// By default person `id` named `firstName` with no last name, reached at
// <firstName>@office.example, in the field at <firstName>@field.example, and
// by SMS at "555-010 <id>" in country 1.
class PersonBuilder {
 public:
  explicit PersonBuilder(int id = 12, const std::string& firstName = "Jane") {
    p_.PersonnelID = id;
    p_.FirstName = firstName;
    p_.Email = firstName + "@office.example";
    p_.FieldEmail = firstName + "@field.example";
    p_.CountryCode = "1";
    p_.CellNumber = "555-010 " + std::to_string(id);
  }

  PersonBuilder& Last(std::string name) { return Set(&SPersonnel::LastName, name); }
  PersonBuilder& Username(std::string name) { return Set(&SPersonnel::Username, name); }
  PersonBuilder& Email(std::string address) { return Set(&SPersonnel::Email, address); }
  PersonBuilder& FieldEmail(std::string address) { return Set(&SPersonnel::FieldEmail, address); }
  PersonBuilder& Cell(std::string number) { return Set(&SPersonnel::CellNumber, number); }
  PersonBuilder& Country(std::string code) { return Set(&SPersonnel::CountryCode, code); }
  PersonBuilder& Phone(std::string number) { return Set(&SPersonnel::PhoneNumber, number); }
  PersonBuilder& Department(std::string name) { return Set(&SPersonnel::Department, name); }
  PersonBuilder& Title(std::string name) { return Set(&SPersonnel::Title, name); }
  PersonBuilder& Office(std::string name) { return Set(&SPersonnel::Office, name); }

  operator SPersonnel() const { return p_; }  // NOLINT(google-explicit-constructor)

 private:
  PersonBuilder& Set(std::string SPersonnel::*field, std::string& value) {
    p_.*field = std::move(value);
    return *this;
  }
  SPersonnel p_;
};

// By default task `scheduleID` ("Well <scheduleID>") of project P-100, "In
// Progress", priority "High", media "Air", starting 46000 (midnight of the
// fake clock's first day), not recurring, with no stations, borings or
// notification rules.
class TaskBuilder {
 public:
  explicit TaskBuilder(int scheduleID = 7) {
    t_.ProjectID = "P-100";
    t_.ScheduleID = scheduleID;
    t_.TaskName = "Well " + std::to_string(scheduleID);
    t_.Status = "In Progress";
    t_.StartDate = 46000;
    t_.Priority = "High";
    t_.MediaType = "Air";
  }

  // A notification rule of the task: `event` to `personnel` by `type`, at
  // `timing` ("" for the task's own moment).
  static SAMPLESPACE::STaskNotification Rule(const std::string& event,
                                             const std::string& timing = "",
                                             const std::string& type = "Email",
                                             const std::string& personnel = "Jane, Doe*12") {
    SAMPLESPACE::STaskNotification rule;
    rule.NotificationID = 1;
    rule.Event = event;
    rule.Personnel = personnel;
    rule.Timing = timing;
    rule.Type = type;
    return rule;
  }

  TaskBuilder& Project(std::string id) { return Set(&SAMPLESPACE::TTaskData::ProjectID, id); }
  TaskBuilder& Named(std::string name) { return Set(&SAMPLESPACE::TTaskData::TaskName, name); }
  TaskBuilder& Status(std::string status) { return Set(&SAMPLESPACE::TTaskData::Status, status); }
  // Recurring by `rrule` from `start`.
  TaskBuilder& Recurring(std::string rrule, double start) {
    t_.Reoccurring = true;
    t_.Reoccurrence = std::move(rrule);
    t_.StartDate = start;
    return *this;
  }
  TaskBuilder& Starting(double start) {
    t_.StartDate = start;
    return *this;
  }
  TaskBuilder& Priority(std::string priority) {
    return Set(&SAMPLESPACE::TTaskData::Priority, priority);
  }
  TaskBuilder& Media(std::string media) { return Set(&SAMPLESPACE::TTaskData::MediaType, media); }
  TaskBuilder& Lab(std::string name, int id) {
    t_.LabName = std::move(name);
    t_.LabID = id;
    return *this;
  }
  // A station or boring by name, the other fields zero or empty.
  TaskBuilder& Station(std::string name) {
    SAMPLESPACE::STaskStation station;
    station.StationName = std::move(name);
    t_.Stations.push_back(std::move(station));
    return *this;
  }
  TaskBuilder& Station(SAMPLESPACE::STaskStation station) {
    t_.Stations.push_back(std::move(station));
    return *this;
  }
  TaskBuilder& Boring(std::string name) {
    SAMPLESPACE::STaskBoring boring;
    boring.BoringName = std::move(name);
    t_.Borings.push_back(std::move(boring));
    return *this;
  }
  // Adds rules (see Rule).
  TaskBuilder& Notify(SAMPLESPACE::STaskNotification rule) {
    t_.Notifications.push_back(std::move(rule));
    return *this;
  }
  TaskBuilder& Notify(std::vector<SAMPLESPACE::STaskNotification> rules) {
    for (SAMPLESPACE::STaskNotification& rule : rules) t_.Notifications.push_back(std::move(rule));
    return *this;
  }
  TaskBuilder& Person(int id, std::string firstName, std::string lastName) {
    t_.SchedulePersonnel.push_back({id, std::move(firstName), std::move(lastName)});
    return *this;
  }

  operator SAMPLESPACE::TTaskData() const { return t_; }  // NOLINT(google-explicit-constructor)

 private:
  TaskBuilder& Set(std::string SAMPLESPACE::TTaskData::*field, std::string& value) {
    t_.*field = std::move(value);
    return *this;
  }
  SAMPLESPACE::TTaskData t_;
};

}  // namespace testing_support
