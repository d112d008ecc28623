/*
 * Rebuilds what a person needs to know about a data store from its files alone, and renders it as
 * text, JSON or an exit code. ReadStoreStatus fills one StoreStatus: the state file first, then
 * the queue, the dead letters, the files set aside and the intake ledger. Judge then turns these
 * into attention lines, and NoteJournal adds notes. A folder or state file that cannot be read
 * sets `unreadable` and ends the reading, while later failures collect in `readFailures` and the
 * rest is still read. The renderers work from the filled StoreStatus and open no files.
 */
#include "service/status.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "datafolder/log.h"
#include "datafolder/store_layout.h"
#include "dispatch/dispatch.h"
#include "platform/datetime.h"
#include "platform/text_encoding.h"
#include "scheduling/delivery_retry.h"
#include "service/problem_classes.h"
#include "stores/delivery_ledger.h"
#include "stores/file_limits.h"
#include "stores/queue_file.h"
#include "xml/xml_parser.h"

using nlohmann::json;

namespace service {
namespace {

// What a reader refused a store file is told to do.
std::string GroupAdvice(const StoreAccess& access) {
  return "an account that reads the status must be a member of the store's group" +
         (access.group.empty() ? std::string() : " (" + access.group + ")") +
         ", as the README's \"A store that other accounts write into\" sets it up";
}

// "cannot read FILE (...)", with what to do when the reason is a permission.
std::string CannotRead(const std::string& path, const platform::Status& s,
                       const StoreAccess& access) {
  // Both codes mean a refusal that group membership can cure, so they get advice; another failure
  // gets just its reason.
  if (s.code() == EACCES || s.code() == EPERM)
    return "permission denied reading " + path + ": " + GroupAdvice(access);
  return "cannot read " + path + " (" + s.reason() + ")";
}

// The separator goes in once the output holds text, so an empty first part leaves no stray one: ""
// and "b" give "b".
std::string Joined(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : between) + part;
  return out;
}

// What a queued event still waits for, by what the delivery ledger shows
// served: false when it waits for nothing (the service delivered it, and
// the next cycle takes it out of the queue). A recipient set aside waits
// among the dead letters.
bool StillWaiting(const SAMPLESPACE::SEvent& e, stores::DeliveryLedger& ledger, QueuedEvent* q) {
  // Asked before the recipients are looked at: a digest finished as a whole needs no check route
  // by route.
  if (ledger.TakeFinished(q->digest)) return false;
  const dispatch::DeliveryMemory memory = ledger.Memory(q->digest);
  const std::vector<dispatch::Route> routes = dispatch::RoutesOf(e);
  std::vector<std::string> waitingFor;
  bool dropped = false;  // a recipient served on every route, or set aside
  for (const dispatch::RecipientEntry& r : dispatch::ParsePersonnelList(e.Personnel)) {
    // Without an ID nothing in the ledger can be matched to this entry, so it is shown as waiting
    // in its own words.
    if (!r.ID) {
      waitingFor.push_back(r.Text);
      continue;
    }
    // Being set aside outranks the routes: the recipient leaves the waiting list even if a route
    // is still undone.
    if (memory.setAside.count(*r.ID)) {
      dropped = true;
      continue;
    }
    std::vector<std::string> served;
    bool waits = false;
    // With two routes and one of them done, `served` holds one name and `waits` is true: the
    // recipient stays in the waiting list and also appears under what is served already.
    for (dispatch::Route route : routes) {
      if (memory.Done(*r.ID, route))
        served.push_back(dispatch::RouteName(route));
      else
        waits = true;
    }
    // A method without routes serves no one: it waits to be taken, all the same.
    if (waits || served.empty())
      waitingFor.push_back(r.Text);
    else
      dropped = true;
    // Noted for a fully served recipient too, who is then missing from q->recipients but still
    // visible here.
    if (!served.empty()) q->served.push_back(std::to_string(*r.ID) + " by " + Joined(served, ", "));
  }
  // With no one dropped, q->recipients keeps the event's own text, and an event with an empty list
  // stays in view. Otherwise the text is rebuilt from those still waiting, and an event with none
  // left is dropped.
  if (!dropped) return true;
  q->recipients = Joined(waitingFor, "; ");
  return !waitingFor.empty();
}

// The events of a queue-layout file, read an event at a time, within
// `limit`; false when it cannot be read. With a ledger the file is a queue:
// only what is not served yet is kept.
bool ReadEvents(platform::FileSystem& files, const std::string& path, std::uint64_t limit,
                std::vector<QueuedEvent>* events, std::string* why, const StoreAccess& access,
                stores::DeliveryLedger* ledger = nullptr) {
  // On failure *why is set and *events stays as the caller gave it.
  std::unique_ptr<platform::ReadableFile> file;
  platform::Status s = files.OpenForReading(path, &file);
  // A missing file counts as read and holding nothing: a store without dead letters need not have
  // the file.
  if (s.missing()) return true;
  // Checked before parsing, so an oversized file costs no parsing time. A file of exactly `limit`
  // bytes is still read.
  if (s.ok() && file->size() > limit) s = platform::TooLarge(file->size(), limit);
  if (!s.ok()) {
    *why = CannotRead(path, s, access);
    return false;
  }
  // Events gather here first, so an exception halfway through the file does not leave the caller
  // with half a list.
  std::vector<QueuedEvent> read;
  try {
    KOVAXmlParser doc;
    SAMPLESPACE::SEvent e;  // numbers a record leaves out carry over, as the queue is read
    doc.LoadEach(*file, [&](const KOVAXmlParser::Element& root) {
      // Root elements of another name are passed over without an error.
      if (root.GetName() != "Event") return;
      stores::ReadQueueEvent(root, e);
      // Filled by position, so the order must match the fields of QueuedEvent. The last one,
      // `served`, starts empty and is filled by StillWaiting alone.
      QueuedEvent q{stores::EventDigest(e),
                    e.NotifyDate,
                    e.Method,
                    e.Personnel,
                    scheduling::EventLabel(e),
                    stores::DeadLetterNoteOf(root).reason,
                    {}};
      // StillWaiting may shorten q's recipients, so it has to run before q is moved. Without a
      // ledger, as for the dead letters, each event is kept as it stands.
      if (!ledger || StillWaiting(e, *ledger, &q)) read.push_back(std::move(q));
    });
  } catch (const std::exception& e) {
    *why = "cannot read " + path + ": " + e.what();
    return false;
  }
  *events = std::move(read);
  return true;
}

// Every ".bad-" file in the folder, with the reason the service noted.
void FindSetAside(platform::FileSystem& files, const std::string& folder, const ServiceState& state,
                  StoreStatus* status) {
  std::vector<std::string> names;
  // A folder that cannot be listed adds no entries and no read failure.
  if (!files.ListFolder(folder, &names).ok()) return;
  // Sorted so that the output does not depend on the order in which the file system lists names.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name.find(".bad-") == std::string::npos) continue;
    const std::string path = folder + "/" + name;
    // The notes are keyed by full path, so the path must be spelled here just as the service
    // spelled it when it noted the reason. The file found decides what is listed; the note
    // supplies only the reason.
    auto noted = state.setAside.find(path);
    status->setAside.emplace_back(
        path, noted != state.setAside.end() ? noted->second : "(the reason is in an older log)");
  }
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What to do about a problem the service met for want of a permission.
std::string PermissionAdvice(const std::string& problemText) {
  // The match is on the words of the problem, not on an error code: the text must contain the
  // system's wording for EACCES. That holds while the service and this reader get the same wording
  // from strerror.
  if (problemText.find(std::strerror(EACCES)) == std::string::npos) return "";
  return "; the service's account lacks a permission: the store's files and folders belong to"
         " its group, group-writable, as the README's \"A store that other accounts write into\""
         " sets it up";
}

// Each line added to `attention` turns an otherwise good exit code into kStatusNeedsPerson, so
// what asks for no action belongs in `notes`. The lists and the state must be filled before this
// runs.
void Judge(StoreStatus* s, double now) {
  if (!s->deadLetters.empty())
    s->attention.push_back(Plural(s->deadLetters.size(), "dead letter", "dead letters") +
                           " (put back with --requeue once mended)");
  if (!s->setAside.empty())
    s->attention.push_back(Plural(s->setAside.size(), "file", "files") +
                           " set aside (look at, then remove from the store)");
  if (!s->keptAside.empty())
    s->attention.push_back(Plural(s->keptAside.size(), "report", "reports") +
                           " kept aside: the service died twice while handling each (look at it"
                           " on its server, then let it be handled again with --release)");
  // The word compared must stay the one ServerState writes. SMTP is not in this loop: its
  // "failing" comes from a noted problem, which the next loop handles.
  for (const auto& [name, check] :
       {std::pair{"POP3", s->state.servers.pop}, std::pair{"FTP", s->state.servers.ftp}})
    if (check == "unreachable")
      s->attention.push_back(
          std::string(name) +
          " server did not answer at its last check: tried again at every poll cycle");
  for (const auto& [key, problem] : s->state.problems) {
    // A key without a class is treated as needing a person, so a problem from another version is
    // not lost. A known class that needs no one adds nothing here; StatusText shows it with a note
    // instead.
    const ProblemClass* c = ClassOf(key);
    if (!c)
      s->attention.push_back(problem.text + " (a problem of the kind \"" +
                             std::string(ProblemKind(key)) +
                             "\", which this version does not know)");
    else if (c->needsPerson)
      s->attention.push_back(problem.text + PermissionAdvice(problem.text) + " (clears when " +
                             std::string(c->clearedWhen) + ")");
  }
  if (!s->state.tick.keptOnServer.empty())
    s->attention.push_back(Plural(s->state.tick.keptOnServer.size(), "report kept on its server",
                                  "reports kept on their servers") +
                           " at the last cycle (tried again each cycle)");
  // Times are counted in days, so the period is converted: 3600000 ms / 86400000 is 1/24 day, and
  // the warning comes once the last tick is more than two hours old. A period of 0 means no timer,
  // so no tick can be late.
  const double period = static_cast<double>(s->state.periodMs) / 86400000.0;
  if (s->state.lastTick == 0)
    s->attention.push_back("no poll cycle has run");
  else if (period > 0 && now - s->state.lastTick > 2 * period)
    s->attention.push_back("the last poll cycle is older than two timer periods");
}

// The mails no handler recognised and the files that matched no pattern in
// the last day, from the intake journal.
void NoteJournal(platform::FileSystem& files, const std::string& store, double now,
                 StoreStatus* s) {
  // Times are in days, so now - 1 is 24 hours back.
  const stores::JournalRead read = stores::ReadJournal(files, store, now - 1);
  // These count as read failures and so change the exit code, unlike the two notes below, which
  // leave it alone.
  for (const std::string& failure : read.failures)
    s->readFailures.push_back("cannot read " + failure);
  s->lastDay = stores::CountJournal(read);
  const char* see = " (NetworkDataService --reports --days 1)";
  if (s->lastDay.unrecognisedMails > 0)
    s->notes.push_back(Plural(static_cast<size_t>(s->lastDay.unrecognisedMails), "mail", "mails") +
                       " in the last day recognised by no handler, kept in Service/Journal/Kept" +
                       see);
  if (s->lastDay.unmatchedFiles > 0)
    s->notes.push_back(
        Plural(static_cast<size_t>(s->lastDay.unmatchedFiles), "FTP file", "FTP files") +
        " in the last day matching no pattern of its folder, left on the server" + see);
}

// Store text as a terminal may show it: on one line, no escapes.
std::string Safe(const std::string& text) { return platform::PrintSafe(datafolder::LogSafe(text)); }

// Serves both lists. Dead letters are read without a ledger, so the "served already" line can
// appear only for waiting events.
void EventLines(std::string& out, const std::vector<QueuedEvent>& events) {
  for (const QueuedEvent& e : events) {
    out += "  " + ShortDigest(e.digest) + "  due " + StampText(e.due) + "  " + Safe(e.method) +
           " to " + Safe(e.recipients) + "  " + Safe(e.label) + "\n";
    if (!e.reason.empty()) out += "      why: " + Safe(e.reason) + "\n";
    if (!e.served.empty()) out += "      served already: " + Safe(Joined(e.served, "; ")) + "\n";
  }
}

// The flag chooses the last key: dead letters carry `reason`, waiting events carry `served`. Texts
// go in as they are, without Safe, because the dump escapes control characters.
json EventsJson(const std::vector<QueuedEvent>& events, bool withReason) {
  json out = json::array();
  for (const QueuedEvent& e : events) {
    json j = {{"digest", ShortDigest(e.digest)},
              {"due", platform::IsoDateTimeText(e.due)},
              {"method", e.method},
              {"recipients", e.recipients},
              {"event", e.label}};
    if (withReason)
      j["reason"] = e.reason;
    else
      j["served"] = e.served;
    out.push_back(j);
  }
  return out;
}

}  // namespace

