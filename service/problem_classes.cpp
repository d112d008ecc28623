#include "service/problem_classes.h"

#include <algorithm>

namespace service {
namespace {

constexpr bool kPerson = true, kNote = false;

// A kind cleared only when "the service starts again" is one the service
// does not look at again while it runs: a restart tells whether the mend
// worked.
const std::vector<ProblemClass> kClasses = {
    {"ahead-of-clock", kNote,
     "the drop-in is taken or set aside; the writer's clock or this machine's wants a look"},
    {"answer", kNote, "an answer to a sender refused for now is tried each cycle for a day"},
    {"answer-copy", kNote, "the copy of the next answer to [LabMail] ProblemCopyTo goes out"},
    {"append", kPerson, "the next append to that file succeeds"},
    {"attachment-write", kNote,
     "shown under the reports kept on their servers while the message waits there"},
    {"auth", kPerson, "the settings are mended (a settings drop-in or a restart)"},
    {"backup", kPerson, "the service starts again, with Backups writable"},
    {"claim", kPerson, "the drop-in can be moved into Backups at a later cycle"},
    {"claimed", kPerson, "the service starts again, with Backups writable"},
    {"create", kPerson, "the service starts again and creates the file"},
    {"deadletter", kNote, "shown under the dead letters"},
    {"deadletters-bad", kPerson, "Backups/DeadLetters.xml reads whole again"},
    {"deadletters-read", kPerson, "Backups/DeadLetters.xml can be read again"},
    {"delivery-ledger", kPerson, "the service starts again, with Delivered_Events.txt writable"},
    {"dispatch", kPerson, "the event is delivered, or its recipient set aside as a dead letter"},
    {"drop-in-watch", kPerson,
     "the store's Service folder can be watched again (the service starts again, or a settings "
     "drop-in names the store anew)"},
    {"folder", kPerson, "the service starts again and can make or use that store folder"},
    {"foreign-file", kPerson,
     "the service starts again and can replace the file with its own copy (its folder "
     "writable by the service)"},
    {"foreign-folder", kPerson,
     "the service starts again and finds Service/Backups its own (chown it to the service's "
     "user)"},
    {"forward", kPerson, "the task's schedule file can be read and is forwarded"},
    {"ftp-clock", kPerson,
     "no file of that folder is stamped more than a minute ahead of this machine's clock"},
    {"ftp-get", kNote, "shown under the reports kept on their servers while the file waits there"},
    {"ftp-step", kPerson, "that FTP step succeeds at a later cycle"},
    {"history-bad", kNote, "shown under the files set aside"},
    {"history-read", kPerson, "the service starts again and reads the history file to its end"},
    {"imap-folder", kPerson,
     "the IMAP folder exists or can be created at a later cycle (or [LabMail] ProcessedFolder or"
     " RejectedFolder is mended)"},
    {"imap-session", kPerson, "a later session with the lab mailbox succeeds"},
    {"intake-ledger", kPerson, "the service starts again, with the intake ledger writable"},
    {"intake-ledger-rewrite", kPerson, "the intake ledger is rewritten at a later cycle"},
    {"journal-kept", kPerson,
     "a mail's copy can be written into Service/Journal/Kept at a later cycle (the mail waits on"
     " its server until then)"},
    {"journal-retention", kPerson,
     "the old journal files can be removed at the next change of month"},
    {"journal-torn", kNote, "shown under the files set aside"},
    {"lock-replaced", kNote,
     "the service starts again and finds its own lock file (a neighbour's or root's was"
     " replaced)"},
    {"mail-idle", kNote,
     "IDLE on the lab mailbox works again; new mail waits for the next tick meanwhile"},
    {"mail-route", kPerson, "the SMTP server takes a message"},
    {"mime", kNote, "shown under the reports kept on their servers while the message waits there"},
    {"no-store", kPerson, "[Other] DatastoreDir names the data store and the service starts"},
    {"personnel-entry", kPerson,
     "the service starts again after the rule's personnel entry is mended"},
    {"pop-session", kPerson, "a later session with the lab mailbox succeeds"},
    {"prefs-copy", kPerson, "the service starts again, with the settings file writable"},
    {"prefs-drop-in", kPerson, "a dropped settings file is taken over"},
    {"prefs-drop-in-remove", kPerson,
     "the service starts again, with the dropped settings file removable"},
    {"queue-restore", kPerson, "the service starts again and restores the queue"},
    {"queue-write", kPerson, "the queue file is written at a later cycle"},
    {"read", kPerson,
     "the service can read the file at a later cycle (a file another account drops must be"
     " readable by the store's group)"},
    {"receipt", kNote, "a lab receipt refused for now is tried each cycle for a day"},
    {"recurrence-steps", kNote,
     "the tasks left over are taken first at the next cycles; cleared by a cycle that works out"
     " every rule"},
    {"release", kPerson,
     "a later cycle applies the release request (a request that is no list of digests stays"
     " until a person removes it)"},
    {"renamable-folder", kNote,
     "the service starts again and finds the folder's parent sticky or not writable by others"},
    {"requeue", kPerson, "a later cycle applies the requeue request"},
    {"restore", kPerson, "the service starts again and restores the file from Backups"},
    {"return", kPerson, "the service starts again, with the claimed drop-in put back"},
    {"rule", kPerson, "the service starts again after the task's recurrence rule is mended"},
    {"schedule-upload", kPerson, "a later upload of the schedule file succeeds"},
    {"server-down", kNote,
     "shown as a server that did not answer, until it answers at a later cycle"},
    {"set-aside", kNote, "shown under the files set aside"},
    {"settings-drop-in", kPerson, "the dropped settings file is gone, or taken over"},
    {"settings-drop-in-from", kPerson,
     "[Other] SettingsDropInFrom names only accounts of this machine"},
    {"sms-request", kPerson, "the SMS gateway takes a request"},
    {"sms-result", kPerson, "the gateway's answer can be stored at a later request"},
    {"state-read", kNote,
     "the next cycle replaced the state file; what it noted before starts afresh"},
    {"state-write", kPerson, "the state file is written at a later cycle"},
    {"status-write", kPerson, "the schedule file takes the task statuses at a later cycle"},
    {"store-not-writable", kPerson,
     "the service starts again and finds its Service folder writable"},
    {"store-sync", kPerson, "the data store is put on disk at a later cycle"},
    {"take-back", kNote, "the report's entry stands twice in that file; nothing waits"},
    {"tick", kPerson,
     "a later poll cycle runs to its end (the service log says why this one ended)"},
    {"timing", kPerson, "the service starts again after the rule's Timing is mended"},
    {"too-large", kNote,
     "shown under the reports kept on their servers while the report waits there"},
    {"too-many-parts", kNote,
     "shown under the reports kept on their servers while the message waits there"},
    {"torn-tail", kNote, "the file was mended at start; what was cut off is set aside"},
    {"unsafe-attachment", kNote, "the attachment was not filed; the message was handled"},
    {"unsafe-ftp-name", kNote,
     "shown under the reports kept on their servers while the file waits there"},
};

}  // namespace

const std::vector<ProblemClass>& ProblemClasses() { return kClasses; }

std::string_view ProblemKind(std::string_view key) { return key.substr(0, key.find(':')); }

const ProblemClass* ClassOf(std::string_view key) {
  const std::string_view kind = ProblemKind(key);
  auto it = std::lower_bound(kClasses.begin(), kClasses.end(), kind,
                             [](const ProblemClass& c, std::string_view k) { return c.kind < k; });
  return it != kClasses.end() && it->kind == kind ? &*it : nullptr;
}

}  // namespace service
