// The store files the service reads and writes: the drop-ins it reads and
// moves to Backups (personnel, schedule set, queue), the queue file and its
// mirror, and the status written back into the schedule's backup.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "platform/convert.h"
#include "stores/file_limits.h"
#include "stores/queue_file.h"
#include "stores/schedule_store.h"
#include "stores/store_document.h"
#include "stores/store_fixture.h"

namespace {

using SAMPLESPACE::SEvent;
using SAMPLESPACE::TTaskData;
using stores_testing::StoreTest;
using testing_support::Count;
using testing_support::Entry;
using testing_support::EntryFile;
using testing_support::ExpectSameEvent;
using testing_support::ReadAll;
using testing_support::Sample;
using testing_support::TempDir;
using testing_support::TwoTasks;
using testing_support::WriteAll;

// Ends in a bare LF, since the file saved from an empty queue is compared with it byte for byte.
// Used alone it is also a document without any element, which counts as one that ends early.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

using ReadPersonnelTest = StoreTest;

// The file other people's programs deliver is theirs, readable to all: the
// service's user reads it (opened read-only) and moves it to Backups.
// Root reads everything, so as root the service runs as the user nobody.
TEST_F(ReadPersonnelTest, AFileOfAnotherUserIsReadAndMoved) {
  const std::string bytes = EntryFile("Personnel", Entry({{"PersonnelID", "4"}}));
  WriteAll(paths.PersonnelFile, bytes);
  ::chmod(paths.PersonnelFile.c_str(), 0444);
  // Moving a file needs write permission on the two folders, not on the file, so handing over
  // Service and Backups is enough for the rename. The 0755 modes let the user nobody pass through
  // the folders above them.
  if (::geteuid() == 0) {
    // The store's folders are the service user's, the file root's.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (const std::string& folder : {store + "/Service", store + "/Service/Backups"})
      ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(store.c_str(), 0755);
  }
  // The body reports by the text it returns, empty when the one entry was read. The list is
  // therefore checked inside it, and the files after it.
  const std::string failure = testing_support::AsUnprivileged([&]() -> std::string {
    ReadPersonnel();
    if (personnel.size() != 1) return "not read: " + Log();
    return "";
  });
  EXPECT_EQ(failure, "");
  EXPECT_FALSE(testing_support::IsFile(paths.PersonnelFile));
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml")), bytes);
}

// A delivery its writer replaces while the service takes it is not taken
// for the file the service opened: it waits, whole, for the next reading.
TEST_F(ReadPersonnelTest, AFileReplacedWhileItIsTakenWaitsForTheNextReading) {
  // This delivery gives the list and the backup a known state, number 1, which the interrupted
  // reading below must leave alone.
  WriteAll(paths.PersonnelFile, EntryFile("Personnel", Entry({{"PersonnelID", "1"}})));
  ReadPersonnel();
  const std::string newer = EntryFile("Personnel", Entry({{"PersonnelID", "5"}}));
  WriteAll(paths.PersonnelFile, EntryFile("Personnel", Entry({{"PersonnelID", "4"}})));
  // The hook runs between the service's open and its rename. Moving the new file in by rename puts
  // another inode under the path, while the descriptor already open still belongs to the file with
  // number 4.
  faults.BeforeRename(paths.PersonnelFile, [&] {
    WriteAll(store + "/newer", newer);
    std::filesystem::rename(store + "/newer", paths.PersonnelFile);
  });
  ReadPersonnel();
  // Number 4 turns up nowhere, as its file was replaced before it could be claimed: the list and
  // the backup still hold 1, and the delivery path holds 5.
  ASSERT_EQ(personnel.size(), 1u);
  EXPECT_EQ(personnel[0].PersonnelID, 1);
  EXPECT_EQ(ReadAll(paths.PersonnelFile), newer);
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml")),
            EntryFile("Personnel", Entry({{"PersonnelID", "1"}})));

  // Nothing is delivered again here. The newer file is still under its own name, so an ordinary
  // reading takes it.
  ReadPersonnel();
  ASSERT_EQ(personnel.size(), 1u);
  EXPECT_EQ(personnel[0].PersonnelID, 5);
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml")), newer);
}

// A drop-in that cannot be moved (a folder the service may not change) is
// not read at all, so it is never read twice; it waits, logged once.
TEST_F(ReadPersonnelTest, AFileThatCannotBeMovedIsNotRead) {
  // Two blank records are the list in use. The delivered file has one entry, so a size of 2
  // afterwards shows that it was not taken.
  personnel.resize(2);
  WriteAll(paths.PersonnelFile, EntryFile("Personnel", Entry({{"PersonnelID", "4"}})));
  faults.Fail(platform::FaultFileSystem::Op::Rename, EACCES, "Personnel.xml");
  ReadPersonnel();
  ReadPersonnel();
  EXPECT_EQ(personnel.size(), 2u);
  EXPECT_TRUE(testing_support::IsFile(paths.PersonnelFile));
  const std::string entry =
      "Cannot move " + paths.PersonnelFile + " into Backups (Permission denied); it is not read";
  const std::string log = Log();
  ASSERT_NE(log.find(entry), std::string::npos) << log;
  // The second search starts one character past the first hit, so finding nothing means that the
  // two readings left a single entry.
  EXPECT_EQ(log.find(entry, log.find(entry) + 1), std::string::npos) << log;

  // The file was never moved, so once renames work again it is read without a new delivery, and
  // the list goes from two records to one.
  faults.Heal();
  ReadPersonnel();
  ASSERT_EQ(personnel.size(), 1u);
  EXPECT_EQ(personnel[0].PersonnelID, 4);
}

