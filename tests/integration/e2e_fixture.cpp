/*
 * Runs the service binary as a child process for end-to-end tests, prepares the files it reads and
 * collects what it leaves behind. SetUp empties the shared server folders, then lays out the store
 * and writes the settings before a test runs anything. Both ways of starting the binary go through
 * SpawnBinary: Run waits for the exit and returns the output, while ServiceProcess keeps the child
 * running and gathers its output and notifications on two threads under one mutex. SinkMails and
 * SmsRequests then read what the test servers recorded. The XML builders, date conversions and
 * RawMail supply input and expected texts.
 */
#include "tests/integration/e2e_fixture.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <tuple>

#include "net/mime.h"

extern char** environ;

namespace fs = std::filesystem;
using integration::Env;
using testing_support::ReadAll;
using testing_support::WriteAll;

namespace e2e {

// Ends in a bare LF, while StoreXml writes its own declaration with CR LF, so the two can't stand
// in for each other in a byte comparison.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// --- store files ---------------------------------------------------------------

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string Num(int value) { return std::to_string(value); }

// The layout the product's XML writer gives: tabs, CR LF, one field element
// per value with its name in an attribute.
std::string StoreXml(const std::string& root, const std::string& container,
                     const std::vector<Fields>& entries) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root + ">\r\n\t<" + container + ">\r\n";
  for (const Fields& entry : entries) {
    out += "\t\t<entry>\r\n";
    // Only the value is escaped. Field names, like the root and container names, go in as they are
    // and must already be valid XML.
    for (const auto& [name, value] : entry)
      out += "\t\t\t<field name=\"" + name + "\">" + Escaped(value) + "</field>\r\n";
    out += "\t\t</entry>\r\n";
  }
  return out + "\t</" + container + ">\r\n</" + root + ">\r\n";
}

}  // namespace

std::string PersonnelXml(const std::vector<Person>& people) {
  std::vector<Fields> entries;
  // The username is the first letter of the first name joined to the last name: "Ada" and "Byron"
  // give "AByron". Without a first name it is empty, even when there is a last name.
  for (const Person& p : people)
    entries.push_back({{"PersonnelID", Num(p.id)},
                       {"Username", p.first.empty() ? "" : std::string(1, p.first[0]) + p.last},
                       {"FirstName", p.first},
                       {"LastName", p.last},
                       {"Email", p.email},
                       {"FieldEmail", p.fieldEmail},
                       {"CellNumber", p.cell},
                       {"CountryCode", p.country}});
  return StoreXml("Personnel", "people", entries);
}

std::string ScheduleXml(const std::vector<Task>& tasks) {
  std::vector<Fields> entries;
  // Flags become "1" or "0" and the start date a day count in FloatText's form. The fields given
  // as literals are the same for every task, so a test can't vary them through Task.
  for (const Task& t : tasks)
    entries.push_back({{"ProjectID", t.project},
                       {"ScheduleID", Num(t.scheduleID)},
                       {"Task", "1"},
                       {"TaskName", t.name},
                       {"Description", "Scheduled by the test"},
                       {"PermitRequired", t.permit ? "1" : "0"},
                       {"Status", t.status},
                       {"Reoccurring", t.recurring ? "1" : "0"},
                       {"Reoccurrence", t.rule},
                       {"AllDayEvent", t.allDay ? "1" : "0"},
                       {"StartDate", FloatText(t.startDate)},
                       {"Priority", t.priority},
                       {"MediaType", t.media},
                       {"SubMediaType", t.subMedia},
                       {"Variances", ""},
                       {"Methodology", "Low-flow purging"},
                       {"CaptureMethod", "Peristaltic pump"},
                       {"LabName", "Northfield Analytical"},
                       {"LabID", "4"}});
  return StoreXml("schedule", "tasks", entries);
}

std::string NotificationsXml(const std::vector<Rule>& rules) {
  std::vector<Fields> entries;
  for (const Rule& r : rules)
    entries.push_back({{"ProjectID", r.project},
                       {"ScheduleID", Num(r.scheduleID)},
                       {"NotificationID", Num(r.id)},
                       {"Event", r.event},
                       {"Type", r.type},
                       {"Personnel", r.personnel},
                       {"Timing", r.timing},
                       {"SendToField", r.sendToField ? "1" : "0"},
                       {"FieldSendMethod", Num(r.fieldSendMethod)}});
  return StoreXml("ScheduleNotifications", "rules", entries);
}

