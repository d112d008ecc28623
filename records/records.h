// The service's working data: people to notify, scheduled tasks with their
// lines, and events waiting for (or done with) their notification. Plain
// value records held by value in ordered lists.
#pragma once

#include <string>
#include <vector>

// A person who can be notified, as delivered in the personnel file.
struct SPersonnel {
  int PersonnelID = 0;
  std::string Username;
  std::string FirstName;
  std::string LastName;
  std::string Department;
  std::string Title;
  std::string Email;
  std::string FieldEmail;
  std::string PhoneNumber;
  std::string CellNumber;
  std::string CountryCode;
  std::string Office;
};
using TPersonnel = std::vector<SPersonnel>;

namespace SAMPLESPACE {

struct SEquipment {
  std::string Equipment;
  int Quantity = 0;
};

// A person assigned to a task (not the same record as ::SPersonnel).
struct SPersonnel {
  int ID = 0;
  std::string FirstName;
  std::string LastName;
};

struct STaskParameter {
  std::string Parameter;
  std::string Sequence;  // kept as text
  std::string Container;
  double ContainerVolume = 0;
  std::string ContainerVolumeUnits;
  std::string Preservative;
};

struct STaskStation {
  int Type = 0;
  std::string StationName;
  double XCoord = 0;
  double YCoord = 0;
  std::string Media;
  double DateCollected = 0;
};

struct STaskBoring {
  int Type = 0;
  std::string ID;
  std::string BoringName;
  double XCoord = 0;
  double YCoord = 0;
  double Depth = 0;
  double DateCollected = 0;
};

struct STaskNotification {
  int NotificationID = 0;
  std::string Event;
  std::string Personnel;
  std::string Timing;
  std::string Type;
  bool SendToField = false;
  int FieldSendMethod = 0;
};

// One scheduled task with the lines of the companion files attached.
struct TTaskData {
  int Task = 0;
  std::string ProjectID;
  int ScheduleID = 0;
  std::string TaskName;
  std::string Description;
  bool PermitRequired = false;
  std::string Status;
  bool Reoccurring = false;
  std::string Reoccurrence;
  bool AllDayEvent = false;
  double StartDate = 0;
  std::string Priority;
  std::string MediaType;
  std::string SubMediaType;
  std::string Variances;
  std::string Methodology;
  std::string CaptureMethod;
  std::string LabName;
  int LabID = 0;
  std::vector<STaskBoring> Borings;
  std::vector<SPersonnel> SchedulePersonnel;
  std::vector<STaskStation> Stations;
  std::vector<STaskParameter> Parameters;
  std::vector<SEquipment> Equipment;
  std::vector<STaskNotification> Notifications;
};

// An event to be notified (in the queue) or notified already (in the history).
struct SEvent {
  std::string ProjectID;
  int ScheduleID = 0;
  std::string TaskName;
  int EventID = 0;
  std::string Event;
  double EventDate = 0;
  double NotifyDate = 0;
  std::string Method;
  std::string Personnel;
  std::string Message;
  std::string ExtendedMsg;
  std::string Result;
  bool SendToField = false;
  int FieldSendMethod = 0;
};

struct TSchedule {
  std::vector<SEvent> Events;  // the queue, in the order events were added
};

}  // namespace SAMPLESPACE
