/*
 * Turns a ServiceState into JSON text and back. StateText writes it, leaving the tick and the
 * receipts to their own helpers; ParseState reads it with helpers that throw on malformed values,
 * so that a single catch turns their failures into false. Date-times travel as text, with
 * StampText and StampValue as inverses to the second, and 0 as the empty string.
 */
#include "service/service_state.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/datetime.h"

using nlohmann::json;

namespace service {
namespace {

double StampValue(const std::string& text) {
  if (text.empty()) return 0;
  int y, mo, d, h, mi, s;
  char end;
  // The %c is there to stay unfilled: a text that ends after the seconds fills six fields, and one
  // more character makes it seven. %2d also takes a sign, so "2026--2-16" reads as month -2, which
  // the range test then refuses.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &end) != 6 ||
      y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
      s < 0 || s > 59)
    throw std::runtime_error("not a date-time: " + text);
  return platform::EncodeDateTime(y, mo, d, h, mi, s);
}

// A whole number of the file within the range of T. Anything else (a
// fraction, a number no T holds) makes it no state file: a conversion out of
// range is undefined, and the file is anyone's to write.
template <class T>
T Whole(const json& j) {
  // A number too large for 64 bits is parsed as floating point, so it is refused here just as 2.5
  // is.
  if (!j.is_number_integer()) throw std::runtime_error("not a whole number");
  // The parser holds whole numbers without a minus as unsigned, so these need only the upper
  // bound. For int, 4294967297 is above 2147483647 and is refused.
  if (j.is_number_unsigned()) {
    const std::uint64_t v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      throw std::runtime_error("out of range");
    return static_cast<T>(v);
  }
  const std::int64_t v = j.get<std::int64_t>();
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
    throw std::runtime_error("out of range");
  return static_cast<T>(v);
}

json TickJson(const TickSummary& t) {
  // Made an array at once: a default json is null, and an empty list would be written as that.
  json kept = json::array();
  for (const KeptReport& k : t.keptOnServer) kept.push_back({{"report", k.report}, {"why", k.why}});
  return {{"mailsHandled", t.mailsHandled}, {"ftpFilesTaken", t.ftpFilesTaken},
          {"eventsRaised", t.eventsRaised}, {"notificationsSent", t.notificationsSent},
          {"failures", t.failures},         {"keptOnServer", kept}};
}

TickSummary TickFrom(const json& j) {
  TickSummary t;
  t.mailsHandled = Whole<int>(j.at("mailsHandled"));
  t.ftpFilesTaken = Whole<int>(j.at("ftpFilesTaken"));
  t.eventsRaised = Whole<int>(j.at("eventsRaised"));
  t.notificationsSent = Whole<int>(j.at("notificationsSent"));
  t.failures = Whole<int>(j.at("failures"));
  for (const json& k : j.at("keptOnServer"))
    t.keptOnServer.push_back({k.at("report").get<std::string>(), k.at("why").get<std::string>()});
  return t;
}

json ReceiptsJson(const intake::ReceiptCounts& r) {
  json sent = json::array();
  for (const auto& [to, count] : r.sent) sent.push_back({{"to", to}, {"count", count}});
  return {{"day", r.day}, {"sent", sent}};
}

// Written since lab receipts were counted; a file without them counts none.
intake::ReceiptCounts ReceiptsFrom(const json& j) {
  intake::ReceiptCounts r;
  if (!j.contains("receipts")) return r;
  // Receipts that are present must be complete: a missing day or count throws, and the whole file
  // is refused.
  const json& receipts = j.at("receipts");
  r.day = Whole<int>(receipts.at("day"));
  for (const json& s : receipts.at("sent"))
    r.sent[s.at("to").get<std::string>()] = Whole<int>(s.at("count"));
  return r;
}

}  // namespace

