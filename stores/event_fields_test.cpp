/*
 * Pins the exact bytes of the queue, dead-letter and history layouts, then checks that a field's
 * text can be set back into an event. One builder event feeds the layout test and the round trip.
 * Its expected lines are split in two, because the history shares only the opening six fields with
 * the queue.
 */
#include "stores/event_fields.h"

#include <gtest/gtest.h>

#include "platform/convert.h"
#include "stores/notification_history_file.h"
#include "stores/queue_file.h"
#include "tests/builders.h"

namespace {

using SAMPLESPACE::SEvent;
using stores::EventField;
using testing_support::EventBuilder;

// Every field set, with the characters the files escape and the numbers at
// the edges of their text forms.
SEvent Fixed() { return EventBuilder::EveryField(); }

// ProjectID to EventDate open both kQueueFields and kHistoryFields in this order. A line begins
// with CR LF but ends with a bare LF, and the five markup characters appear as entities.
const char kCommonLines[] =
    "\r\n\t<ProjectID>P&amp;1 &lt;x&gt;</ProjectID>\n"
    "\r\n\t<ScheduleID>-4</ScheduleID>\n"
    "\r\n\t<TaskName>Tom&apos;s &quot;deep&quot; well</TaskName>\n"
    "\r\n\t<EventID>12</EventID>\n"
    "\r\n\t<Event>Sample Required</Event>\n"
    "\r\n\t<EventDate>46152.123456789</EventDate>\n";

// The CR and the tab in Message stand unescaped, and a date without a fraction has no decimal
// point.
const char kQueueTail[] =
    "\r\n\t<NotifyDate>46152</NotifyDate>\n"
    "\r\n\t<Method>Email and SMS</Method>\n"
    "\r\n\t<Personnel>1; 2</Personnel>\n"
    "\r\n\t<Message>Due\rnow\ttab</Message>\n"
    "\r\n\t<ExtendedMsg>x &gt; y</ExtendedMsg>\n"
    "\r\n\t<SendToField>1</SendToField>\n"
    "\r\n\t<FieldSendMethod>2</FieldSendMethod>\n";

// Files written by earlier versions are read, and peers read ours: each
// layout stays byte for byte.
TEST(EventLayouts, EachFileByteForByte) {
  EXPECT_EQ(stores::QueueEventText(Fixed()),
            std::string("\r\n<Event>\n") + kCommonLines + kQueueTail + "\r\n</Event>\n");
  // A dead letter is the queue's thirteen elements with three more before the closing tag.
  EXPECT_EQ(stores::DeadLetterText(Fixed(), {"550 <no>", 15, "sms email"}),
            std::string("\r\n<Event>\n") + kCommonLines + kQueueTail +
                "\r\n\t<Reason>550 &lt;no&gt;</Reason>\n"
                "\r\n\t<PersonnelID>15</PersonnelID>\n"
                "\r\n\t<Served>sms email</Served>\n"
                "\r\n</Event>\n");
  // The history leaves out NotifyDate and ExtendedMsg, and ends with Result.
  EXPECT_EQ(stores::HistoryRecordText(Fixed(), 7),
            std::string("\r\n<History>\n\r\n\t<HistoryID>7</HistoryID>\n") + kCommonLines +
                "\r\n\t<Method>Email and SMS</Method>\n"
                "\r\n\t<Personnel>1; 2</Personnel>\n"
                "\r\n\t<Message>Due\rnow\ttab</Message>\n"
                "\r\n\t<Result>Email sent</Result>\n"
                "\r\n</History>\n");
}

TEST(EventFields, EachFieldReadsBackItsOwnText) {
  // Listed by hand: a new enumerator is tested only once it is added here.
  const EventField all[] = {
      EventField::ProjectID,   EventField::ScheduleID,      EventField::TaskName,
      EventField::EventID,     EventField::Event,           EventField::EventDate,
      EventField::NotifyDate,  EventField::Method,          EventField::Personnel,
      EventField::Message,     EventField::ExtendedMsg,     EventField::Result,
      EventField::SendToField, EventField::FieldSendMethod,
  };
  for (EventField field : all) {
    // A fresh event each turn, so no value is left over from the field before.
    SEvent copy;
    stores::SetEventField(copy, field, stores::EventFieldText(Fixed(), field));
    EXPECT_EQ(stores::EventFieldText(copy, field), stores::EventFieldText(Fixed(), field))
        << stores::EventFieldName(field);
  }
}

TEST(EventFields, NumbersAndFlagsFromText) {
  SEvent e;
  stores::SetEventField(e, EventField::SendToField, "2");
  EXPECT_TRUE(e.SendToField);
  stores::SetEventField(e, EventField::SendToField, "0");
  EXPECT_FALSE(e.SendToField);
  stores::SetEventField(e, EventField::NotifyDate, "46153.125");
  EXPECT_DOUBLE_EQ(e.NotifyDate, 46153.125);
  EXPECT_THROW(stores::SetEventField(e, EventField::EventID, "seven"), platform::ConvertError);
  // Empty text is an error for a number, not zero.
  EXPECT_THROW(stores::SetEventField(e, EventField::EventDate, ""), platform::ConvertError);
}

}  // namespace