namespace {

// Why there is no state file: the service has not run here, or cannot
// write here.
void NoStateFile(const std::string& statePath, const StoreAccess& access, StoreStatus* s) {
  // With no known obstacle to writing, the cause is open, so the message names both possibilities.
  if (access.cannotWrite.empty()) {
    s->unreadable = "no state file " + statePath +
                    ": the service has not run on this store yet, or cannot write there (under"
                    " systemd the store must be in the unit's ReadWritePaths; --check-config"
                    " tells)";
    return;
  }
  // This flag makes StatusExitCode answer kStatusNeedsPerson instead of kStatusUnreadable: the
  // cause is known and someone has to mend it.
  s->unwritable = true;
  s->unreadable = "no state file " + statePath + ": the service" +
                  (access.account.empty() ? std::string() : "'s account " + access.account) +
                  " cannot write " + platform::ParentFolder(statePath) + " (" + access.cannotWrite +
                  "); " +
                  (access.mend.empty() ? "give the store to its group as the README's \"A store"
                                         " that other accounts write into\" sets it up, then"
                                         " restart the service"
                                       : access.mend);
}

// The state file's local date-time texts as ISO 8601 with their offset,
// and each problem's class.
void ServiceTimesInIso(const ServiceState& state, json* service) {
  // Writing out std::pair in the first element lets the compiler deduce the type that the other
  // two braces take.
  for (const auto& [field, value] : {std::pair{"started", state.started},
                                     {"stopped", state.stopped},
                                     {"lastTick", state.lastTick}})
    (*service)[field] = platform::IsoDateTimeText(value);
  json& requeues = (*service)["requeues"];
  // Entry i of the JSON and of the state are the same requeue, since the JSON was made from this
  // state. The double bound keeps the index inside both lists.
  for (size_t i = 0; i < requeues.size() && i < state.requeues.size(); ++i)
    requeues[i]["time"] = platform::IsoDateTimeText(state.requeues[i].time);
  // Asked first because operator[] on a JSON object would create the entry when it is absent.
  if (service->contains("receipts")) {
    // The day is a whole number, and the first ten characters of its ISO text are the date:
    // "2024-05-06T00:00:00" gives "2024-05-06". Day 0 gives an empty text.
    const int day = state.receipts.day;
    (*service)["receipts"]["day"] = day ? platform::IsoDateTimeText(day).substr(0, 10) : "";
  }
  for (json& problem : (*service)["problems"]) {
    const ProblemClass* c = ClassOf(problem["key"].get<std::string>());
    // An unknown class counts as needing a person, the same rule as in Judge, so the JSON and the
    // attention lines agree.
    problem["needsPerson"] = !c || c->needsPerson;
    problem["clearedWhen"] = c ? std::string(c->clearedWhen) : "";
  }
}

}  // namespace

