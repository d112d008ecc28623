// What the end-to-end tests share: a fresh app-data folder and data store per
// test, a settings file naming the real test servers, the store files a
// scheduling program would drop in, the built binary run the way an operator
// or systemd runs it, and readers for what a user sees afterwards (the
// store's files, the mailbox, the FTP folders, the mail the sink received,
// the SMS requests the gateway stub recorded).
//
// As installed, the service runs as a user of its own while other accounts
// drop files into the store. With KARROWIN_TEST_USER naming such a user
// (scripts/test makes one), the binary runs under it: the app-data folder is
// the user's, as systemd's StateDirectory makes it, and the store is shared
// through the user's group (setgid folders the group may write, the root
// sticky), as the README's plain layout tells operators; the test's own account drops the files,
// mode 0644. Unset, everything runs as the caller.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/tcp_relay.h"
#include "tests/integration/test_servers.h"
#include "tests/test_support.h"

namespace e2e {

// --- store files, in the layout the scheduling program writes ---------------

struct Person {
  int id = 0;
  std::string first, last, email, fieldEmail, cell, country;
};

struct Task {
  std::string project;
  int scheduleID = 0;
  std::string name;
  std::string status = "In Progress";
  bool recurring = false;
  std::string rule;  // recurrence rule text
  bool allDay = true;
  bool permit = false;
  double startDate = 0;
  std::string priority = "Normal";
  std::string media = "Fluid";
  std::string subMedia = "Groundwater";
};

struct Rule {
  std::string project;
  int scheduleID = 0;
  int id = 0;
  std::string event, type, personnel, timing;
  bool sendToField = false;
  int fieldSendMethod = 0;
};

struct Station {
  std::string project;
  int scheduleID = 0;
  int type = 0;
  std::string name, media;
};

struct Boring {
  std::string project;
  int scheduleID = 0;
  std::string name;
};

std::string PersonnelXml(const std::vector<Person>& people);
std::string ScheduleXml(const std::vector<Task>& tasks);
std::string NotificationsXml(const std::vector<Rule>& rules);
std::string StationsXml(const std::vector<Station>& stations);
std::string BoringsXml(const std::vector<Boring>& borings);

// --- the bytes the service writes -------------------------------------------

extern const char* const kDeclaration;
// One entry of a history file or notice: "\r\n<E>\n", a line per child,
// "\r\n</E>\n", values escaped.
std::string Entry(const std::string& element,
                  const std::vector<std::pair<std::string, std::string>>& children);
// Escapes the five characters the service writes as entity references.
std::string Escaped(const std::string& text);
// Every value of <name>...</name> in the text, in order.
std::vector<std::string> ElementValues(const std::string& text, const std::string& name);
int Count(const std::string& text, const std::string& part);

// --- dates -------------------------------------------------------------------

double Now();                        // the current moment as a date-time
std::string DateText(double value);  // as the service writes it under C.UTF-8
std::string TimeText(double value);
std::string FloatText(double value);
double ParseFloat(const std::string& text);

// --- what arrived at the servers ---------------------------------------------

struct SentMail {
  std::string envelopeFrom;
  std::vector<std::string> envelopeTo;
  std::string from, subject, text;                               // text as lines ended by CR LF
  std::vector<std::pair<std::string, std::string>> attachments;  // name, bytes
};
std::vector<SentMail> SinkMails();
// The text a mail body arrives as: every line break becomes CR LF.
std::string AsMailText(const std::string& body);

struct SmsRequest {
  std::string method, path;
  std::map<std::string, std::string> form;  // decoded members of the body
};
std::vector<SmsRequest> SmsRequests();

// A raw message with a plain-text body and base64 attachments.
std::string RawMail(const std::string& from, const std::string& subject, const std::string& body,
                    const std::vector<std::pair<std::string, std::string>>& attachments = {});

// --- the binary ----------------------------------------------------------------

// The account of KARROWIN_TEST_USER; none when unset. Throws when it names
// no user.
struct ServiceAccount {
  uid_t uid = 0;
  gid_t gid = 0;
};
std::optional<ServiceAccount> TestServiceAccount();

struct RunResult {
  int exitCode = -1;
  std::string out;  // stdout and stderr
};

// A service started in the foreground (no mode option) under a pretend
// systemd: its notifications and its standard output are collected.
class ServiceProcess {
 public:
  // `extraEnv` ("NAME=value") joins the environment: WATCHDOG_USEC, say.
  ServiceProcess(const std::string& appData, const std::string& notifySocket, int periodSeconds,
                 const std::vector<std::string>& extraEnv = {});
  ~ServiceProcess();
  pid_t pid() const { return pid_; }
  // Waits for a notification containing `part`; false after the timeout.
  bool WaitForNotify(const std::string& part, int timeoutMs = 30000);
  std::vector<std::string> Notifications();
  // When each notification containing `part` arrived, in seconds of the
  // test's monotonic clock.
  std::vector<double> NotifyTimes(const std::string& part);
  // Waits for the output to contain `part`: a line printed before a
  // notification may still be in the pipe when the notification is read.
  bool WaitForStdout(const std::string& part, int timeoutMs = 5000);
  std::string Stdout();
  void Signal(int signal);
  // Waits for the process to end; its exit status as waitpid gives it.
  int Wait();

 private:
  void ReadStdout();
  void ReadNotify();
  pid_t pid_ = -1;
  int stdoutFd_ = -1, notifyFd_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string stdout_;
  std::vector<std::string> notifications_;
  std::vector<double> notifyTimes_;  // one for each notification
  std::thread stdoutReader_, notifyReader_;
  std::atomic<bool> done_{false};
  bool waited_ = false;
};

// Polls `done` every 50 ms until it holds; false after the timeout.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000);

// --- the fixture ---------------------------------------------------------------

class E2ETest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The settings file: every server of tests/servers with TLS required and
  // verified by the test CA; `overrides` ("Section/Key" -> value) change
  // single values or add keys.
  std::string SettingsText(const std::map<std::string, std::string>& overrides = {}) const;
  void WriteSettings(const std::map<std::string, std::string>& overrides = {});
  // Drops a file into the store's Service folder as the product's other
  // programs do: written by the test's account, mode 0644.
  void Drop(const std::string& name, const std::string& bytes) const;
  // Drops a settings file as the README tells operators to: root's, mode
  // 0600, and readable by the service's account through an entry of its
  // own in the file's access control list (setfacl -m u:ACCOUNT:r).
  void DropSettings(const std::string& text) const;

  RunResult RunOnce();
  // The binary with `options` and this test's app-data folder.
  RunResult Run(const std::vector<std::string>& options);
  std::unique_ptr<ServiceProcess> StartService(int periodSeconds,
                                               const std::vector<std::string>& extraEnv = {});

  std::string Service(const std::string& relative) const { return store + "/Service/" + relative; }
  std::string Read(const std::string& relative) const {
    return testing_support::ReadAll(Service(relative));
  }
  bool Exists(const std::string& relative) const;
  std::string Log() const;
  std::string FtpUploads(const std::string& relative) const;

  testing_support::TempDir dir;
  std::string appData, store, settingsFile;
};

}  // namespace e2e