// A delivery replaces and does not add: three people become one, and the backup, of the same name
// for both deliveries, then holds the second file's bytes only.
TEST_F(ReadPersonnelTest, ReplacesTheListAndMovesTheFileToBackups) {
  const std::string first =
      EntryFile("Personnel", Entry({{"PersonnelID", "1"}}) + Entry({{"PersonnelID", "2"}}) +
                                 Entry({{"PersonnelID", "3"}}));
  WriteAll(paths.PersonnelFile, first);
  ReadPersonnel();
  EXPECT_EQ(personnel.size(), 3u);
  EXPECT_FALSE(testing_support::IsFile(paths.PersonnelFile));
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml")), first);

  const std::string second = EntryFile("Personnel", Entry({{"PersonnelID", "9"}}));
  WriteAll(paths.PersonnelFile, second);
  ReadPersonnel();
  ASSERT_EQ(personnel.size(), 1u);
  EXPECT_EQ(personnel[0].PersonnelID, 9);
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml")), second);
}

// Case counts in the root name, so Entries finds nothing under PERSONNEL. The document is still
// whole, which makes it a delivery taken with no people in it: the list is emptied and the file
// becomes the backup, where an unreadable one would be set aside.
TEST_F(ReadPersonnelTest, AFileOfAnotherLayoutEmptiesTheListAndIsStillMoved) {
  personnel.resize(2);
  const std::string bytes = EntryFile("PERSONNEL", Entry({{"PersonnelID", "1"}}));
  WriteAll(paths.PersonnelFile, bytes);
  ReadPersonnel();
  EXPECT_TRUE(personnel.empty());
  EXPECT_FALSE(testing_support::IsFile(paths.PersonnelFile));
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml")), bytes);
}

TEST_F(ReadPersonnelTest, AnUnreadableFileIsSetAsideAndTheListKept) {
  const std::string good = EntryFile("Personnel", Entry({{"PersonnelID", "1"}}));
  WriteAll(paths.PersonnelFile, good);
  ReadPersonnel();

  // The number in brackets counts the line breaks before the fault: three come before the x1 tag,
  // hence (3). The second case parses well and fails only when its text is converted, so both
  // stages of reading are covered.
  const struct {
    const char* what;
    std::string bytes;
    std::string problem;
  } cases[] = {
      {"parse error", "<Personnel>\n<list>\n<entry>\n<x1/>", "(3): Unexpected '1' encountered."},
      {"not a number", EntryFile("Personnel", Entry({{"PersonnelID", "seven"}})), "seven"},
  };
  for (const auto& c : cases) {
    // The clock counts in days, so 1.0 / 86400 is one second. The first case is thus set aside at
    // 12:00:01 and the second at 12:00:02, which gives the two names expected below; a new case
    // needs a stamp of its own.
    clock.Set(clock.Now() + 1.0 / 86400);
    const std::string aside =
        InBackups("Personnel.xml.bad-" +
                  std::string(c.what[0] == 'p' ? "20260510-120001" : "20260510-120002"));
    WriteAll(paths.PersonnelFile, c.bytes);
    ReadPersonnel();
    ASSERT_EQ(personnel.size(), 1u) << c.what;
    EXPECT_EQ(personnel[0].PersonnelID, 1) << c.what;
    EXPECT_FALSE(testing_support::IsFile(paths.PersonnelFile)) << c.what;
    EXPECT_EQ(ReadAll(aside), c.bytes) << c.what;
    // The set-aside copy lies in the same folder as the backup but under another name, so the last
    // good delivery stays there untouched.
    EXPECT_EQ(ReadAll(InBackups("Personnel.xml")), good) << c.what;
    const std::string log = Log();
    EXPECT_NE(log.find("<error> Cannot read " + paths.PersonnelFile + ", moved to " + aside),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(c.problem), std::string::npos) << log;
  }
}

TEST_F(ReadPersonnelTest, SetAsideNeverReplacesAnEarlierRefusedFile) {
  WriteAll(paths.PersonnelFile, "x");
  ReadPersonnel();
  WriteAll(paths.PersonnelFile, "y");
  ReadPersonnel();  // same second
  // The clock does not move between the readings, so SetAsideDropIn gives the same name both
  // times. The second copy gets -2 at its end and does not overwrite the first.
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml.bad-20260510-120000")), "x");
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml.bad-20260510-120000-2")), "y");
}

using QueueTest = StoreTest;

TEST_F(QueueTest, SaveReplacesTheFileWhole) {
  // The old content is long on purpose: if the new text were written over it in place, what was
  // left behind the end would break the comparison.
  WriteAll(paths.QueueFile, std::string(5000, 'x'));
  queue = {Sample(1)};
  SaveQueue(paths.QueueFile);
  EXPECT_EQ(ReadAll(paths.QueueFile), stores::QueueFileText({Sample(1)}));
  EXPECT_TRUE(testing_support::TemporaryFilesIn(store + "/Service").empty());

  // An empty queue is written too, as the bare declaration. If the save were skipped, the mirror
  // would keep events already dealt with, and a restore would bring them back.
  queue.clear();
  SaveQueueMirror();
  EXPECT_EQ(QueueMirrorFile(), InBackups("Queue.xml"));
  EXPECT_EQ(ReadAll(InBackups("Queue.xml")), kDecl);
}