std::string StationsXml(const std::vector<Station>& stations) {
  std::vector<Fields> entries;
  for (const Station& s : stations)
    entries.push_back({{"ProjectID", s.project},
                       {"ScheduleID", Num(s.scheduleID)},
                       {"Type", Num(s.type)},
                       {"StationName", s.name},
                       {"Media", s.media},
                       {"XCoord", "512300.5"},
                       {"YCoord", "6203100.25"},
                       {"DateCollected", "0"}});
  return StoreXml("ScheduleStations", "stations", entries);
}

std::string BoringsXml(const std::vector<Boring>& borings) {
  std::vector<Fields> entries;
  // The ID joins project and boring name with a colon, so project "P41" and boring "B1" give
  // "P41:B1". Borings of the same name stay distinct across projects, but not across two schedules
  // of one project.
  for (const Boring& b : borings)
    entries.push_back({{"ProjectID", b.project},
                       {"ScheduleID", Num(b.scheduleID)},
                       {"Type", "0"},
                       {"ID", b.project + ":" + b.name},
                       {"BoringName", b.name},
                       {"Depth", "12.5"}});
  return StoreXml("ScheduleBorings", "borings", entries);
}

// --- bytes ---------------------------------------------------------------------

std::string Escaped(const std::string& text) {
  std::string out;
  // Each input character is looked at once and the output is never rescanned, so the ampersand of
  // an entity just written is not escaped again: "a<b" becomes "a&lt;b". Text that is already
  // escaped would be escaped a second time.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Entry(const std::string& element,
                  const std::vector<std::pair<std::string, std::string>>& children) {
  // Line ends are mixed on purpose of the layout: CR LF comes before each tag and a bare LF after
  // it. Changing either one changes the bytes a test compares.
  std::string out = "\r\n<" + element + ">\n";
  for (const auto& [name, value] : children)
    out += "\r\n\t<" + name + ">" + Escaped(value) + "</" + name + ">\n";
  return out + "\r\n</" + element + ">\n";
}

// Finds only opening tags without attributes, so the field elements StoreXml writes are not
// matched. Values come back in document order and still escaped, and an opening tag with no
// closing tag after it ends the search.
std::vector<std::string> ElementValues(const std::string& text, const std::string& name) {
  std::vector<std::string> values;
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  for (size_t p = text.find(open); p != std::string::npos; p = text.find(open, p + 1)) {
    size_t start = p + open.size();
    size_t end = text.find(close, start);
    if (end == std::string::npos) break;
    values.push_back(text.substr(start, end - start));
  }
  return values;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  // The search moves on by one character, not by the length of the match, so overlapping matches
  // count: "aa" occurs twice in "aaa".
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// --- dates ---------------------------------------------------------------------

namespace {

// Days between 1899-12-30 and 1970-01-01.
constexpr double kUnixEpoch = 25569.0;

// The calendar date and time of day of a date-time, the time rounded to the
// millisecond and then cut to the second.
std::tm LocalParts(double value) {
  // The whole part is the day and the rest the time: 25569.5 is day 25569 and 43200000 ms, which
  // is 12:00:00 on 1970-01-01. Rounding to the millisecond first keeps a time stored a hair below
  // a full second from being cut to the second before.
  double days = std::floor(value);
  long long ms = std::llround((value - days) * 86400000.0);
  // Rounding can reach a full day, as with a fraction of 0.9999999999. It then has to move to
  // midnight of the next day, or the hour would come out as 24.
  if (ms >= 86400000) {
    days += 1;
    ms -= 86400000;
  }
  std::tm tm{};
  // Day 0 is 30 December 1899, and tm_year counts from 1900, hence -1. The value is already local
  // time, so timegm and gmtime_r are used: they apply no zone or daylight-saving shift that could
  // move the date.
  tm.tm_year = 1899 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 30 + static_cast<int>(days);  // timegm carries it into the date
  std::time_t t = timegm(&tm);
  std::tm out{};
  gmtime_r(&t, &out);
  const int seconds = static_cast<int>(ms / 1000);
  out.tm_hour = seconds / 3600;
  out.tm_min = seconds / 60 % 60;
  out.tm_sec = seconds % 60;
  return out;
}

}  // namespace

// Gives local wall-clock time as days since 1899-12-30, the same scale LocalParts takes apart.
// tm_gmtoff is the offset in seconds east of UTC, so at UTC+1 the Unix epoch itself gives 25569
// plus 3600/86400, about 25569.0417.
double Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm local{};
  localtime_r(&tv.tv_sec, &local);
  return kUnixEpoch +
         (static_cast<double>(tv.tv_sec) + static_cast<double>(local.tm_gmtoff)) / 86400.0 +
         static_cast<double>(tv.tv_usec) / 86400e6;
}

