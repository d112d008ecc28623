/*
 * Converts single members of an SEvent to text and back, and lists of them to XML child elements
 * and back. One table pairs an element name with two functions generated from the member's
 * pointer, so writing and reading share both the name and the choice of conversion. The caller's
 * field list decides which elements are handled; on writing it also sets their order, while
 * reading looks them up by name.
 */
#include "stores/event_fields.h"

#include <type_traits>

#include "platform/convert.h"
#include "platform/datetime.h"
#include "xml/escape.h"

using SAMPLESPACE::SEvent;

namespace stores {
namespace {

template <auto Member>
std::string TextOf(const SEvent& e) {
  const auto& value = e.*Member;
  using T = std::decay_t<decltype(value)>;
  // The decay strips the const and reference from the deduced type; without it no comparison would
  // match and a string would reach FloatText.
  if constexpr (std::is_same_v<T, std::string>)
    return value;
  else if constexpr (std::is_same_v<T, bool>)
    return value ? "1" : "0";
  else if constexpr (std::is_same_v<T, int>)
    return platform::IntText(value);
  else
    return platform::FloatText(value);
}

template <auto Member>
void SetFrom(SEvent& e, const std::string& text) {
  auto& value = e.*Member;
  using T = std::decay_t<decltype(value)>;
  // The branches must mirror those of TextOf, or a value written would not be read back by the
  // matching conversion.
  if constexpr (std::is_same_v<T, std::string>)
    value = text;
  else if constexpr (std::is_same_v<T, bool>)
    value = platform::StrToBool(text);
  else if constexpr (std::is_same_v<T, int>)
    value = platform::StrToInt(text);
  else
    value = platform::StrToFloat(text);
}

struct Codec {
  const char* name;
  std::string (*text)(const SEvent&);
  void (*set)(SEvent&, const std::string&);
};

template <auto Member>
constexpr Codec Of(const char* name) {
  return {name, TextOf<Member>, SetFrom<Member>};
}

// In the order of EventField.
constexpr Codec kCodecs[] = {
    Of<&SEvent::ProjectID>("ProjectID"),
    Of<&SEvent::ScheduleID>("ScheduleID"),
    Of<&SEvent::TaskName>("TaskName"),
    Of<&SEvent::EventID>("EventID"),
    Of<&SEvent::Event>("Event"),
    Of<&SEvent::EventDate>("EventDate"),
    Of<&SEvent::NotifyDate>("NotifyDate"),
    Of<&SEvent::Method>("Method"),
    Of<&SEvent::Personnel>("Personnel"),
    Of<&SEvent::Message>("Message"),
    Of<&SEvent::ExtendedMsg>("ExtendedMsg"),
    Of<&SEvent::Result>("Result"),
    Of<&SEvent::SendToField>("SendToField"),
    Of<&SEvent::FieldSendMethod>("FieldSendMethod"),
};
// Checks the count, not the order: two swapped rows still compile, yet each field would then use
// the other's name and member.
static_assert(std::size(kCodecs) == static_cast<size_t>(EventField::FieldSendMethod) + 1);

const Codec& CodecOf(EventField field) { return kCodecs[static_cast<size_t>(field)]; }

}  // namespace

const char* EventFieldName(EventField field) { return CodecOf(field).name; }

std::string EventFieldText(const SEvent& event, EventField field) {
  return CodecOf(field).text(event);
}

void SetEventField(SEvent& event, EventField field, const std::string& text) {
  CodecOf(field).set(event, text);
}

std::string EventElements(const SEvent& event, EventFields fields) {
  std::string out;
  for (EventField field : fields)
    out += xml::ElementLine("\t", EventFieldName(field), EventFieldText(event, field));
  return out;
}

void ReadEventElements(const KOVAXmlParser::Element& element, EventFields fields, SEvent& event) {
  for (EventField field : fields) {
    const int at = element.FindChild(EventFieldName(field));
    // An absent element leaves the member as it was, so defaults the caller set beforehand
    // survive.
    if (at >= 0) SetEventField(event, field, element.GetChild(at)->GetText());
  }
}

}  // namespace stores