TEST_F(QueueTest, ASaveThatFailsIsLoggedOnce) {
  // The folder missing does not exist, so both saves fail. Neither throws, and the second adds
  // nothing to the log.
  SaveQueue(store + "/missing/Queue.xml");
  SaveQueue(store + "/missing/Queue.xml");
  const std::string log = Log();
  const std::string entry = "Cannot write the event queue to " + store + "/missing/Queue.xml";
  ASSERT_NE(log.find(entry), std::string::npos) << log;
  EXPECT_EQ(log.find(entry, log.find(entry) + 1), std::string::npos) << log;
}

TEST_F(QueueTest, LoadAppendsAndMovesTheFileOverTheMirror) {
  // Event 1 is already in memory when the file brings 2 and 3. Loading appends in file order, so
  // the queue ends as 1, 2, 3 and events that are waiting are not lost.
  queue = {Sample(1)};
  const std::string file = stores::QueueFileText({Sample(2), Sample(3)});
  WriteAll(paths.QueueFile, file);
  WriteAll(InBackups("Queue.xml"), "old mirror");
  struct stat dropped {};
  // The inode number is noted before the load, so that the mirror can be told from the dropped
  // file afterwards even though their bytes are equal.
  ASSERT_EQ(::stat(paths.QueueFile.c_str(), &dropped), 0);
  LoadQueue();
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[0].EventID, 1);
  EXPECT_EQ(queue[2].EventID, 3);
  EXPECT_FALSE(testing_support::IsFile(paths.QueueFile));
  EXPECT_EQ(ReadAll(InBackups("Queue.xml")), file);
  // The mirror is the service's own copy, not the file dropped there.
  struct stat mirror {};
  ASSERT_EQ(::stat(InBackups("Queue.xml").c_str(), &mirror), 0);
  EXPECT_NE(mirror.st_ino, dropped.st_ino);
  // The claimed name is only a stage on the way; once the mirror is written, nothing may stay
  // behind under it.
  EXPECT_FALSE(testing_support::IsFile(InBackups("Queue.xml.claimed")));
}

TEST_F(QueueTest, AnUnreadableQueueFileAddsNothingAndIsSetAside) {
  // Both texts start with a good event 2 and go wrong in the one after it, the first at its end
  // tag, the second at its number. Event 2 must not reach the queue either, so the file has to be
  // read to its end before anything is added.
  const std::string cases[] = {
      stores::QueueFileText({Sample(2)}) + "<Event><EventID>3</EventID></Eventt>",
      stores::QueueFileText({Sample(2)}) + "<Event><EventID>three</EventID></Event>",
  };
  int second = 0;
  for (const std::string& bytes : cases) {
    queue = {Sample(1)};
    WriteAll(InBackups("Queue.xml"), "mirror");
    // Each case gets its own second, 12:00:01 and 12:00:02, so the copies do not share a name. The
    // check below puts a single digit after 12000, which works for up to nine cases.
    clock.Set(46152.5 + (++second) / 86400.0);
    WriteAll(paths.QueueFile, bytes);
    LoadQueue();
    LoadQueue();  // the file is gone: nothing is queued twice
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].EventID, 1);
    EXPECT_FALSE(testing_support::IsFile(paths.QueueFile));
    EXPECT_EQ(ReadAll(InBackups("Queue.xml.bad-20260510-12000" + std::to_string(second))), bytes);
    // Only a queue file that could be read replaces the mirror. After a refused one the mirror
    // still holds what it held before.
    EXPECT_EQ(ReadAll(InBackups("Queue.xml")), "mirror");
  }
  const std::string log = Log();
  EXPECT_NE(log.find("expected tag 'Event' got tag 'Eventt'"), std::string::npos) << log;
  EXPECT_NE(log.find("'three' is not a valid integer"), std::string::npos) << log;
}

TEST_F(QueueTest, RestoreFromTheMirrorOnlyWhenTheQueueFileIsMissing) {
  const std::string pending = stores::QueueFileText({Sample(4)});
  // A mirror without events is not worth restoring: no queue file is made from it, so a caller
  // must be ready to find none after the restore.
  WriteAll(InBackups("Queue.xml"), stores::QueueFileText({}));
  RestoreQueueFromMirror();
  EXPECT_FALSE(testing_support::IsFile(paths.QueueFile));

  WriteAll(InBackups("Queue.xml"), pending);
  RestoreQueueFromMirror();
  EXPECT_EQ(ReadAll(paths.QueueFile), pending);

  // A queue file that is there wins over the mirror. Its text is not even a queue, which shows
  // that the restore goes by the file's presence and leaves its content to the loading.
  WriteAll(paths.QueueFile, "left by the stop");
  RestoreQueueFromMirror();
  EXPECT_EQ(ReadAll(paths.QueueFile), "left by the stop");
}

// The queue outlives the service object: after a stop through Queue.xml,
// after a kill through the mirror.
TEST_F(QueueTest, PendingEventsSurviveAStopAndAKill) {
  // The order matters: memory is cleared first, the mirror is put back only where Queue.xml is
  // missing, and then the file is loaded. The check for the file is needed because a mirror
  // without events gives none.
  auto restart = [&] {
    Restart();
    RestoreQueueFromMirror();
    if (testing_support::IsFile(paths.QueueFile)) LoadQueue();
    return queue;
  };

  // A clean stop leaves the same two events in the mirror and in Queue.xml. The restore keeps the
  // file that is there, so they come back once: two events, not four.
  queue = {Sample(1), Sample(2)};
  SaveQueueMirror();
  SaveQueue(paths.QueueFile);  // a clean stop
  std::vector<SEvent> after = restart();
  ASSERT_EQ(after.size(), 2u);
  ExpectSameEvent(after[1], Sample(2));

  // The restart above moved Queue.xml away, and only the mirror is saved here. Event 3 can
  // therefore come back by no other way than the restore.
  queue = {Sample(3)};
  SaveQueueMirror();  // then killed: no stop handler
  after = restart();
  ASSERT_EQ(after.size(), 1u);
  ExpectSameEvent(after[0], Sample(3));
}