std::string DateText(double value) {
  std::tm tm = LocalParts(value);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%m/%d/%y", &tm);  // %x of C.UTF-8
  return buffer;
}

std::string TimeText(double value) {
  std::tm tm = LocalParts(value);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%H:%M:%S", &tm);  // %X of C.UTF-8
  return buffer;
}

std::string FloatText(double value) {
  char buffer[64];
  // Fifteen significant digits leave ten decimals for a five-digit day number, a step of about 9
  // microseconds. A value from Now() may therefore not read back bit for bit. Whole days carry no
  // decimal point: 45000 gives "45000".
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

double ParseFloat(const std::string& text) {
  size_t used = 0;
  double value = std::stod(text, &used);
  // stod stops quietly at the first character it can't use, so "12x" would pass as 12 without this
  // check. Text with no number at all makes stod itself throw.
  if (used != text.size()) throw std::invalid_argument("not a number: " + text);
  return value;
}

// --- servers -------------------------------------------------------------------

namespace {

std::vector<fs::path> FilesIn(const std::string& folder, const std::string& extension) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == extension) files.push_back(entry.path());
  // A directory is listed in no set order. Sorting by path makes the results repeatable, and they
  // follow the order of arrival only as far as the file names do.
  std::sort(files.begin(), files.end());
  return files;
}

// Removes the contents but keeps the folder itself, which the test servers go on writing to.
void EmptyFolder(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string FormDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      // A percent sign not followed by two hex digits is kept as it stands, at the end of the text
      // too. "a%2Bb+c" decodes to "a+b c": 2 * 16 + 11 is 43, the plus sign, which is not turned
      // into a space because the output isn't decoded again.
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Each mail is a pair of files with one base name: the .eml holds the message and the .json the
// SMTP envelope. Sender and recipients of the envelope are kept apart from the From header because
// the two may differ.
std::vector<SentMail> SinkMails() {
  std::vector<SentMail> mails;
  for (const fs::path& eml : FilesIn(Env("TEST_SMTP_SINK_DIR"), ".eml")) {
    SentMail mail;
    fs::path envelopePath = eml;
    envelopePath.replace_extension(".json");
    nlohmann::json envelope = nlohmann::json::parse(ReadAll(envelopePath));
    mail.envelopeFrom = envelope.value("mail_from", "");
    // A missing recipient list reads as null here, which iterates as empty, so such a mail has no
    // envelope recipients instead of raising an error.
    for (const auto& to : envelope["rcpt_tos"]) mail.envelopeTo.push_back(to.get<std::string>());
    net::ReceivedMail parsed = net::ParseMail(ReadAll(eml));
    mail.from = parsed.from;
    mail.subject = parsed.subject;
    mail.text = parsed.text;
    for (const net::MailAttachment& a : parsed.attachments)
      mail.attachments.emplace_back(a.fileName, a.bytes);
    mails.push_back(std::move(mail));
  }
  return mails;
}

std::string AsMailText(const std::string& body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' || body[i] == '\n') {
      // A CR LF pair is taken as one line end by skipping its second character. Otherwise it would
      // come out as two, while CR CR rightly stays two.
      if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += body[i];
    }
  }
  if (!out.empty() && out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}

