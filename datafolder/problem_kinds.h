// Every kind of problem the steps report to the service log, each with its
// class (see platform/problem_kind.h): the keys of ReportProblem,
// ClearProblem and CountFailure are built from these, never spelled. The
// settings take-over's own kinds are config/settings_drop_in.h's.
#pragma once

#include "platform/problem_kind.h"

namespace datafolder::problem {

// The three parts go by position: the name the log key is built from, the class, then the words
// for how the problem ends or where it is shown. As inline constexpr, each kind is one object in
// the whole program, so the addresses listed in kAll are the same in every source that includes
// this header.
inline constexpr platform::ProblemKind kAheadOfClock{
    "ahead-of-clock", platform::kNote,
    "the drop-in is taken or set aside; the writer's clock or this machine's wants a look"};
// Only a note though the answer has not gone out: it is tried again by itself, for one day, as a
// receipt under kReceipt is.
inline constexpr platform::ProblemKind kAnswer{
    "answer", platform::kNote,
    "an answer to a sender refused for now is tried each cycle for a day"};
inline constexpr platform::ProblemKind kAnswerCopy{
    "answer-copy", platform::kNote,
    "the copy of the next answer to [LabMail] ProblemCopyTo goes out"};
// Keyed by the file's path in AppendStoreRecord, so one file's failure stands and heals apart from
// another's; the next append that works clears it there.
inline constexpr platform::ProblemKind kAppend{"append", platform::kNeedsPerson,
                                               "the next append to that file succeeds"};
// The message stays on its server, so its place in the list of kept reports stands in for a
// healing condition; kMime and kTooManyParts share these words.
inline constexpr platform::ProblemKind kAttachmentWrite{
    "attachment-write", platform::kNote,
    "shown under the reports kept on their servers while the message waits there"};
inline constexpr platform::ProblemKind kAuth{
    "auth", platform::kNeedsPerson, "the settings are mended (a settings drop-in or a restart)"};
inline constexpr platform::ProblemKind kBackup{"backup", platform::kNeedsPerson,
                                               "the service starts again, with Backups writable"};
// Heals at a later cycle, where kClaimed takes a new start. The two names are close, so pick the
// constant with care.
inline constexpr platform::ProblemKind kClaim{
    "claim", platform::kNeedsPerson, "the drop-in can be moved into Backups at a later cycle"};
inline constexpr platform::ProblemKind kClaimed{"claimed", platform::kNeedsPerson,
                                                "the service starts again, with Backups writable"};
inline constexpr platform::ProblemKind kCreate{"create", platform::kNeedsPerson,
                                               "the service starts again and creates the file"};
inline constexpr platform::ProblemKind kDeadletter{"deadletter", platform::kNote,
                                                   "shown under the dead letters"};
// For a file whose content is not whole; kDeadlettersRead is for one that cannot be read. Each has
// its own name, so their keys stay apart.
inline constexpr platform::ProblemKind kDeadlettersBad{"deadletters-bad", platform::kNeedsPerson,
                                                       "Backups/DeadLetters.xml reads whole again"};
inline constexpr platform::ProblemKind kDeadlettersRead{
    "deadletters-read", platform::kNeedsPerson, "Backups/DeadLetters.xml can be read again"};
inline constexpr platform::ProblemKind kDeliveryLedger{
    "delivery-ledger", platform::kNeedsPerson,
    "the service starts again, with Delivered_Events.txt writable"};
// Two ways out: delivery, or giving the recipient up to the dead letters. The end of this problem
// therefore does not prove that the event arrived.
inline constexpr platform::ProblemKind kDispatch{
    "dispatch", platform::kNeedsPerson,
    "the event is delivered, or its recipient set aside as a dead letter"};
// The text is two literals the compiler joins; the blank after "settings" at the end of the first
// keeps the words apart.
inline constexpr platform::ProblemKind kDropInWatch{
    "drop-in-watch", platform::kNeedsPerson,
    "the store's Service folder can be watched again (the service starts again, or a settings "
    "drop-in names the store anew)"};
inline constexpr platform::ProblemKind kFolder{
    "folder", platform::kNeedsPerson,
    "the service starts again and can make or use that store folder"};
// About who may write the folder: replacing a file needs write permission on its folder, not on
// the file. kForeignFolder is instead about who owns the folder.
inline constexpr platform::ProblemKind kForeignFile{
    "foreign-file", platform::kNeedsPerson,
    "the service starts again and can replace the file with its own copy (its folder writable by "
    "the service)"};
// Write permission is not enough here: the service must find itself the folder's owner, which
// takes a chown.
inline constexpr platform::ProblemKind kForeignFolder{
    "foreign-folder", platform::kNeedsPerson,
    "the service starts again and finds Service/Backups its own (chown it to the service's user)"};
inline constexpr platform::ProblemKind kForward{
    "forward", platform::kNeedsPerson, "the task's schedule file can be read and is forwarded"};
// One file is enough to hold it open: stamped 90 seconds ahead it does, 45 seconds ahead it falls
// within the minute allowed.
inline constexpr platform::ProblemKind kFtpClock{
    "ftp-clock", platform::kNeedsPerson,
    "no file of that folder is stamped more than a minute ahead of this machine's clock"};
inline constexpr platform::ProblemKind kFtpGet{
    "ftp-get", platform::kNote,
    "shown under the reports kept on their servers while the file waits there"};
inline constexpr platform::ProblemKind kFtpStep{"ftp-step", platform::kNeedsPerson,
                                                "that FTP step succeeds at a later cycle"};
inline constexpr platform::ProblemKind kHistoryBad{"history-bad", platform::kNote,
                                                   "shown under the files set aside"};
// Reading to the end is the condition, so a history file that opens but breaks off halfway leaves
// the problem standing until another start.
inline constexpr platform::ProblemKind kHistoryRead{
    "history-read", platform::kNeedsPerson,
    "the service starts again and reads the history file to its end"};
// Either side can end it: the folder on the server comes to exist, or the setting that names it is
// changed to one that does.
inline constexpr platform::ProblemKind kImapFolder{
    "imap-folder", platform::kNeedsPerson,
    "the IMAP folder exists or can be created at a later cycle (or [LabMail] ProcessedFolder or "
    "RejectedFolder is mended)"};
inline constexpr platform::ProblemKind kImapSession{
    "imap-session", platform::kNeedsPerson, "a later session with the lab mailbox succeeds"};
// Lasts until a new start, while the failed rewrite in kIntakeLedgerRewrite can heal at a later
// cycle without one.
inline constexpr platform::ProblemKind kIntakeLedger{
    "intake-ledger", platform::kNeedsPerson,
    "the service starts again, with the intake ledger writable"};
inline constexpr platform::ProblemKind kIntakeLedgerRewrite{
    "intake-ledger-rewrite", platform::kNeedsPerson,
    "the intake ledger is rewritten at a later cycle"};
// Needs a person, but the mail is not lost meanwhile: it stays on its server until the copy can be
// written.
inline constexpr platform::ProblemKind kJournalKept{
    "journal-kept", platform::kNeedsPerson,
    "a mail's copy can be written into Service/Journal/Kept at a later cycle (the mail waits on "
    "its server until then)"};
// Tried again only when the month changes, so a failure met on the 1st can stand for about a month
// even after its cause is gone.
inline constexpr platform::ProblemKind kJournalRetention{
    "journal-retention", platform::kNeedsPerson,
    "the old journal files can be removed at the next change of month"};
inline constexpr platform::ProblemKind kJournalTorn{"journal-torn", platform::kNote,
                                                    "shown under the files set aside"};
inline constexpr platform::ProblemKind kLockReplaced{
    "lock-replaced", platform::kNote,
    "the service starts again and finds its own lock file (a neighbour's or root's was replaced)"};
// Costs time, not mail: without IDLE new messages are found at the next tick instead of at once.
inline constexpr platform::ProblemKind kMailIdle{
    "mail-idle", platform::kNote,
    "IDLE on the lab mailbox works again; new mail waits for the next tick meanwhile"};
inline constexpr platform::ProblemKind kMailRoute{"mail-route", platform::kNeedsPerson,
                                                  "the SMTP server takes a message"};
inline constexpr platform::ProblemKind kMime{
    "mime", platform::kNote,
    "shown under the reports kept on their servers while the message waits there"};
inline constexpr platform::ProblemKind kNoStore{
    "no-store", platform::kNeedsPerson,
    "[Other] DatastoreDir names the data store and the service starts"};
// Mending the entry is not enough, the service must start again after it; kRule and kTiming have
// the same order.
inline constexpr platform::ProblemKind kPersonnelEntry{
    "personnel-entry", platform::kNeedsPerson,
    "the service starts again after the rule's personnel entry is mended"};
inline constexpr platform::ProblemKind kPopSession{"pop-session", platform::kNeedsPerson,
                                                   "a later session with the lab mailbox succeeds"};
inline constexpr platform::ProblemKind kPrefsCopy{
    "prefs-copy", platform::kNeedsPerson,
    "the service starts again, with the settings file writable"};
// Here the folder counts, not the file: removing a file takes write permission on the folder that
// holds it.
inline constexpr platform::ProblemKind kPrefsDropInRemove{
    "prefs-drop-in-remove", platform::kNeedsPerson,
    "the service starts again, with the dropped settings file removable"};
inline constexpr platform::ProblemKind kPrefsRead{
    "prefs-read", platform::kNeedsPerson,
    "the settings file can be read (the service starts again, or a settings drop-in is taken "
    "over)"};
inline constexpr platform::ProblemKind kQueueRestore{
    "queue-restore", platform::kNeedsPerson, "the service starts again and restores the queue"};
inline constexpr platform::ProblemKind kQueueWrite{"queue-write", platform::kNeedsPerson,
                                                   "the queue file is written at a later cycle"};
// The file may belong to another account; the store's group must have read permission on it, or
// later cycles meet the same failure.
inline constexpr platform::ProblemKind kRead{
    "read", platform::kNeedsPerson,
    "the service can read the file at a later cycle (a file another account drops must be readable "
    "by the store's group)"};
inline constexpr platform::ProblemKind kReceipt{
    "receipt", platform::kNote, "a lab receipt refused for now is tried each cycle for a day"};
// Per address, so other addresses may still get receipts; kReceiptCapDay speaks of the day's
// receipts as a whole. Both run out with the day.
inline constexpr platform::ProblemKind kReceiptCap{
    "receipt-cap", platform::kNote, "the day's receipts to that address start afresh the next day"};
inline constexpr platform::ProblemKind kReceiptCapDay{
    "receipt-cap-day", platform::kNote, "the day's receipts start afresh the next day"};
// Can stand for several cycles: the tasks left over move to the front each time, but only a cycle
// that gets through every rule clears it.
inline constexpr platform::ProblemKind kRecurrenceSteps{
    "recurrence-steps", platform::kNote,
    "the tasks left over are taken first at the next cycles; cleared by a cycle that works out "
    "every rule"};
// Two cases: a well-formed request that failed can still be applied at a later cycle, while one
// that is no list of digests stays until a person removes it.
inline constexpr platform::ProblemKind kRelease{
    "release", platform::kNeedsPerson,
    "a later cycle applies the release request (a request that is no list of digests stays until a "
    "person removes it)"};
// Others who can write a folder can rename what is in it unless the sticky bit is set, hence the
// condition on the parent and not on the folder itself.
inline constexpr platform::ProblemKind kRenamableFolder{
    "renamable-folder", platform::kNote,
    "the service starts again and finds the folder's parent sticky or not writable by others"};
inline constexpr platform::ProblemKind kRequeue{"requeue", platform::kNeedsPerson,
                                                "a later cycle applies the requeue request"};
inline constexpr platform::ProblemKind kRestore{
    "restore", platform::kNeedsPerson,
    "the service starts again and restores the file from Backups"};
inline constexpr platform::ProblemKind kReturn{
    "return", platform::kNeedsPerson,
    "the service starts again, with the claimed drop-in put back"};
inline constexpr platform::ProblemKind kRule{
    "rule", platform::kNeedsPerson,
    "the service starts again after the task's recurrence rule is mended"};
inline constexpr platform::ProblemKind kScheduleUpload{
    "schedule-upload", platform::kNeedsPerson, "a later upload of the schedule file succeeds"};
inline constexpr platform::ProblemKind kServerDown{
    "server-down", platform::kNote,
    "shown as a server that did not answer, until it answers at a later cycle"};
inline constexpr platform::ProblemKind kSetAside{"set-aside", platform::kNote,
                                                 "shown under the files set aside"};
inline constexpr platform::ProblemKind kSmsRequest{"sms-request", platform::kNeedsPerson,
                                                   "the SMS gateway takes a request"};
inline constexpr platform::ProblemKind kSmsResult{
    "sms-result", platform::kNeedsPerson, "the gateway's answer can be stored at a later request"};
inline constexpr platform::ProblemKind kStateRead{
    "state-read", platform::kNote,
    "the next cycle replaced the state file; what it noted before starts afresh"};
inline constexpr platform::ProblemKind kStateWrite{"state-write", platform::kNeedsPerson,
                                                   "the state file is written at a later cycle"};
inline constexpr platform::ProblemKind kStatusWrite{
    "status-write", platform::kNeedsPerson,
    "the schedule file takes the task statuses at a later cycle"};
inline constexpr platform::ProblemKind kStoreNotWritable{
    "store-not-writable", platform::kNeedsPerson,
    "the service starts again and finds its Service folder writable"};
inline constexpr platform::ProblemKind kStoreSync{"store-sync", platform::kNeedsPerson,
                                                  "the data store is put on disk at a later cycle"};
inline constexpr platform::ProblemKind kSubstituteName{
    "substitute-name", platform::kNote,
    "the file was stored under the substitute name the entry gives"};
inline constexpr platform::ProblemKind kTakeBack{
    "take-back", platform::kNote, "the report's entry stands twice in that file; nothing waits"};
// Says only that a cycle broke off; the reason has to be looked up in the service log.
inline constexpr platform::ProblemKind kTick{
    "tick", platform::kNeedsPerson,
    "a later poll cycle runs to its end (the service log says why this one ended)"};
inline constexpr platform::ProblemKind kTiming{
    "timing", platform::kNeedsPerson, "the service starts again after the rule's Timing is mended"};
inline constexpr platform::ProblemKind kTooLarge{
    "too-large", platform::kNote,
    "shown under the reports kept on their servers while the report waits there"};
inline constexpr platform::ProblemKind kTooManyParts{
    "too-many-parts", platform::kNote,
    "shown under the reports kept on their servers while the message waits there"};
inline constexpr platform::ProblemKind kTornTail{
    "torn-tail", platform::kNote, "the file was mended at start; what was cut off is set aside"};
// Unlike kUnsafeFtpName, nothing waits on a server here: the message counts as handled, only
// without this attachment.
inline constexpr platform::ProblemKind kUnsafeAttachment{
    "unsafe-attachment", platform::kNote, "the attachment was not filed; the message was handled"};
// A new kind needs its address in kAll as well, where its name falls in the order; a hyphen sorts
// before letters, and a shorter name before a longer one that begins with it, as in receipt,
// receipt-cap, receipt-cap-day.
inline constexpr platform::ProblemKind kUnsafeFtpName{
    "unsafe-ftp-name", platform::kNote,
    "shown under the reports kept on their servers while the file waits there"};

// Every kind above, in the order of their names.
inline constexpr const platform::ProblemKind* kAll[] = {  // by name
    &kAheadOfClock,
    &kAnswer,
    &kAnswerCopy,
    &kAppend,
    &kAttachmentWrite,
    &kAuth,
    &kBackup,
    &kClaim,
    &kClaimed,
    &kCreate,
    &kDeadletter,
    &kDeadlettersBad,
    &kDeadlettersRead,
    &kDeliveryLedger,
    &kDispatch,
    &kDropInWatch,
    &kFolder,
    &kForeignFile,
    &kForeignFolder,
    &kForward,
    &kFtpClock,
    &kFtpGet,
    &kFtpStep,
    &kHistoryBad,
    &kHistoryRead,
    &kImapFolder,
    &kImapSession,
    &kIntakeLedger,
    &kIntakeLedgerRewrite,
    &kJournalKept,
    &kJournalRetention,
    &kJournalTorn,
    &kLockReplaced,
    &kMailIdle,
    &kMailRoute,
    &kMime,
    &kNoStore,
    &kPersonnelEntry,
    &kPopSession,
    &kPrefsCopy,
    &kPrefsDropInRemove,
    &kPrefsRead,
    &kQueueRestore,
    &kQueueWrite,
    &kRead,
    &kReceipt,
    &kReceiptCap,
    &kReceiptCapDay,
    &kRecurrenceSteps,
    &kRelease,
    &kRenamableFolder,
    &kRequeue,
    &kRestore,
    &kReturn,
    &kRule,
    &kScheduleUpload,
    &kServerDown,
    &kSetAside,
    &kSmsRequest,
    &kSmsResult,
    &kStateRead,
    &kStateWrite,
    &kStatusWrite,
    &kStoreNotWritable,
    &kStoreSync,
    &kSubstituteName,
    &kTakeBack,
    &kTick,
    &kTiming,
    &kTooLarge,
    &kTooManyParts,
    &kTornTail,
    &kUnsafeAttachment,
    &kUnsafeFtpName};

}  // namespace datafolder::problem