using ReadScheduleTest = StoreTest;

TEST_F(ReadScheduleTest, ReadsTheScheduleAndItsCompanionsAndMovesThemAll) {
  const std::string schedule = TwoTasks();
  // The second entry names no task, so it carries P1 and 1 from the entry before, and Meter joins
  // Bailer on the first task. P7 matches no task, so its item is dropped without failing the set.
  const std::string equipment =
      EntryFile("ScheduleEquipment",
                Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}, {"Equipment", "Bailer"}}) +
                    Entry({{"Equipment", "Meter"}}) +
                    Entry({{"ProjectID", "P7"}, {"ScheduleID", "1"}, {"Equipment", "Lost"}}));
  const std::string notifications =
      EntryFile("ScheduleNotifications",
                Entry({{"ProjectID", "P1"}, {"ScheduleID", "2"}, {"Event", "Sample Collected"}}));
  // The boring defaults travel with the set but are not parsed: text that is no XML neither stops
  // the reading nor keeps the file from being moved to Backups like the others.
  const std::string defaults = "not even XML <<<";
  WriteAll(paths.ScheduleFile, schedule);
  WriteAll(paths.ScheduleEquipmentFile, equipment);
  WriteAll(paths.ScheduleNotificationsFile, notifications);
  WriteAll(paths.ScheduleBoringDefaultsFile, defaults);
  ReadSchedule();

  ASSERT_EQ(tasks.size(), 2u);
  ASSERT_EQ(tasks[0].Equipment.size(), 2u);
  EXPECT_EQ(tasks[0].Equipment[1].Equipment, "Meter");
  EXPECT_TRUE(tasks[1].Equipment.empty());
  ASSERT_EQ(tasks[1].Notifications.size(), 1u);
  EXPECT_EQ(tasks[1].Notifications[0].Event, "Sample Collected");

  const std::pair<std::string, std::string> moved[] = {
      {"Schedule.xml", schedule},
      {"ScheduleEquipment.xml", equipment},
      {"ScheduleNotifications.xml", notifications},
      {"ScheduleBoringDefaults.xml", defaults},
  };
  for (const auto& [name, bytes] : moved) {
    EXPECT_FALSE(testing_support::IsFile(InService(name))) << name;
    EXPECT_EQ(ReadAll(InBackups(name)), bytes) << name;
  }
}

// A new schedule does not inherit what an earlier set attached. After the second delivery the
// equipment file of the first is still in Backups, yet the task's list is empty, as companions are
// taken from the delivery alone.
TEST_F(ReadScheduleTest, ANewScheduleAloneGivesTasksWithEmptyLists) {
  WriteAll(paths.ScheduleFile, TwoTasks());
  WriteAll(paths.ScheduleEquipmentFile,
           EntryFile("ScheduleEquipment", Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}})));
  ReadSchedule();
  EXPECT_EQ(tasks[0].Equipment.size(), 1u);

  WriteAll(paths.ScheduleFile, TwoTasks());
  ReadSchedule();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_TRUE(tasks[0].Equipment.empty());
}

// As in the personnel file, the root name must match in case. The document is whole, so it is
// taken as a schedule without tasks, and the three in use go.
TEST_F(ReadScheduleTest, AScheduleOfAnotherRootEmptiesTasksAndIsMoved) {
  tasks.resize(3);
  const std::string bytes = EntryFile("SCHEDULE", Entry({{"ProjectID", "P1"}}));
  WriteAll(paths.ScheduleFile, bytes);
  ReadSchedule();
  EXPECT_TRUE(tasks.empty());
  EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), bytes);
}

// The .bad- copies of `name` in Backups.
std::vector<std::string> SetAsideCopies(const std::string& backups, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(backups))
    if (entry.path().filename().string().rfind(name + ".bad-", 0) == 0)
      found.push_back(entry.path().string());
  // The folder is listed in no promised order. The stamp runs from year to second with leading
  // zeros, so sorting as text is sorting by time, and the last element is the newest copy.
  std::sort(found.begin(), found.end());  // by the moment in their names
  return found;
}