std::vector<SmsRequest> SmsRequests() {
  std::vector<SmsRequest> requests;
  for (const fs::path& file : FilesIn(Env("TEST_SMS_REQUESTS_DIR"), ".json")) {
    nlohmann::json j = nlohmann::json::parse(ReadAll(file));
    SmsRequest request;
    request.method = j.value("method", "");
    request.path = j.value("path", "");
    std::string body = j.value("body", "");
    // The body is split at "&" before anything is decoded, so an encoded ampersand stays inside
    // its value: "text=a%26b&to=49" gives text "a&b" and to "49". The last member has no "&" after
    // it, so find's npos is capped at the body size.
    for (size_t start = 0; start < body.size();) {
      size_t amp = std::min(body.find('&', start), body.size());
      std::string member = body.substr(start, amp - start);
      size_t eq = member.find('=');
      // A member without "=" is left out, and a name that comes twice keeps its later value.
      if (eq != std::string::npos)
        request.form[FormDecode(member.substr(0, eq))] = FormDecode(member.substr(eq + 1));
      start = amp + 1;
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

namespace {

std::string Base64(const std::string& bytes) {
  static const char* const kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t line = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes make 24 bits, read out as four groups of six. The casts to unsigned char keep
    // bytes from 0x80 up from being sign-extended over their neighbours. Missing bytes count as
    // zero and show as "=": "Ma" becomes "TWE=".
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    // Nineteen groups of four characters make 76, the longest base64 line MIME allows.
    if (++line == 19) {
      out += "\r\n";
      line = 0;
    }
  }
  return out + "\r\n";
}

}  // namespace

std::string RawMail(const std::string& from, const std::string& subject, const std::string& body,
                    const std::vector<std::pair<std::string, std::string>>& attachments) {
  // Process id and counter together keep Message-Ids distinct within a run and between processes
  // running side by side. The body is inserted unchanged, so callers must give it CR LF line ends.
  static int counter = 0;
  const std::string id = std::to_string(::getpid()) + "." + std::to_string(++counter);
  std::string raw = "From: " + from + "\r\nTo: labmail@karrowin.test\r\nSubject: " + subject +
                    "\r\nDate: Mon, 1 Jun 2026 09:00:00 +0000\r\nMessage-Id: <" + id +
                    "@field.test>\r\nMIME-Version: 1.0\r\n";
  if (attachments.empty()) return raw + "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + body;
  // The underscore is not in the base64 alphabet, so no encoded attachment can contain this
  // boundary. Its "=" is why the header has to quote it.
  const std::string boundary = "=_karrowin_" + id;
  raw += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  raw += "--" + boundary + "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + body + "\r\n";
  for (const auto& [name, bytes] : attachments)
    raw += "--" + boundary + "\r\nContent-Type: application/octet-stream; name=\"" + name +
           "\"\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(bytes);
  return raw + "--" + boundary + "--\r\n";
}

// --- the binary ----------------------------------------------------------------

std::optional<ServiceAccount> TestServiceAccount() {
  // Unset or empty means the binary runs as the user running the tests. A name the system doesn't
  // know throws, so a misspelt account can't quietly turn into a run without one. With an account
  // set, the tests need the right to change users and file owners, as root has.
  const char* name = std::getenv("KARROWIN_TEST_USER");
  if (!name || !*name) return std::nullopt;
  const passwd* user = ::getpwnam(name);
  if (!user) throw std::runtime_error(std::string("KARROWIN_TEST_USER: no user ") + name);
  return ServiceAccount{user->pw_uid, user->pw_gid};
}

namespace {

// Whoever receives this owns both parts: the child has to be waited for and the read end of the
// pipe closed.
struct Spawned {
  pid_t pid = -1;
  int stdoutFd = -1;
};

// Starts the binary, under the test's service account when there is one,
// with the environment of the tests plus `extraEnv`; its standard output and
// error go into a pipe.
Spawned SpawnBinary(const std::vector<std::string>& args,
                    const std::vector<std::string>& extraEnv) {
  // setpriv replaces itself with the binary instead of starting a child, so the pid from the spawn
  // is the service's own and signals sent to it arrive there. The "--" keeps setpriv from reading
  // the binary's options as its own.
  std::vector<std::string> all;
  if (std::optional<ServiceAccount> account = TestServiceAccount())
    all = {"/usr/bin/setpriv", "--reuid=" + std::to_string(account->uid),
           "--regid=" + std::to_string(account->gid), "--init-groups", "--"};
  all.push_back(testing_support::ReachableBinary());
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of `all`, so that vector must not change from here until
  // the spawn. The same holds for envStrings and envp below.
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    // Inherited locale variables would compete with the LC_ALL set below. An inherited
    // NOTIFY_SOCKET would make the binary report to whatever supervises the tests, and only
    // ServiceProcess is meant to supply one.
    std::string entry = *e;
    if (entry.rfind("LC_", 0) == 0 || entry.rfind("LANG=", 0) == 0 ||
        entry.rfind("NOTIFY_SOCKET=", 0) == 0)
      continue;
    envStrings.push_back(entry);
  }
  // The locale the unit pins: date texts are compared across runs.
  envStrings.push_back("LC_ALL=C.UTF-8");
  envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of other children, where a stray write end would hold
  // off the end of the output. The copies made on descriptors 1 and 2 don't carry the flag and so
  // survive into the binary.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  Spawned spawned;
  // The unit's UMask: what the service makes is its group's to read only.
  const mode_t previous = ::umask(027);
  // posix_spawn returns the error number itself and doesn't search PATH, so argv[0] must be a
  // path. Under a service account this starts setpriv, and a binary that can't be run then shows
  // as an exit status, not as an error here.
  int rc = posix_spawn(&spawned.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  ::umask(previous);
  // The parent must give up its own write end, whether or not the spawn worked. While it is open,
  // a reader never sees the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    throw std::runtime_error("cannot start " + all[0]);
  }
  spawned.stdoutFd = pipeFds[0];
  return spawned;
}

// Returns once every copy of the write end is closed, so a descendant that keeps the output open
// delays it past the binary's own exit.
std::string ReadToEnd(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

}  // namespace

ServiceProcess::ServiceProcess(const std::string& appData, const std::string& notifySocket,
                               int periodSeconds, const std::vector<std::string>& extraEnv) {
  // The socket is bound before the service starts, so even its first notification has somewhere to
  // go. bind fails if the path already exists and this class never removes it, so a second service
  // in the same folder needs the old socket file deleted first.
  notifyFd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", notifySocket.c_str());
  if (::bind(notifyFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("cannot bind " + notifySocket);
  // The service may run as another user: it must be able to send here.
  ::chmod(notifySocket.c_str(), 0666);
  // recv gives up after 200 ms. Without a timeout ReadNotify would block for good once the service
  // is silent, and the destructor's join would never return.
  timeval timeout{0, 200000};
  ::setsockopt(notifyFd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::vector<std::string> env = extraEnv;
  env.push_back("NOTIFY_SOCKET=" + notifySocket);
  Spawned spawned =
      SpawnBinary({"--appdata", appData, "--period-seconds", std::to_string(periodSeconds)}, env);
  pid_ = spawned.pid;
  stdoutFd_ = spawned.stdoutFd;
  // The threads start last because they read the descriptors set above.
  stdoutReader_ = std::thread(&ServiceProcess::ReadStdout, this);
  notifyReader_ = std::thread(&ServiceProcess::ReadNotify, this);
}

ServiceProcess::~ServiceProcess() {
  // A child not yet waited for is killed first, and SIGKILL can't be caught, so Wait returns.
  // After a Wait the pid may belong to another process and must not be signalled.
  if (!waited_) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  // Ends ReadNotify's loop within one receive timeout. The descriptors are closed only after both
  // joins, so no thread can read from a number that has been closed or reused.
  done_ = true;
  if (notifyReader_.joinable()) notifyReader_.join();
  if (stdoutReader_.joinable()) stdoutReader_.join();
  ::close(notifyFd_);
  ::close(stdoutFd_);
}

void ServiceProcess::ReadStdout() {
  char buffer[4096];
  ssize_t n;
  // The blocking read happens outside the lock, so tests can look at the output while the service
  // is silent. The loop ends when the pipe closes.
  while ((n = ::read(stdoutFd_, buffer, sizeof buffer)) > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    stdout_.append(buffer, static_cast<size_t>(n));
    changed_.notify_all();
  }
}

void ServiceProcess::ReadNotify() {
  char buffer[4096];
  while (!done_) {
    // A datagram socket gives one whole message per recv, so each entry is exactly one
    // notification. A timeout or error adds nothing and just leads back to the check of done_.
    ssize_t n = ::recv(notifyFd_, buffer, sizeof buffer, 0);
    if (n <= 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    notifications_.emplace_back(buffer, static_cast<size_t>(n));
    // Pushed under the same lock as the text, so index i means the same message in both vectors.
    // The times are steady-clock seconds, good for measuring intervals but not as dates.
    notifyTimes_.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
    changed_.notify_all();
  }
}

// Looks at everything received since the start, so a message that came before the call counts and
// a second call for the same text returns at once. To see a repeat, compare the number of entries
// in NotifyTimes.
bool ServiceProcess::WaitForNotify(const std::string& part, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return std::any_of(notifications_.begin(), notifications_.end(),
                       [&](const std::string& n) { return n.find(part) != std::string::npos; });
  });
}

bool ServiceProcess::WaitForStdout(const std::string& part, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Searches all the output so far, so a text split over two reads is still found.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return stdout_.find(part) != std::string::npos; });
}

std::vector<std::string> ServiceProcess::Notifications() {
  std::lock_guard<std::mutex> lock(mutex_);
  return notifications_;
}

std::vector<double> ServiceProcess::NotifyTimes(const std::string& part) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<double> times;
  for (size_t i = 0; i < notifications_.size(); ++i)
    if (notifications_[i].find(part) != std::string::npos) times.push_back(notifyTimes_[i]);
  return times;
}

std::string ServiceProcess::Stdout() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stdout_;
}