// Also covers a read that succeeded: the last return is for settings that were read but name no
// store, so call this only when no store directory came out of them.
std::string SettingsUnreadable(const std::string& settingsFile, const platform::Status& read,
                               const std::string& serviceUser) {
  const std::string instead =
      "run --status as the service's user (sudo -u " + serviceUser +
      " NetworkDataService --status), or name the data store with --datastore DIR";
  // A refusal is told apart from a missing file because the two call for different action, though
  // the way round them is the same.
  if (read.code() == EACCES || read.code() == EPERM)
    return "permission denied reading the settings file " + settingsFile + ": " + instead;
  if (read.missing()) return "no settings file " + settingsFile + ": " + instead;
  if (!read.ok())
    return "cannot read the settings file " + settingsFile + " (" + read.reason() + "): " + instead;
  return "no data store in the settings file " + settingsFile +
         " ([Other] DatastoreDir is empty): name the data store with --datastore DIR";
}

StoreStatus ReadStoreStatus(platform::FileSystem& files, const std::string& store, double now,
                            const StoreAccess& access) {
  StoreStatus s;
  s.store = store;
  const std::string service = datafolder::ServiceFolder(store);
  std::vector<std::string> names;
  const platform::Status listed = files.ListFolder(service, &names);
  // Listing the service folder first separates a store this account may not enter from a path that
  // is no store at all.
  if (listed.code() == EACCES || listed.code() == EPERM) {
    s.unreadable = "permission denied reading the data store " + store + ": " + GroupAdvice(access);
    return s;
  }
  if (!listed.ok()) {
    s.unreadable = "no data store at " + store + " (" + service + " is not a folder)";
    return s;
  }
  const std::string statePath = datafolder::StateFile(store);
  std::string text;
  platform::Status read = files.ReadFile(statePath, &text, stores::kStateFileLimit);
  // Missing is told apart from other failures: it usually means a service that never ran or cannot
  // write, which NoStateFile explains.
  if (read.missing()) {
    NoStateFile(statePath, access, &s);
    return s;
  }
  if (!read.ok()) {
    s.unreadable = CannotRead(statePath, read, access);
    return s;
  }
  if (!ParseState(text, &s.state)) {
    s.unreadable = statePath + " is not a state file this version reads";
    return s;
  }
  // A stopped service leaves its queue in Queue.xml; a running one keeps
  // the mirror. A tick may move the one into the other meanwhile.
  // A file that cannot be read is one line of the status; the rest is read.
  for (const std::string& queue : stores::QueueFiles::Places(store)) {
    // The first place that can be read wins and ends the loop, so a queue present in both places
    // is not counted twice.
    if (!files.IsFile(queue)) continue;
    std::vector<QueuedEvent> events;
    std::string why;
    // Opened afresh for each place, so nothing from a failed attempt carries over to the next.
    stores::DeliveryLedger ledger;  // what of the queue is served already
    ledger.Open(files, datafolder::DeliveryLedgerFile(store));
    // The largest 64-bit value means no size limit for the queue; the dead letters below do have
    // one.
    if (!ReadEvents(files, queue, std::numeric_limits<std::uint64_t>::max(), &events, &why, access,
                    &ledger)) {
      // Looked at again because a tick may have moved the file during the read. If it has gone,
      // that is no failure, and the next place is tried.
      if (files.IsFile(queue)) s.readFailures.push_back(why);
      continue;
    }
    s.queueFile = queue;
    s.waiting = std::move(events);
    break;
  }
  std::string why;
  if (!ReadEvents(files, datafolder::DeadLetterFile(store), stores::kDeadLetterLimit,
                  &s.deadLetters, &why, access))
    s.readFailures.push_back(why);
  // Needs the parsed state, where the reasons are looked up.
  FindSetAside(files, service, s.state, &s);
  FindSetAside(files, store + datafolder::kBackupsFolder, s.state, &s);
  const std::string ledger = datafolder::IntakeLedgerFile(store);
  read = files.ReadFile(ledger, &text, intake::kLedgerShownLimit);
  // A missing ledger means no report is kept aside; another failure becomes a line of its own.
  if (read.ok())
    s.keptAside = intake::AsideInLedger(text);
  else if (!read.missing())
    s.readFailures.push_back("cannot read " + ledger + " (" + read.reason() + ")");
  // Must come after the lists above are filled, since it counts them. NoteJournal adds only to
  // fields Judge does not read.
  Judge(&s, now);
  NoteJournal(files, store, now, &s);
  return s;
}

