#include "service/service_state.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/datetime.h"

using nlohmann::json;

namespace service {
namespace {

double StampValue(const std::string& text) {
  if (text.empty()) return 0;
  int y, mo, d, h, mi, s;
  char end;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &end) != 6)
    throw std::runtime_error("not a date-time: " + text);
  return platform::EncodeDateTime(y, mo, d, h, mi, s);
}

json TickJson(const TickSummary& t) {
  json kept = json::array();
  for (const KeptReport& k : t.keptOnServer) kept.push_back({{"report", k.report}, {"why", k.why}});
  return {{"mailsHandled", t.mailsHandled},
          {"ftpFilesTaken", t.ftpFilesTaken},
          {"eventsRaised", t.eventsRaised},
          {"notificationsSent", t.notificationsSent},
          {"failures", t.failures},
          {"keptOnServer", kept}};
}

TickSummary TickFrom(const json& j) {
  TickSummary t;
  t.mailsHandled = j.at("mailsHandled").get<int>();
  t.ftpFilesTaken = j.at("ftpFilesTaken").get<int>();
  t.eventsRaised = j.at("eventsRaised").get<int>();
  t.notificationsSent = j.at("notificationsSent").get<int>();
  t.failures = j.at("failures").get<int>();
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
  const json& receipts = j.at("receipts");
  r.day = receipts.at("day").get<int>();
  for (const json& s : receipts.at("sent"))
    r.sent[s.at("to").get<std::string>()] = s.at("count").get<int>();
  return r;
}

}  // namespace

std::string StateFilePath(const std::string& datastoreDir) {
  return datastoreDir + "/Service/Service_State.json";
}

std::string TickLine(const TickSummary& t) {
  return std::to_string(t.mailsHandled) + " mails handled, " +
         std::to_string(t.ftpFilesTaken) + " FTP files taken, " +
         std::to_string(t.eventsRaised) + " events raised, " +
         std::to_string(t.notificationsSent) + " notifications sent, " +
         std::to_string(t.failures) + " failures";
}

std::string StampText(double value) {
  if (value == 0) return "";
  const platform::DateTimeParts p = platform::DecodeDateTime(value);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                p.hour, p.minute, p.second);
  return text;
}

std::string StateText(const ServiceState& s) {
  json problems = json::array();
  for (const auto& [key, p] : s.problems)
    problems.push_back({{"key", key}, {"category", p.category}, {"text", p.text}});
  json setAside = json::array();
  for (const auto& [file, why] : s.setAside) setAside.push_back({{"file", file}, {"why", why}});
  json requeues = json::array();
  for (const RequeueNote& r : s.requeues)
    requeues.push_back({{"time", StampText(r.time)}, {"digest", r.digest}, {"label", r.label}});
  const json j = {{"version", kStateVersion},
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
  return j.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

bool ParseState(const std::string& text, ServiceState* state) {
  try {
    const json j = json::parse(text);
    if (j.at("version").get<int>() != kStateVersion) return false;
    ServiceState s;
    s.started = StampValue(j.at("started").get<std::string>());
    s.stopped = StampValue(j.at("stopped").get<std::string>());
    s.lastTick = StampValue(j.at("lastTick").get<std::string>());
    s.periodMs = j.at("periodSeconds").get<std::int64_t>() * 1000;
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
    return false;
  }
}

}  // namespace service