// Only valid before Wait, which frees the pid for reuse.
void ServiceProcess::Signal(int signal) { ::kill(pid_, signal); }

// Returns the raw waitpid status, to be read with WIFEXITED or WIFSIGNALED. Joining the reader
// means Stdout() is complete afterwards. Call it once: the child can be reaped only one time.
int ServiceProcess::Wait() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  waited_ = true;
  if (stdoutReader_.joinable()) stdoutReader_.join();  // the pipe closes with it
  return status;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested before the clock, so it is tried at least once even with a timeout of
  // 0, and once more after the last sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// --- the fixture ---------------------------------------------------------------

void E2ETest::SetUp() {
  REQUIRE_TEST_SERVERS();
  // The servers are shared by every integration test: start from empty.
  integration::ClearMailbox();
  for (const char* sub :
       {"LabResults", "Samples", "Stations", "Boreholes", "Projects", "Schedules"})
    EmptyFolder(FtpUploads(sub));
  // SinkMails and SmsRequests return every file in these folders, so leftovers from an earlier
  // test would count as this one's.
  EmptyFolder(Env("TEST_SMTP_SINK_DIR"));
  EmptyFolder(Env("TEST_SMS_REQUESTS_DIR"));

  appData = dir / "appdata";
  store = dir / "store";
  // The operator makes the store and its Service folder, where the other
  // programs drop their files before the service may have run.
  fs::create_directories(store + "/Service");
  // The paths have to be set before WriteSettings, which writes to settingsFile and puts the store
  // into the text.
  settingsFile = appData + "/KOVA/Karrowin4/Network/data_service.ini";
  WriteSettings();
  if (std::optional<ServiceAccount> account = TestServiceAccount()) {
    ::chmod(dir.path().c_str(), 0711);  // mkdtemp lets only its owner in
    // The README's plain layout: the root sticky, so that only its owner
    // renames Service/.
    for (const auto& [folder, mode] :
         {std::pair{store, 03770}, std::pair{store + "/Service", 02770}}) {
      // In both modes the 2000 bit makes new files take the folder's group, which is how the
      // service account gets at files the tests drop. The 1000 bit in 03770 is the sticky one;
      // Service/ goes without it, so group members may rename and delete each other's files there.
      ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), account->gid), 0) << folder;
      ::chmod(folder.c_str(), static_cast<mode_t>(mode));
    }
  }
}