// A schedule set is taken whole or not at all: when one of its files cannot
// be parsed, converted or was cut off, the tasks in use and every backup
// stay as they were, and the whole delivery is set aside, the one at fault
// with its reason, the others as having come with it.
TEST_F(ReadScheduleTest, ASetWithAFileThatCannotBeReadIsSetAsideWholeAndTasksKept) {
  // This is the state that each case must leave alone: two tasks, a backup of Schedule.xml and
  // none of the stations. The next schedule has a single entry, so a size of 2 proves that it was
  // not taken.
  WriteAll(paths.ScheduleFile, TwoTasks());
  ReadSchedule();
  const std::string next = EntryFile("schedule", Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}}));
  const std::string stations =
      EntryFile("ScheduleStations", Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}}));
  struct Case {
    const char* what;
    const char* name;  // the file at fault
    std::string bytes;
    std::string reason;
  };
  // The faults come at different stages: numbers that do not convert, tags that do not match, and
  // documents that end too soon. The fault lies in the schedule itself in two cases and in a
  // companion in three, as either must stop the whole set.
  const Case cases[] = {
      {"a schedule number that is no integer", "Schedule.xml",
       EntryFile("schedule", Entry({{"ScheduleID", "2.5"}})), "'2.5' is not a valid integer"},
      {"a companion number that does not convert", "ScheduleParameters.xml",
       EntryFile("ScheduleParameters", Entry({{"ProjectID", "P1"}, {"ContainerVolume", "half"}})),
       "'half' is not a valid floating point value"},
      {"a companion that does not parse", "ScheduleBorings.xml",
       "<ScheduleBorings>\n<list><entry><field name=\"ID\">B1</field></list>",
       "[Parser Error]" + InService("ScheduleBorings.xml") +
           "(1): expected tag 'entry' got tag 'list'"},
      {"a companion cut off an hour ago", "ScheduleEquipment.xml",
       kDecl + "<ScheduleEquipment><list><entry><field name=\"ProjectID\">P1</fi",
       "it ends early, inside an element"},
      {"a schedule with no element", "Schedule.xml", kDecl, "it ends early: no element in its"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock.Advance(2);  // set-aside names carry the second
    std::map<std::string, std::string> delivered = {{"Schedule.xml", next},
                                                    {"ScheduleStations.xml", stations}};
    // This either replaces the good schedule or adds a third file to the set, depending on the
    // name, so a delivery has two or three files.
    delivered[c.name] = c.bytes;
    for (const auto& [name, bytes] : delivered) {
      WriteAll(InService(name), bytes);
      // An hour, 1.0 / 24 of a day, is far past the ten seconds in which an incomplete document is
      // held to be still being written. Without the older time the cut-off files could be put back
      // to wait.
      testing_support::SetModified(InService(name), clock.Now() - 1.0 / 24);
    }
    ReadSchedule();

    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_TRUE(tasks[0].Stations.empty());
    EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), TwoTasks());
    EXPECT_FALSE(testing_support::IsFile(InBackups("ScheduleStations.xml")));
    const std::string log = Log();
    for (const auto& [name, bytes] : delivered) {
      EXPECT_FALSE(testing_support::IsFile(InService(name))) << name;
      EXPECT_FALSE(testing_support::IsFile(InBackups(name + ".claimed"))) << name;
      // Copies pile up from case to case, since Schedule.xml is refused in each of them. Only the
      // newest belongs to this one.
      const std::vector<std::string> copies = SetAsideCopies(InBackups(""), name);
      ASSERT_FALSE(copies.empty()) << name;
      EXPECT_EQ(ReadAll(copies.back()), bytes) << name;
      const std::string entry =
          "Cannot read " + InService(name) + ", moved to " + copies.back() + ": ";
      // The file at fault is logged with its own reason, and the others with the name of that
      // file, so the log leads from any copy to the cause.
      const std::string why =
          name == c.name ? c.reason : "not taken, as it came with " + InService(c.name);
      EXPECT_EQ(Count(log, entry + why), 1) << log;
    }
  }
}

// One file of a set still being written holds the whole set back: every
// file waits where it was delivered until the set can be taken whole.
TEST_F(ReadScheduleTest, ASetWithAFileStillBeingWrittenWaitsWhole) {
  WriteAll(paths.ScheduleFile, TwoTasks());
  ReadSchedule();
  const std::string next = EntryFile("schedule", Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}}));
  const std::string stations =
      EntryFile("ScheduleStations", Entry({{"ProjectID", "P1"}, {"ScheduleID", "1"}}));
  // Half the text cannot be a whole document. With a change two seconds ago it counts as still
  // being written, and although the schedule is whole and an hour old, it has to wait too.
  const std::string half = stations.substr(0, stations.size() / 2);
  WriteAll(paths.ScheduleFile, next);
  WriteAll(paths.ScheduleStationsFile, half);
  testing_support::SetModified(paths.ScheduleFile, clock.Now() - 1.0 / 24);
  testing_support::SetModified(paths.ScheduleStationsFile, clock.Now() - 2.0 / 86400);
  ReadSchedule();
  EXPECT_EQ(tasks.size(), 2u);
  EXPECT_EQ(ReadAll(paths.ScheduleFile), next);
  EXPECT_EQ(ReadAll(paths.ScheduleStationsFile), half);
  EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), TwoTasks());

  // The finished file makes the set whole, so it is taken at once; a document that reads to its
  // end need not reach any age.
  clock.Advance(1);
  WriteAll(paths.ScheduleStationsFile, stations);
  ReadSchedule();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].Stations.size(), 1u);
  EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), next);
  EXPECT_EQ(ReadAll(InBackups("ScheduleStations.xml")), stations);
  // Waiting leaves no refused copies behind: the files were put back under their own names, not
  // set aside.
  for (const char* name : {"Schedule.xml", "ScheduleStations.xml"})
    EXPECT_TRUE(SetAsideCopies(InBackups(""), name).empty()) << name;
}