// Failures to read outrank attention, because the picture is then incomplete: one unreadable file
// and two attention lines give kStatusUnreadable.
int StatusExitCode(const StoreStatus& s) {
  if (!s.unreadable.empty()) return s.unwritable ? kStatusNeedsPerson : kStatusUnreadable;
  if (!s.readFailures.empty()) return kStatusUnreadable;
  return s.attention.empty() ? kStatusOk : kStatusNeedsPerson;
}

// Store texts pass through Safe here, so a file name or label cannot break a line or send escapes
// to the terminal.
std::string StatusText(const StoreStatus& s) {
  if (!s.unreadable.empty()) return "status cannot be read: " + Safe(s.unreadable) + "\n";
  const ServiceState& st = s.state;
  std::string out = "data store:   " + Safe(s.store) + "\n";
  out += "service:      started " + StampText(st.started) +
         (st.stopped != 0 ? ", stopped " + StampText(st.stopped) : std::string()) + "\n";
  out +=
      "last tick:    " +
      (st.lastTick != 0 ? StampText(st.lastTick) + ": " + TickLine(st.tick) : std::string("none")) +
      "\n";
  // Whole seconds by integer division: 3600000 gives "every 3600 s".
  out += "timer:        " +
         (st.periodMs > 0 ? "every " + std::to_string(st.periodMs / 1000) + " s"
                          : std::string("only the cycle at start")) +
         "\n";
  out += "servers:      POP3 " + Safe(st.servers.pop) + ", FTP " + Safe(st.servers.ftp) +
         ", SMTP " + Safe(st.servers.smtp) + "\n";
  out += "events waiting: " + std::to_string(s.waiting.size()) +
         (s.queueFile.empty() ? "" : " (" + Safe(s.queueFile) + ")") + "\n";
  EventLines(out, s.waiting);
  out += "dead letters: " + std::to_string(s.deadLetters.size()) + "\n";
  EventLines(out, s.deadLetters);
  for (const std::string& failure : s.readFailures) out += "cannot read:  " + Safe(failure) + "\n";
  out += "files set aside: " + std::to_string(s.setAside.size()) + "\n";
  for (const auto& [file, why] : s.setAside)
    out += "  " + Safe(file) + "\n      why: " + Safe(why) + "\n";
  out += "reports kept aside: " + std::to_string(s.keptAside.size()) + "\n";
  for (const intake::AsideReport& r : s.keptAside)
    out += "  " + ShortDigest(r.digest) + "  " + Safe(r.label) + "\n";
  out += "problems not cleared: " + std::to_string(st.problems.size()) + "\n";
  for (const auto& [key, p] : st.problems) {
    out += "  [" + Safe(p.category) + "] " + Safe(p.text) + "\n";
    // Only known problems that need no one get this note; the others are explained among the
    // attention lines at the end.
    const ProblemClass* c = ClassOf(key);
    if (c && !c->needsPerson) out += "      note: " + std::string(c->clearedWhen) + "\n";
  }
  out += "reports kept on their servers: " + std::to_string(st.tick.keptOnServer.size()) + "\n";
  for (const KeptReport& k : st.tick.keptOnServer)
    out += "  " + Safe(k.report) + "\n      why: " + Safe(k.why) + "\n";
  out += "requeues done: " + std::to_string(st.requeues.size()) + "\n";
  for (const RequeueNote& r : st.requeues)
    out += "  " + StampText(r.time) + "  " + ShortDigest(r.digest) + "  " + Safe(r.label) + "\n";
  for (const std::string& n : s.notes) out += "note: " + Safe(n) + "\n";
  if (s.attention.empty()) return out + "nothing needs a person\n";
  out += "NEEDS A PERSON:\n";
  for (const std::string& a : s.attention) out += "  " + Safe(a) + "\n";
  return out;
}