void E2ETest::TearDown() {
  // GoogleTest calls TearDown even when SetUp skipped the test, and then there may be no mailbox
  // to clear.
  if (!integration::ServersAvailable()) return;
  integration::ClearMailbox();
}

std::string E2ETest::SettingsText(const std::map<std::string, std::string>& overrides) const {
  // Section, key, value; overrides are keyed "Section/Key".
  std::vector<std::tuple<std::string, std::string, std::string>> keys = {
      {"Other", "DatastoreDir", store},
      {"Other", "Timer", "60"},
      {"Other", "DayMargin", "2"},
      {"Other", "NetTimeout", "10"},
      {"Other", "CAFile", Env("TEST_CA_FILE")},
      {"Other", "SettingsDropIn", "1"},
      {"LabMail", "Server", Env("TEST_HOST")},
      {"LabMail", "Port", Env("TEST_POP3_PORT")},
      {"LabMail", "Username", Env("TEST_POP3_USER")},
      {"LabMail", "Password", Env("TEST_POP3_PASSWORD")},
      {"LabMail", "useTLS", "1"},
      {"FTP", "Server", Env("TEST_HOST")},
      {"FTP", "Port", Env("TEST_FTP_PORT")},
      {"FTP", "Username", Env("TEST_FTP_USER")},
      {"FTP", "Password", Env("TEST_FTP_PASSWORD")},
      {"FTP", "useTLS", "1"},
      // The tests upload right before a run: the settle rule is off but
      // where a test sets it.
      {"FTP", "SettleSeconds", "0"},
      {"EMail", "Server", Env("TEST_HOST")},
      {"EMail", "Port", Env("TEST_SMTP_PORT")},
      {"EMail", "Username", Env("TEST_SMTP_USER")},
      {"EMail", "Password", Env("TEST_SMTP_PASSWORD")},
      {"EMail", "useTLS", "1"},
      {"SMS", "Url", Env("TEST_SMS_URL")},
      {"SMS", "Number", "4930123456"},
      {"SMS", "ApiKey", Env("TEST_SMS_API_KEY")},
      {"SMS", "ApiSecret", Env("TEST_SMS_API_SECRET")},
  };
  // An override of a key not listed joins the end of its section.
  for (const auto& [name, value] : overrides) {
    // Only keys missing from the list are added here; listed ones get their new value in the loop
    // below. "Other/MaxReportMB" splits into section "Other" and key "MaxReportMB", which lands
    // after SettingsDropIn.
    const std::string s = name.substr(0, name.find('/')), key = name.substr(name.find('/') + 1);
    auto listed = [&](const auto& k) { return std::get<0>(k) == s && std::get<1>(k) == key; };
    if (std::any_of(keys.begin(), keys.end(), listed)) continue;
    auto last = std::find_if(keys.rbegin(), keys.rend(),
                             [&](const auto& k) { return std::get<0>(k) == s; });
    // base() of a reverse iterator points just past the entry found, the end of that section. For
    // an unknown section it is the start of the list, so the new section opens the file and
    // further keys of it follow there.
    keys.insert(last.base(), {s, key, value});
  }
  std::string text, section;
  for (auto& [s, key, value] : keys) {
    auto over = overrides.find(s + "/" + key);
    if (over != overrides.end()) value = over->second;
    // A header is written whenever the section changes, so the entries of one section must stand
    // together or its header would appear twice.
    if (s != section) {
      text += (section.empty() ? "[" : "\n[") + s + "]\n";
      section = s;
    }
    text += key + "=" + value + "\n";
  }
  return text;
}