// The rule that tells a document still being written from one cut off: not
// whole and changed in the last ten seconds, it goes back and waits; older,
// or unchanged since the look before, it is set aside with one entry, and
// the list in use stays.
TEST_F(ReadPersonnelTest, ADocumentStillBeingWrittenWaitsAndOneCutOffIsSetAside) {
  const std::string whole = EntryFile("Personnel", Entry({{"PersonnelID", "1"}}));
  WriteAll(paths.PersonnelFile, whole);
  ReadPersonnel();
  // The text breaks off within the start tag of a field, which is why the reason expected below
  // speaks of an element.
  const std::string cut = kDecl + "<Personnel>\n\t<people>\n\t\t<entry>\n\t\t\t<field name";
  struct Look {
    std::string bytes;    // what the file holds now; empty: as it was
    double age;           // seconds since it last changed, by its own time
    double wait;          // seconds the clock moves before this look
    const char* outcome;  // "waits", "taken", or the reason it is set aside
  };
  struct Case {
    const char* what;
    std::vector<Look> looks;
  };
  // In the second case the file is only 3 + 3 = 6 seconds old at its second look, but it has not
  // changed, and that is enough to refuse it. In the last case the file's time lies ahead and says
  // nothing of its age, so the first sight counts: 5 seconds later it waits, and after 5 + 6 = 11
  // it is set aside although it grew.
  const Case cases[] = {
      {"being written, then finished",
       {{cut, 3, 0, "waits"},
        {EntryFile("Personnel", Entry({{"PersonnelID", "7"}})), 1, 3, "taken"}}},
      {"being written, then unchanged at the next look",
       {{cut, 3, 0, "waits"}, {"", 0, 3, "it ends early, inside an element"}}},
      {"cut off an hour ago", {{cut, 3600, 0, "it ends early, inside an element"}}},
      {"whole, written a moment ago",
       {{EntryFile("Personnel", Entry({{"PersonnelID", "8"}})), 0, 0, "taken"}}},
      {"empty, a moment ago, then an hour old",
       {{"", 0, 0, "waits"}, {"", 3600, 1, "it ends early: no element in its 0 bytes"}}},
      {"only the declaration, long ago", {{kDecl, 60, 0, "it ends early: no element in its"}}},
      {"cut inside an end tag, being written",
       {{kDecl + "<Personnel><people></peo", 2, 0, "waits"}}},
      {"an hour ahead of the clock, growing, aged from its first sight",
       {{cut, -3600, 0, "waits"},
        {cut + "=", -3600, 5, "waits"},
        {cut + "=\"", -3600, 6, "it ends early, inside an element"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one store, so the list in use is whatever the case before left. It is copied
    // here because a document that waits or is refused must not change it.
    const TPersonnel before = personnel;
    const std::string logBefore = Log();
    std::string bytes;
    for (const Look& look : c.looks) {
      clock.Advance(look.wait);
      // Empty bytes mean two things: in a case's first look a file of no bytes, in later looks the
      // content as it was.
      if (!look.bytes.empty() || &look == &c.looks.front()) bytes = look.bytes;
      // A later look with empty bytes and age 0 must not touch the file at all, as writing it
      // would give it a new time and it would no longer be unchanged. An age other than 0 writes
      // the same content again just to set its time.
      if (!look.bytes.empty() || &look == &c.looks.front() || look.age != 0) {
        WriteAll(paths.PersonnelFile, bytes);
        // The age is in seconds and the clock in days, hence the division by 86400. An age of
        // -3600 puts the file's time an hour ahead of the clock.
        testing_support::SetModified(paths.PersonnelFile, clock.Now() - look.age / 86400);
      }
      ReadPersonnel();
      const std::string outcome = look.outcome;
      if (outcome == "waits") {
        EXPECT_EQ(ReadAll(paths.PersonnelFile), bytes);
        EXPECT_EQ(personnel.size(), before.size());
        EXPECT_TRUE(SetAsideCopies(InBackups(""), "Personnel.xml").empty());
      } else if (outcome == "taken") {
        EXPECT_FALSE(testing_support::IsFile(paths.PersonnelFile));
        EXPECT_EQ(ReadAll(InBackups("Personnel.xml")), bytes);
        ASSERT_EQ(personnel.size(), 1u);
      } else {
        EXPECT_FALSE(testing_support::IsFile(paths.PersonnelFile));
        const std::vector<std::string> copies = SetAsideCopies(InBackups(""), "Personnel.xml");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(ReadAll(copies[0]), bytes);
        EXPECT_EQ(personnel.size(), before.size());
        EXPECT_EQ(personnel[0].PersonnelID, before[0].PersonnelID);
        // Only what was logged since the case began is searched, so entries of earlier cases
        // cannot be counted here.
        const std::string added = Log().substr(logBefore.size());
        EXPECT_EQ(Count(added, "<error> Cannot read " + paths.PersonnelFile + ", moved to " +
                                   copies[0] + ": " + outcome),
                  1)
            << added;
        // The folder must hold no refused copy when the next case starts, as the checks above
        // expect none or exactly one.
        std::filesystem::remove(copies[0]);
      }
    }
    const std::string added = Log().substr(logBefore.size());
    // The warning about a time ahead of the clock is due in one case only, found by the word in
    // its title. It comes once there, although three looks meet such a time; a new title with that
    // word would change what is expected.
    const bool ahead = std::string(c.what).find("ahead") != std::string::npos;
    EXPECT_EQ(Count(added, "more than a minute ahead of this machine's clock"), ahead ? 1 : 0)
        << added;
    // A case that ends in waiting leaves its file under the delivered name, where the next case
    // would find it. For the others there is nothing to remove, which is no error.
    std::filesystem::remove(paths.PersonnelFile);
    clock.Advance(2);
  }
}

// What the service keeps of a drop-in is its own copy of what it read
// through the descriptor it claimed: bytes added after the claim are not
// in it, and the delivered file is gone. A drop-in above its limit is set
// aside as a copy of its first megabyte, at once.
TEST_F(ReadPersonnelTest, KeptAndSetAsideCopiesAreTheServicesOwnAndBounded) {
  const std::string bytes = EntryFile("Personnel", Entry({{"PersonnelID", "3"}}));
  WriteAll(paths.PersonnelFile, bytes);
  struct stat delivered {};
  ASSERT_EQ(::stat(paths.PersonnelFile.c_str(), &delivered), 0);
  // Appending keeps the inode, unlike the rename in the test of a replaced file, so the claim
  // succeeds. The 1000 spaces would do no harm to the document, but they came after the read and
  // must not show up in the backup.
  faults.BeforeRename(paths.PersonnelFile, [&] {
    std::ofstream(paths.PersonnelFile, std::ios::app) << std::string(1000, ' ');
  });
  ReadPersonnel();
  ASSERT_EQ(personnel.size(), 1u);
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml")), bytes);
  struct stat kept {};
  ASSERT_EQ(::stat(InBackups("Personnel.xml").c_str(), &kept), 0);
  // Another inode means that the backup was written anew: a writer that still has the delivered
  // file open cannot change what the service keeps.
  EXPECT_NE(kept.st_ino, delivered.st_ino);
  EXPECT_FALSE(testing_support::IsFile(InBackups("Personnel.xml.claimed")));

  // Sparse: eight gigabytes without a byte on disk.
  WriteAll(paths.PersonnelFile, bytes);
  // Truncating to a greater length extends the file: 8 << 30 is 8589934592 bytes, the size named
  // in the log entry, against a limit of 67108864. The LL is needed because the value does not fit
  // in 32 bits.
  ASSERT_EQ(::truncate(paths.PersonnelFile.c_str(), 8LL << 30), 0);
  ReadPersonnel();
  EXPECT_EQ(personnel[0].PersonnelID, 3);
  EXPECT_FALSE(testing_support::IsFile(paths.PersonnelFile));
  const std::vector<std::string> copies = SetAsideCopies(InBackups(""), "Personnel.xml");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(copies[0]), stores::kOversizeKept);
  EXPECT_EQ(ReadAll(InBackups("Personnel.xml")), bytes);
  EXPECT_NE(Log().find("Cannot read " + paths.PersonnelFile + ", moved to " + copies[0] +
                       ": larger than its limit (8589934592 bytes, more than the 67108864 such a "
                       "file may hold); its first 1048576 bytes are kept"),
            std::string::npos)
      << Log();
}

// The schedule files come as a set: when one of them cannot be opened or
// taken, none is read or moved, Tasks stays as it was, and one log entry
// says which, however often it is tried.
TEST_F(ReadScheduleTest, ASetWithAFileThatCannotBeTakenIsLeftWhole) {
  WriteAll(paths.ScheduleFile, TwoTasks());
  ReadSchedule();
  const std::string next = EntryFile("schedule", Entry({{"ProjectID", "P9"}}));
  // The schedule entry gives no number, and a station filed under 0 is attached to it below, so a
  // task whose number was never given counts as number 0.
  const std::string stations =
      EntryFile("ScheduleStations", Entry({{"ProjectID", "P9"}, {"ScheduleID", "0"}}));
  struct Case {
    const char* what;
    std::function<void()> spoil, heal;
    const char* logged;
  };
  // The first case fails at opening: a FIFO is no regular file, and a plain open for reading could
  // wait for a writer without end. The second opens well and fails at the move to the claimed
  // name, when other files of the set may have been moved already.
  const Case cases[] = {
      {"a FIFO among them", [&] { ::mkfifo(paths.ScheduleEquipmentFile.c_str(), 0666); },
       [&] { std::filesystem::remove(paths.ScheduleEquipmentFile); },
       "ScheduleEquipment.xml (not a regular file (a FIFO, device or socket)); it is left"},
      {"one that cannot be moved",
       [&] {
         faults.Fail(platform::FaultFileSystem::Op::Rename, EPERM, "ScheduleStations.xml.claimed");
       },
       [&] { faults.Heal(); }, "ScheduleStations.xml into Backups (Operation not permitted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(paths.ScheduleFile, next);
    WriteAll(paths.ScheduleStationsFile, stations);
    c.spoil();
    // Two tries with the obstacle in place must change nothing and leave one log entry between
    // them.
    ReadSchedule();
    ReadSchedule();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].ProjectID, "P1");
    EXPECT_EQ(ReadAll(paths.ScheduleFile), next);
    EXPECT_EQ(ReadAll(paths.ScheduleStationsFile), stations);
    EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), TwoTasks());
    // A claim that went through before the failure has to be undone: the schedule is back under
    // its delivered name, with nothing left under the claimed one.
    EXPECT_FALSE(testing_support::IsFile(InBackups("Schedule.xml.claimed")));
    const std::string log = Log();
    const size_t at = log.find(c.logged);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(c.logged, at + 1), std::string::npos) << log;

    c.heal();
    ReadSchedule();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].ProjectID, "P9");
    EXPECT_EQ(tasks[0].Stations.size(), 1u);
    EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), next);
    EXPECT_FALSE(testing_support::IsFile(paths.ScheduleFile));
    // This brings back the two tasks and their backup, which the next case expects to find.
    WriteAll(paths.ScheduleFile, TwoTasks());
    ReadSchedule();
  }
}