std::string StatusJson(const StoreStatus& s) {
  json j = {{"version", kStatusJsonVersion}, {"store", s.store}, {"exitCode", StatusExitCode(s)}};
  // With nothing readable the object stops at version, store, exitCode and error, so a consumer
  // must check for `error` before using the other keys.
  if (!s.unreadable.empty()) {
    j["error"] = s.unreadable;
    // The `replace` handler puts U+FFFD where bytes are not valid UTF-8; by default the dump would
    // throw on such a file name or text.
    return j.dump(1, ' ', true, json::error_handler_t::replace) + "\n";
  }
  // The state file's own fields, then what the store's files show.
  j["service"] = json::parse(StateText(s.state));
  // Dropped because it is the state file's own version; the one at the top level belongs to this
  // output.
  j["service"].erase("version");
  j["service"].erase("setAside");  // the notes; the files found are below
  // Runs after the parse because it overwrites the times taken from the state file and adds the
  // class to each problem.
  ServiceTimesInIso(s.state, &j["service"]);
  j["queueFile"] = s.queueFile;
  j["waiting"] = EventsJson(s.waiting, false);
  j["deadLetters"] = EventsJson(s.deadLetters, true);
  json setAside = json::array();
  for (const auto& [file, why] : s.setAside) setAside.push_back({{"file", file}, {"why", why}});
  j["setAside"] = setAside;
  j["readFailures"] = s.readFailures;
  json keptAside = json::array();
  for (const intake::AsideReport& r : s.keptAside)
    keptAside.push_back({{"digest", ShortDigest(r.digest)}, {"report", r.label}});
  j["keptAside"] = keptAside;
  j["attention"] = s.attention;
  // The bare counts, present even when zero; `notes` has a sentence only for a count above zero.
  j["lastDay"] = {{"unrecognisedMails", s.lastDay.unrecognisedMails},
                  {"unmatchedFiles", s.lastDay.unmatchedFiles}};
  j["notes"] = s.notes;
  // ASCII only: DEL and C1 controls escaped like the others.
  return j.dump(1, ' ', true, json::error_handler_t::replace) + "\n";
}

}  // namespace service