void E2ETest::WriteSettings(const std::map<std::string, std::string>& overrides) {
  // The whole file is built anew from the defaults, so overrides from an earlier call don't carry
  // over. It holds passwords, hence the owner-only mode, and for that reason must then be given to
  // the account the service runs as.
  WriteAll(settingsFile, SettingsText(overrides));
  ::chmod(settingsFile.c_str(), 0600);
  // The app-data folder belongs to the service's account.
  if (std::optional<ServiceAccount> account = TestServiceAccount()) {
    ::chown(appData.c_str(), account->uid, account->gid);
    for (const auto& entry : fs::recursive_directory_iterator(appData))
      ::chown(entry.path().c_str(), account->uid, account->gid);
  }
}

// Written beside and renamed, as a delivering program should, so that a
// running service never reads half a file.
void E2ETest::Drop(const std::string& name, const std::string& bytes) const {
  // The mode is set while the file still has its temporary name, so it appears under the final
  // name complete and readable. The rename stays in one folder and replaces an existing file in a
  // single step.
  WriteAll(Service(name + ".part"), bytes);
  ::chmod(Service(name + ".part").c_str(), 0644);
  fs::rename(Service(name + ".part"), Service(name));
}

void E2ETest::DropSettings(const std::string& text) const {
  const std::string part = Service("network_service.ini.part");
  WriteAll(part, text);
  ::chmod(part.c_str(), 0600);
  // The file stays owned by the test user with mode 0600, so a separate service account can read
  // it only through an access control list. Without such an account both are the same user and the
  // mode is enough.
  if (std::optional<ServiceAccount> account = TestServiceAccount()) {
    // user::rw- user:ACCOUNT:r-- group::--- mask::r-- other::---
    auto entry = [](unsigned tag, unsigned perm, unsigned id) {
      // One entry is eight bytes, low byte first: two for the tag, two for the permissions, four
      // for the id. Tags and permissions fit in one byte, so their second stays zero. An id of
      // 1000, or 0x3E8, is stored as E8 03 00 00.
      std::string e(8, '\0');
      e[0] = static_cast<char>(tag), e[2] = static_cast<char>(perm);
      for (int i = 0; i < 4; ++i) e[4 + i] = static_cast<char>(id >> (8 * i));
      return e;
    };
    // The length of 4 is given because the text contains zero bytes and would otherwise end at the
    // first. Entries that name no user carry the id ~0u. The mask caps what the named account
    // gets, so it must include read as well.
    const std::string acl = std::string("\x02\0\0\0", 4) + entry(0x01, 6, ~0u) +
                            entry(0x02, 4, account->uid) + entry(0x04, 0, ~0u) +
                            entry(0x10, 4, ~0u) + entry(0x20, 0, ~0u);
    if (::setxattr(part.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
      throw std::runtime_error("cannot give " + part + " an access control list");
  }
  // The list belongs to the file, not its name, so it survives the rename and the service never
  // finds the settings without it.
  fs::rename(part, Service("network_service.ini"));
}

RunResult E2ETest::RunOnce() { return Run({"--once"}); }

RunResult E2ETest::Run(const std::vector<std::string>& options) {
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--appdata", appData});
  Spawned spawned = SpawnBinary(args, {});
  RunResult result;
  // The output is drained before the wait. The other way round, a binary that fills the pipe would
  // block on its write while this side waits for it to exit.
  result.out = ReadToEnd(spawned.stdoutFd);
  ::close(spawned.stdoutFd);
  int status = 0;
  ::waitpid(spawned.pid, &status, 0);
  // A run ended by a signal gives -1, which no normal exit code can equal.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::unique_ptr<ServiceProcess> E2ETest::StartService(int periodSeconds,
                                                      const std::vector<std::string>& extraEnv) {
  // Every service of one test uses the same socket path, so the file must be removed before a
  // second start. Dropping the returned pointer kills a service that is still running.
  return std::make_unique<ServiceProcess>(appData, dir / "notify.sock", periodSeconds, extraEnv);
}

bool E2ETest::Exists(const std::string& relative) const {
  // True only for a regular file below the Service folder; a folder of that name gives false.
  return fs::is_regular_file(Service(relative));
}

std::string E2ETest::Log() const {
  return ReadAll(appData + "/KOVA/Karrowin4/Logs/network_service.xml");
}

std::string E2ETest::FtpUploads(const std::string& relative) const {
  // A path on the FTP server's own disk, so tests look at uploads directly and not through the
  // protocol.
  return Env("TEST_FTP_UPLOADS") + "/" + relative;
}

}  // namespace e2e