std::string TickLine(const TickSummary& t) {
  return std::to_string(t.mailsHandled) + " mails handled, " + std::to_string(t.ftpFilesTaken) +
         " FTP files taken, " + std::to_string(t.eventsRaised) + " events raised, " +
         std::to_string(t.notificationsSent) + " notifications sent, " +
         std::to_string(t.failures) + " failures";
}

std::string StampText(double value) {
  if (value == 0) return "";
  const platform::DateTimeParts p = platform::DecodeDateTime(value);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return text;
}

std::string StateText(const ServiceState& s) {
  json problems = json::array();
  // Each entry carries its map key as a field, from which ParseState rebuilds the map; of two
  // entries with one key the later wins.
  for (const auto& [key, p] : s.problems)
    problems.push_back({{"key", key}, {"category", p.category}, {"text", p.text}});
  json setAside = json::array();
  for (const auto& [file, why] : s.setAside) setAside.push_back({{"file", file}, {"why", why}});
  json requeues = json::array();
  for (const RequeueNote& r : s.requeues)
    requeues.push_back({{"time", StampText(r.time)}, {"digest", r.digest}, {"label", r.label}});
  const json j = {
      {"version", kStateVersion},
      {"started", StampText(s.started)},
      {"stopped", StampText(s.stopped)},
      {"lastTick", StampText(s.lastTick)},
      {"periodSeconds", s.periodMs / 1000},
      {"tick", TickJson(s.tick)},
      {"servers", {{"pop", s.servers.pop}, {"ftp", s.servers.ftp}, {"smtp", s.servers.smtp}}},
      {"problems", problems},
      {"setAside", setAside},
      {"requeues", requeues},
      {"receipts", ReceiptsJson(s.receipts)}};
  // With replace, bytes that are not UTF-8 are written as U+FFFD; the default handler would throw
  // on them.
  return j.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

bool ParseState(const std::string& text, ServiceState* state) {
  try {
    const json j = json::parse(text);
    if (Whole<int>(j.at("version")) != kStateVersion) return false;
    // Filled aside and moved to *state only once all fields are read, so a file that fails halfway
    // leaves the caller's state as it was.
    ServiceState s;
    s.started = StampValue(j.at("started").get<std::string>());
    s.stopped = StampValue(j.at("stopped").get<std::string>());
    s.lastTick = StampValue(j.at("lastTick").get<std::string>());
    const std::int64_t periodSeconds = Whole<std::int64_t>(j.at("periodSeconds"));
    // The multiplication below must not overflow, which is undefined for signed numbers: the
    // largest period let through is 9223372036854775 seconds.
    if (periodSeconds > std::numeric_limits<std::int64_t>::max() / 1000 ||
        periodSeconds < std::numeric_limits<std::int64_t>::min() / 1000)
      return false;
    // The file holds whole seconds: 3600000 ms is written as 3600 and comes back the same, while
    // 1500 ms would come back as 1000.
    s.periodMs = periodSeconds * 1000;
    s.tick = TickFrom(j.at("tick"));
    s.servers.pop = j.at("servers").at("pop").get<std::string>();
    s.servers.ftp = j.at("servers").at("ftp").get<std::string>();
    s.servers.smtp = j.at("servers").value("smtp", s.servers.smtp);  // older files have none
    for (const json& p : j.at("problems"))
      s.problems[p.at("key").get<std::string>()] = {p.at("category").get<std::string>(),
                                                    p.at("text").get<std::string>()};
    for (const json& a : j.at("setAside"))
      s.setAside[a.at("file").get<std::string>()] = a.at("why").get<std::string>();
    for (const json& r : j.at("requeues"))
      s.requeues.push_back({StampValue(r.at("time").get<std::string>()),
                            r.at("digest").get<std::string>(), r.at("label").get<std::string>()});
    s.receipts = ReceiptsFrom(j);
    *state = std::move(s);
    return true;
  } catch (const std::exception&) {
    // Reached by bad JSON, a missing field, a wrong type and the throws of StampValue and Whole.
    return false;
  }
}

}  // namespace service