using WriteScheduleStatusTest = StoreTest;

TEST_F(WriteScheduleStatusTest, RewritesTheBackupInTheWriterLayout) {
  // Hand-written, LF line ends, no indentation: the write-back normalises it.
  WriteAll(InBackups("Schedule.xml"),
           "<?xml version=\"1.0\"?>\n<schedule>\n<list>\n"
           "<entry><f name=\"ProjectID\">P1</f><f name=\"ScheduleID\">2</f>"
           "<f name=\"Status\">Open</f><f name=\"Description\">a &amp; b</f></entry>\n"
           "<entry><f name=\"ProjectID\">P2</f><f name=\"ScheduleID\">2</f>"
           "<f name=\"Status\">Open</f></entry>\n"
           "</list>\n</schedule>\n");
  // The layout the writer gives any schedule: a declaration with UTF-8, CRLF line ends and a tab
  // for each level. Element and attribute names come through as they were, the entity in the
  // description included.
  const std::string layout =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<schedule>\r\n\t<list>\r\n"
      "\t\t<entry>\r\n"
      "\t\t\t<f name=\"ProjectID\">P1</f>\r\n\t\t\t<f name=\"ScheduleID\">2</f>\r\n"
      "\t\t\t<f name=\"Status\">STATUS</f>\r\n\t\t\t<f name=\"Description\">a &amp; b</f>\r\n"
      "\t\t</entry>\r\n"
      "\t\t<entry>\r\n"
      "\t\t\t<f name=\"ProjectID\">P2</f>\r\n\t\t\t<f name=\"ScheduleID\">2</f>\r\n"
      "\t\t\t<f name=\"Status\">Open</f>\r\n"
      "\t\t</entry>\r\n"
      "\t</list>\r\n</schedule>\r\n";
  // The search minds case, so it finds the word STATUS and not the attribute value Status; 6 is
  // the length of that word.
  auto with = [&](const std::string& status) {
    std::string out = layout;
    return out.replace(out.find("STATUS"), 6, status);
  };

  WriteScheduleStatus("P9", 2, "Closed");  // no match: same content, new layout
  EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), with("Open"));

  // Both entries have number 2, and only the one of P1 changes, so project and number must both
  // match. The angle brackets come out as entities, without which the file could not be read
  // again.
  WriteScheduleStatus("P1", 2, "Non-compliant: <late>");
  EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), with("Non-compliant: &lt;late&gt;"));
  EXPECT_TRUE(testing_support::TemporaryFilesIn(store + "/Service/Backups").empty());
  // The status goes into the file only; the list of tasks in memory is not filled from it.
  EXPECT_TRUE(tasks.empty());
}

// A status is written only into a backup that is there. Without one the call does nothing, and
// above all it makes no schedule out of a lone status.
TEST_F(WriteScheduleStatusTest, NoBackupNoFile) {
  WriteScheduleStatus("P1", 1, "Closed");
  EXPECT_FALSE(testing_support::IsFile(InBackups("Schedule.xml")));
}

// A backup that cannot be read is left as it is: the status is not written,
// with one log entry however often it is tried, and nothing is raised.
TEST_F(WriteScheduleStatusTest, AFaultInTheBackupIsLoggedOnceAndLeavesItAlone) {
  // The first backup breaks at an end tag; the second is well formed, but its number does not
  // convert when the entry is compared with the one asked for. Either way the file must keep its
  // bytes.
  const struct {
    std::string bytes, problem;
  } cases[] = {
      {"<schedule><list><entry><f name=\"ProjectID\">P1</f></entry>\n</lists></schedule>",
       "expected tag 'list' got tag 'lists'"},
      {EntryFile("schedule",
                 Entry({{"ProjectID", "P1"}, {"ScheduleID", "two"}, {"Status", "Open"}})),
       "'two' is not a valid integer"},
  };
  for (const auto& c : cases) {
    WriteAll(InBackups("Schedule.xml"), c.bytes);
    EXPECT_NO_THROW(WriteScheduleStatus("P1", 2, "Closed"));
    EXPECT_NO_THROW(WriteScheduleStatus("P1", 2, "Open"));
    EXPECT_EQ(ReadAll(InBackups("Schedule.xml")), c.bytes);
    const std::string log = Log();
    const std::string entry =
        "<error> Cannot write task statuses into " + InBackups("Schedule.xml");
    ASSERT_NE(log.find(entry), std::string::npos) << log;
    EXPECT_NE(log.find(c.problem), std::string::npos) << log;
    EXPECT_EQ(log.find(entry, log.rfind(c.problem) + 1), std::string::npos) << log;
  }
}

// What the reader takes in an attribute value, the writer writes so that it
// reads back the same: a delivered schedule with an escaped quote survives
// write-back after write-back.
TEST_F(WriteScheduleStatusTest, AnEscapedQuoteSurvivesTwoWriteBacks) {
  WriteAll(InBackups("Schedule.xml"),
           "<schedule><list><entry>"
           "<f name=\"ProjectID\" note=\"say \\\"hi\\\" \\\\ ok\">P1</f>"
           "<f name=\"ScheduleID\">2</f><f name=\"Status\">Open</f>"
           "</entry></list></schedule>");
  WriteScheduleStatus("P1", 2, "Closed");
  // The second call reads what the first one wrote. An escape lost or doubled in writing would
  // spoil the value, or the parse, at this point at the latest.
  WriteScheduleStatus("P1", 2, "Non-compliant");
  KOVAXmlParser doc;
  doc.Load(*testing_support::Open(InBackups("Schedule.xml")));
  const KOVAXmlParser::Element* entry = stores::Entries(doc, "schedule").at(0);
  // The attribute at index 1 is the note, after the name; the child at index 2 is the status,
  // which carries the later of the two values.
  EXPECT_EQ(entry->GetChild(0)->GetAttribute(1)->GetValue(), "say \"hi\" \\ ok");
  EXPECT_EQ(entry->GetChild(2)->GetText(), "Non-compliant");
  EXPECT_EQ(Log().find("<error>"), std::string::npos) << Log();
}

}  // namespace
