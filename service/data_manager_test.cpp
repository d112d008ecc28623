#include "service/data_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>

#include "datafolder/data_folder.h"
#include "datafolder/record_file.h"
#include "datafolder/service_log.h"
#include "datafolder/store_layout.h"
#include "platform/accounts.h"
#include "platform/datetime.h"
#include "service/running_fixture.h"
#include "stores/personnel_store.h"
#include "stores/queue_file.h"
#include "stores/store_document.h"
#include "tests/builders.h"
#include "tests/service_under_test.h"

namespace {

using service_testing::StateOf;
using testing_support::ReadAll;
using testing_support::WriteAll;

const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

class ServiceTest : public ::testing::Test, protected testing_support::ServiceUnderTest {
 protected:
  // The starting time is fixed so that one test can check the real stamp, "12/16/26 Time:
  // 09:30:00", while the others compare masked logs.
  ServiceTest() : ServiceUnderTest(platform::EncodeDateTime(2026, 12, 16, 9, 30, 0)) {}
  void SetUp() override {
    platform::SetTextLocale("C");
    // Without a readable settings file that names a store, CheckStartable would throw in every
    // test that starts the service.
    WriteSettings();
  }

  // Whether the next tick uses the mailbox, or the FTP server: it opens it.
  bool UsesTheMailbox() {
    fakes.pop->calls.clear();
    Service().Timer1Timer();
    return std::count(fakes.pop->calls.begin(), fakes.pop->calls.end(), "open") > 0;
  }
  bool UsesTheFtpServer() {
    fakes.ftp->calls.clear();
    Service().Timer1Timer();
    return std::count(fakes.ftp->calls.begin(), fakes.ftp->calls.end(), "open") > 0;
  }
  // Whether the next tick reads a queue file dropped at `path`, or a
  // schedule set's file at `path` dropped with the schedule beside it: it
  // takes the file, or, where the store's Backups folder cannot take it,
  // names it in the log.
  bool TakesTheQueueFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path() / "Backups",
                                        ignored);
    Drop(path, stores::QueueFileText({}));
    Service().Timer1Timer();
    return !testing_support::IsFile(path) || Log().find(path) != std::string::npos;
  }
  bool TakesTheScheduleFile(const std::string& path) {
    const std::string schedule = std::filesystem::path(path).parent_path() / "Schedule.xml";
    Drop(schedule, kDecl + std::string("<schedule><entries></entries></schedule>\n"));
    if (path != schedule) Drop(path, kDecl + std::string("<ScheduleBoringDefaults/>\n"));
    Service().Timer1Timer();
    return (!testing_support::IsFile(path) && !testing_support::IsFile(schedule)) ||
           Log().find(path) != std::string::npos;
  }
  // The store whose state file the last tick wrote: this one, or `other`.
  std::string WorkingStore(const std::string& other) const {
    return testing_support::IsFile(datafolder::StateFile(other)) ? other : store;
  }
  // The people the service took: the backup of what it read.
  TPersonnel TakenPersonnel() {
    KOVAXmlParser doc;
    std::unique_ptr<platform::ReadableFile> file;
    if (files.OpenForReading(store + "/Service/Backups/Personnel.xml", &file).ok()) doc.Load(*file);
    return stores::PersonnelFromDocument(doc);
  }
  // Written an hour ago by the fake clock: not still being written.
  void Drop(const std::string& path, const std::string& bytes) {
    WriteAll(path, bytes);
    testing_support::SetModified(path, clock.Now() - 1.0 / 24);
  }

  // The log with every " Date: .. Time: .." replaced by " Date: D Time: T".
  std::string MaskedLog() const {
    // Static, so the pattern is compiled once. It matches the tail that DateTimeSuffix adds, such
    // as " Date: 12/16/26 Time: 09:30:00".
    static const std::regex stamp(" Date: [0-9/]+ Time: [0-9:]+");
    return std::regex_replace(Log(), stamp, " Date: D Time: T");
  }
};

// Gives the exact bytes of one log entry: CR LF before the opening tag, a lone LF after the
// closing one. Entry("pop", " x") is "\r\n<pop> x</pop>\n". Two results joined together therefore
// match only entries that stand next to each other in the log.
std::string Entry(const std::string& category, const std::string& message) {
  return "\r\n<" + category + ">" + message + "</" + category + ">\n";
}

// A start and a stop with both servers up, nothing else to say.
std::string RoutineLog() {
  // The pop entry comes before the ftp one because CheckServers tries the servers in that order.
  return std::string(kDecl) +
         Entry("Service", " Karrowin 4.00 Network Data Manager Service started, Date: D Time: T") +
         Entry("pop", " Pop server connected successfully, Date: D Time: T") +
         Entry("ftp", " FTP server connected successfully, Date: D Time: T") +
         Entry("Service", " Service stopped, Date: D Time: T");
}

TEST_F(ServiceTest, StartAndStopLogTheirEntriesInOrder) {
  Service().ServiceStart();
  Service().ServiceStop();
  EXPECT_EQ(MaskedLog(), RoutineLog());
  EXPECT_NE(Log().find("Date: 12/16/26 Time: 09:30:00"), std::string::npos);
  EXPECT_TRUE(UsesTheMailbox());
  EXPECT_TRUE(UsesTheFtpServer());
  EXPECT_EQ(Service().TimerIntervalMs(), 300000);
}

TEST_F(ServiceTest, UnnamedServersThatFailAreLoggedAndSkippedEveryTick) {
  Service();
  fakes.pop->failOpen = true;
  fakes.ftp->failOpen = true;
  Service().ServiceStart();
  EXPECT_NE(MaskedLog().find(Entry("pop", " Can not connect to Pop server, Date: D Time: T") +
                             Entry("ftp", " Can not connect to FTP server, Date: D Time: T")),
            std::string::npos);
  EXPECT_FALSE(UsesTheMailbox());
  EXPECT_FALSE(UsesTheFtpServer());
  fakes.pop->calls.clear();
  fakes.pop->failOpen = false;
  Service().Timer1Timer();
  EXPECT_TRUE(fakes.pop->calls.empty());  // no Server named: not checked while running
}

TEST_F(ServiceTest, AServerFailingAtCloseEndsWithItsFlagCleared) {
  Service();
  fakes.pop->failClose = true;
  Service().ServiceStart();
  EXPECT_NE(MaskedLog().find(Entry("pop", " Pop server connected successfully, Date: D Time: T") +
                             Entry("pop", " Can not connect to Pop server, Date: D Time: T")),
            std::string::npos);
  fakes.pop->failClose = false;
  EXPECT_FALSE(UsesTheMailbox());
}

TEST_F(ServiceTest, FirstStartLaysOutTheStore) {
  Service().ServiceStart();
  for (const std::string& folder : datafolder::StoreFolderPaths(store))
    EXPECT_TRUE(testing_support::IsFolder(folder)) << folder;
  for (const char* name : {"Notification_History.xml", "Lab_History.xml", "Sample_History.xml",
                           "Station_History.xml", "Borehole_History.xml", "Project_History.xml"})
    EXPECT_EQ(ReadAll(store + "/Service/" + name), kDecl) << name;
  for (const char* name : {"Notifications.xml", "Queue.xml", "Personnel.xml", "Schedule.xml",
                           "User_Notifications.xml"})
    EXPECT_FALSE(testing_support::IsFile(store + "/Service/" + name)) << name;
  EXPECT_TRUE(TakesTheQueueFile(store + "/Service/Queue.xml"));
  EXPECT_TRUE(TakesTheScheduleFile(store + "/Service/ScheduleBoringDefaults.xml"));
  // The product's programs remove what they imported from the upload
  // folders; the service's own folders and files its group only reads.
  auto mode = [](const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode(store + "/Service/Uploads"), 0750u);
  EXPECT_EQ(mode(store + "/Service/Backups"), 0750u);
  EXPECT_EQ(mode(store + "/Service/Uploads/Samples/"), 0770u);
  EXPECT_EQ(mode(store + "/Service/Uploads/Lab Results/"), 0770u);
  EXPECT_EQ(mode(store + "/Service/Lab_History.xml"), 0640u);
}

TEST_F(ServiceTest, ASecondStartKeepsHistoriesAndStartsTheLogAfresh) {
  Service().ServiceStart();
  Service().ServiceStop();
  // The added text would be gone if the second set-up wrote the declaration over an existing
  // history.
  WriteAll(store + "/Service/Lab_History.xml", std::string(kDecl) + "kept");
  Restart().ServiceStart();
  EXPECT_EQ(ReadAll(store + "/Service/Lab_History.xml"), std::string(kDecl) + "kept");
  // The first run did log its stop, so the missing entry shows that the second start replaced the
  // log.
  EXPECT_EQ(MaskedLog().find("Service stopped"), std::string::npos);
}

// A store folder it cannot create: named, and the store paths are set all
// the same (they lead nowhere, and each step meets its missing file).
TEST_F(ServiceTest, SetUpNamesAStoreItCannotCreateAndSetsEveryPath) {
  WriteSettings("[Other]\nDatastoreDir=" + store + "/missing/deeper\n");
  Service().ServiceStart();
  const std::string log = Log();
  EXPECT_EQ(testing_support::Count(log, "Cannot create directory "), 1) << log;
  EXPECT_NE(log.find("Cannot create directory " + store + "/missing/deeper/Service ("),
            std::string::npos)
      << log;
  // Once the folder is there the paths set lead to it.
  EXPECT_TRUE(TakesTheQueueFile(store + "/missing/deeper/Service/Queue.xml"));
}

// What stands where a store folder belongs and cannot be used (a file, a
// link) is named in one entry and skipped with what lies beneath it; every
// other folder is made, every store path is set and the histories are made.
TEST_F(ServiceTest, SetUpSkipsOnlyTheFoldersItCannotUse) {
  struct Case {
    const char* name;
    const char* at;  // under the store
    std::function<void(const std::string&)> lay;
    std::string reason;
    std::vector<std::string> missing;  // folders left out
  };
  auto file = [](const std::string& path) { WriteAll(path, "a file where a folder belongs"); };
  auto link = [this](const std::string& path) {
    ::mkdir((store + "/elsewhere").c_str(), 0755);
    ASSERT_EQ(::symlink((store + "/elsewhere").c_str(), path.c_str()), 0);
  };
  const std::vector<std::string> uploads = {"Lab Results", "Samples", "Projects", "Stations",
                                            "Boreholes"};
  for (const Case& c :
       {Case{"a file at an upload folder",
             "/Service/Uploads/Samples",
             file,
             "a file, not a folder",
             {"Uploads/Samples"}},
        Case{"a link at an upload folder",
             "/Service/Uploads/Samples",
             link,
             "a link, which the service does not follow",
             {"Uploads/Samples"}},
        Case{"a link at Uploads",
             "/Service/Uploads",
             link,
             "a link, which the service does not follow",
             {"Uploads", "Uploads/Lab Results", "Uploads/Samples", "Uploads/Projects",
              "Uploads/Stations", "Uploads/Boreholes"}},
        Case{"a file at Backups", "/Service/Backups", file, "a file, not a folder", {"Backups"}}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(store);
    ::mkdir(store.c_str(), 0755);
    ::mkdir((store + "/Service").c_str(), 0755);
    ::mkdir((store + "/Service/Uploads").c_str(), 0755);
    std::filesystem::remove(store + c.at);
    c.lay(store + c.at);
    Service().ServiceStart();
    const std::string log = Log();
    EXPECT_EQ(testing_support::Count(log, "Cannot create directory "), 1) << log;
    EXPECT_NE(log.find("Cannot create directory " + store + c.at), std::string::npos) << log;
    EXPECT_NE(log.find(" (" + c.reason + "); it is skipped"), std::string::npos) << log;
    for (const char* folder : datafolder::kStoreFolders) {
      std::string relative = std::string(folder).substr(std::min<size_t>(9, strlen(folder)));
      if (!relative.empty() && relative.back() == '/') relative.pop_back();
      const bool left = std::find(c.missing.begin(), c.missing.end(), relative) != c.missing.end();
      if (!left) {
        EXPECT_TRUE(testing_support::IsFolder(store + folder)) << folder;
      }
    }
    if (testing_support::IsFolder(store + "/elsewhere")) {
      EXPECT_TRUE(std::filesystem::is_empty(store + "/elsewhere")) << "nothing made beyond a link";
    }
    EXPECT_TRUE(TakesTheQueueFile(store + "/Service/Queue.xml"));
    EXPECT_TRUE(TakesTheScheduleFile(store + "/Service/Schedule.xml"));
    EXPECT_EQ(ReadAll(store + "/Service/Lab_History.xml"), kDecl);
    Service().ServiceStop();
    Restart();
  }
}

TEST_F(ServiceTest, ASecondServiceOnTheSameSettingsRefusesToStart) {
  Service().ServiceStart();
  std::string logBefore = Log();
  testing_support::ServiceUnderTest second(clock.Now(), Resolution::Automatic, Seam::Faults,
                                           appData);
  EXPECT_THROW(second.Service().ServiceStart(), StartRefused);
  EXPECT_EQ(Log(), logBefore);
}

TEST_F(ServiceTest, ASecondServiceOnTheSameStoreRefusesToStart) {
  Service().ServiceStart();
  // This one has its own application-data folder, so its settings lock is free and only the store
  // lock can collide.
  testing_support::ServiceUnderTest second;
  second.WriteSettings("[Other]\nDatastoreDir=" + store + "\n");
  EXPECT_THROW(second.Service().ServiceStart(), StartRefused);
  // The store's Service folder already exists, so LockStore is tried before SetUpDataFolder, and
  // the refusal comes before a log is made.
  EXPECT_FALSE(testing_support::IsFile(datafolder::LogFilePath(second.appData)));
}

// Whatever stands at the store lock's path, the service works the store
// only while it holds that lock: a folder or a link refuses the start, and
// so does a holder, named by the process id in the file.
TEST_F(ServiceTest, AStoreLockThatCannotBeTakenRefusesTheStart) {
  const std::string lock = store + "/Service/service.lock";
  struct Case {
    const char* name;
    std::function<void()> lay;
    std::string said;
  };
  const Case cases[] = {
      {"a folder", [&] { std::filesystem::create_directories(lock); }, "a folder, not a file"},
      {"a link", [&] { std::filesystem::create_symlink(dir / "elsewhere", lock); },
       "a link, which the service does not follow"},
      {"held", [&] { WriteAll(lock, "777\n"); }, "held by process 777"},
  };
  Service();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(store + "/Service");
    std::filesystem::remove_all(lock);
    c.lay();
    int holder = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (holder >= 0) ::flock(holder, LOCK_EX | LOCK_NB);
    try {
      Restart().ServiceStart();
      ADD_FAILURE() << "started";
    } catch (const StartRefused& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(lock), std::string::npos) << e.what();
    }
    if (holder >= 0) ::close(holder);
  }
  std::filesystem::remove_all(lock);
  Restart().ServiceStart();
  EXPECT_EQ(ReadAll(lock), std::to_string(::getpid()) + "\n");
}

TEST(StoreFolders, AnEmptyDatastoreDirResolvesAgainstTheRoot) {
  // The list is plain concatenation: "" + "/Service" gives "/Service". Refusing an empty root is
  // left to CheckStartable.
  std::vector<std::string> paths = datafolder::StoreFolderPaths("");
  EXPECT_EQ(paths.front(), "/Service");
  EXPECT_EQ(paths.back(), "/Service/Uploads/Boreholes/");
  // A trailing '/' is kept as given: the file system accepts "//".
  EXPECT_EQ(datafolder::StoreFolderPaths("/srv/k/").front(), "/srv/k//Service");
}

// Without settings, or with an empty DatastoreDir, every store path would
// begin with "/Service" (a store in the root folder) and the timer would
// fire every 3 seconds: the start is refused with the reason alone in a
// fresh log, and nothing is laid out.
TEST_F(ServiceTest, AStartWithoutSettingsOrStoreIsRefused) {
  const std::string unreadable =
      Entry("error", " Unable to read preferences file " + SettingsPath());
  const std::string noStore = Entry("error", " No data store: [Other] DatastoreDir is empty in " +
                                                 SettingsPath() + ", Date: D Time: T");
  struct Case {
    const char* name;
    std::optional<std::string> settings;  // none: no settings file
    std::string entry;
  };
  const Case cases[] = {
      {"no settings file", std::nullopt, unreadable},
      {"no DatastoreDir key", "[Other]\nTimer=5\n", noStore},
      {"empty DatastoreDir", "[Other]\nDatastoreDir=\nTimer=5\n", noStore},
      {"blank DatastoreDir", "[Other]\nDatastoreDir=   \n", noStore},
  };
  const bool rootStoreBefore = std::filesystem::exists("/Service");
  Service();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.settings)
      WriteSettings(*c.settings);
    else
      std::filesystem::remove(SettingsPath());
    WriteAll(datafolder::LogFilePath(dir.path()), "the last run's log");
    try {
      Restart().ServiceStart();
      ADD_FAILURE() << "started";
    } catch (const StartRefused& e) {
      ADD_FAILURE() << "refused as if another service ran: " << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(SettingsPath()), std::string::npos) << e.what();
    }
    EXPECT_EQ(MaskedLog(), kDecl + c.entry);
    // No store path was set: nothing of a store is written under "/".
    EXPECT_FALSE(testing_support::IsFile(datafolder::StoreFilePaths("").NotificationHistoryFile));
    EXPECT_FALSE(testing_support::IsFile(datafolder::StateFile("")));
    EXPECT_TRUE(fakes.pop->calls.empty()) << "no server was tried";
  }
  EXPECT_EQ(std::filesystem::exists("/Service"), rootStoreBefore);
}

// The settings file's mode is the operator's business (stderr and
// --check-config say so), not an entry of the service log.
TEST_F(ServiceTest, ReadableSettingsLeaveTheLogToItsRoutineEntries) {
  ::chmod(SettingsPath().c_str(), 0644);
  Service().ServiceStart();
  Service().ServiceStop();
  EXPECT_EQ(MaskedLog(), RoutineLog());
}

// A store outside the unit's ReadWritePaths: every write there fails.
TEST_F(ServiceTest, AStoreTheServiceCannotWriteIsLoggedOnceAtStart) {
  for (const std::string& folder : datafolder::StoreFolderPaths(store))
    ASSERT_TRUE(std::filesystem::create_directories(folder));
  faults.Fail(platform::FaultFileSystem::Op::OpenForWriting, EROFS, store + "/");
  Service().ServiceStart();
  Service().Timer1Timer();
  const std::string entry =
      "<error> Data store folder " + store + "/Service is not writable (Read-only file system)";
  const std::string log = Log();
  ASSERT_NE(log.find(entry), std::string::npos) << log;
  EXPECT_EQ(log.find(entry, log.find(entry) + 1), std::string::npos);
  EXPECT_NE(log.find("systemctl edit KarrowinDataManager"), std::string::npos);
}

TEST_F(ServiceTest, AWritableStoreIsNotReported) {
  // On this start the probe runs in a folder just made by the set-up; on the next one it finds the
  // folder already there. Neither may be reported.
  Service().ServiceStart();  // the first start makes the Service folder
  Restart().ServiceStart();
  EXPECT_EQ(Log().find("is not writable"), std::string::npos);
}

TEST_F(ServiceTest, MissingStoreFilesAreRestoredFromTheirBackups) {
  // No schedule file and no backup of it, so nothing reads what is restored.
  WriteAll(store + "/Service/Backups/ScheduleStations.xml", "older stations");
  WriteAll(store + "/Service/Backups/ScheduleBoringDefaults.xml", "defaults");
  // Equipment has both a backup and a delivered file. Only missing files are restored, so the
  // delivered one must win over the older copy.
  WriteAll(store + "/Service/Backups/ScheduleEquipment.xml", "older equipment");
  WriteAll(store + "/Service/ScheduleEquipment.xml", "delivered equipment");
  Service().ServiceStart();
  EXPECT_EQ(ReadAll(store + "/Service/ScheduleStations.xml"), "older stations");
  EXPECT_EQ(ReadAll(store + "/Service/ScheduleBoringDefaults.xml"), "defaults");
  EXPECT_EQ(ReadAll(store + "/Service/ScheduleEquipment.xml"), "delivered equipment");
  // With neither file nor backup, the copy fails as "missing", which ServiceStart accepts without
  // a report, and the file stays absent.
  EXPECT_FALSE(testing_support::IsFile(store + "/Service/Schedule.xml"));
}

// A backup above the limit of its kind (inflated without a byte on disk)
// is not copied back: one entry says why, and the start goes on.
TEST_F(ServiceTest, ABackupAboveItsLimitIsNotRestored) {
  const std::string backup = store + "/Service/Backups/SchedulePersonnel.xml";
  WriteAll(backup, "crew");
  ASSERT_EQ(::truncate(backup.c_str(), 8LL << 30), 0);
  Service().ServiceStart();
  EXPECT_FALSE(testing_support::IsFile(store + "/Service/SchedulePersonnel.xml"));
  EXPECT_EQ(testing_support::Count(
                Log(), "Cannot restore " + store + "/Service/SchedulePersonnel.xml from " + backup +
                           " (8589934592 bytes, more than the 67108864 such a file may hold)"),
            1)
      << Log();
}

// Files others write that the service only reads, inflated without a byte
// on disk: none is read or copied, each stays where it is, and one entry
// names it however many cycles meet it.
TEST_F(ServiceTest, FilesOthersWriteAboveTheirLimitStayWhereTheyAreWithOneEntry) {
  Service().ServiceStart();
  struct Case {
    std::string path;
    const char* logged;
  };
  const Case cases[] = {
      {store + "/Service/network_service.ini",
       "Cannot read the dropped settings file {} (8589934592 bytes, more than the 1048576 such a "
       "file may hold); it is left where it is"},
      {store + "/Service/Requeue-1.request",
       "Cannot read {} (8589934592 bytes, more than the 65536 such a file may hold); it is left "
       "where it is and not applied"},
  };
  for (const Case& c : cases) {
    WriteAll(c.path, "");
    ASSERT_EQ(::truncate(c.path.c_str(), 8LL << 30), 0);
  }
  Service().Timer1Timer();
  Service().Timer1Timer();
  for (const Case& c : cases) {
    std::string logged = c.logged;
    logged.replace(logged.find("{}"), 2, c.path);
    EXPECT_EQ(testing_support::Count(Log(), logged), 1) << Log();
    EXPECT_EQ(std::filesystem::file_size(c.path), 8ull << 30);
  }

  const std::string state = store + "/Service/Service_State.json";
  ASSERT_EQ(::truncate(state.c_str(), 8LL << 30), 0);
  Restart().ServiceStart();
  EXPECT_EQ(testing_support::Count(Log(), "Cannot read " + state +
                                              " (8589934592 bytes, more than the 16777216 such a "
                                              "file may hold); the files set aside and the "
                                              "requeues it noted are not carried over"),
            1)
      << Log();
}

TEST_F(ServiceTest, DroppedSettingsAreTakenOverOnce) {
  Service().ServiceStart();
  std::string drop = store + "/Service/network_service.ini";
  DropSettings("[Other]\nDatastoreDir=" + store + "\nTimer=7\n[LabMail]\nServer=pop.new\n");
  Service().Timer1Timer();
  EXPECT_FALSE(testing_support::IsFile(drop));
  EXPECT_EQ(Service().TimerIntervalMs(), 420000);
  EXPECT_EQ(fakes.pop->settings.host, "pop.new");
  EXPECT_EQ(testing_support::Mode(SettingsPath()), 0600);
  EXPECT_EQ(ReadAll(SettingsPath()).find("Timer=7") != std::string::npos, true);
}

// A take-over that names another store works two roots: the start store's
// files stay in use and its lock held; the new store's lock is taken and its
// folders used. A new store that is not set up, or that another process
// works, is refused: nothing changes, the file stays, one log entry.
TEST_F(ServiceTest, ATakeOverToAnotherStoreHoldsBothLocks) {
  Service().ServiceStart();
  const std::string drop = store + "/Service/network_service.ini";
  const std::string other = dir / "other";
  const std::string settings = "[Other]\nDatastoreDir=" + other + "\nTimer=7\n";
  const std::string before = ReadAll(SettingsPath());

  struct Refusal {
    const char* what;
    std::function<void()> prepare;
    const char* reason;
  };
  std::unique_ptr<platform::FileLock> othersLock;
  platform::ConfinedFileSystem otherProcess;
  otherProcess.SetRoots({other});
  const Refusal refusals[] = {
      {"no Service folder", [&] { std::filesystem::create_directories(other); },
       "it has no Service folder"},
      {"worked by another process",
       [&] {
         std::filesystem::create_directories(other + "/Service/Backups");
         ASSERT_TRUE(otherProcess.Lock(other + "/Service/service.lock", &othersLock).ok());
       },
       "another NetworkDataService is working it"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    r.prepare();
    DropSettings(settings);
    Service().Timer1Timer();
    std::filesystem::remove(datafolder::StateFile(store));
    Service().Timer1Timer();
    EXPECT_EQ(WorkingStore(other), store);
    EXPECT_EQ(Service().TimerIntervalMs(), 300000);
    EXPECT_EQ(ReadAll(SettingsPath()), before);
    EXPECT_EQ(ReadAll(drop), TrustingThisAccount(settings));
    const std::string entry = "names the data store \"" + other +
                              "\", which is not taken: " + r.reason +
                              "; the settings stay as they are and the file where it is";
    const std::string log = Log();
    ASSERT_NE(log.find(entry), std::string::npos) << log;
    EXPECT_EQ(log.find(entry, log.find(entry) + 1), std::string::npos) << log;
  }

  othersLock.reset();
  Service().Timer1Timer();
  EXPECT_EQ(WorkingStore(other), other);
  EXPECT_EQ(Service().TimerIntervalMs(), 420000);
  EXPECT_FALSE(testing_support::IsFile(drop));
  EXPECT_EQ(testing_support::Mode(SettingsPath()), 0600u);
  // Both stores are the service's now, and only they.
  EXPECT_EQ(otherProcess.Lock(other + "/Service/service.lock", &othersLock).code(), EWOULDBLOCK);
  platform::ConfinedFileSystem startStore;
  startStore.SetRoots({store});
  EXPECT_EQ(startStore.Lock(store + "/Service/service.lock", &othersLock).code(), EWOULDBLOCK);
  // An event taken from a queue file mirrors into the new store; at the
  // stop the queue goes back where it is delivered, in the start store.
  WriteAll(store + "/Service/Queue.xml",
           stores::QueueFileText({testing_support::EventBuilder().At(clock.Now() + 30)}));
  testing_support::SetModified(store + "/Service/Queue.xml", clock.Now() - 1.0 / 24);
  Service().Timer1Timer();
  Service().ServiceStop();
  EXPECT_TRUE(testing_support::IsFile(store + "/Service/Queue.xml"));
  EXPECT_TRUE(testing_support::IsFile(other + "/Service/Backups/Queue.xml"));
  EXPECT_EQ(files.AppendToFile(dir / "elsewhere", "x").code(), EACCES);
}

// What a crash left behind at start: temporary files of the service are
// removed, a drop-in it had taken but not read goes back and is read.
TEST_F(ServiceTest, AStartCleansUpAfterACrash) {
  Service().ServiceStart();
  const std::string people =
      "<Personnel><list><entry><f name=\"PersonnelID\">3</f></entry>"
      "</list></Personnel>";
  const std::vector<std::string> leftovers = {
      store + "/Service/.karrowin-tmp-Queue.xml-0123456789abcdef",
      store + "/Service/Backups/.karrowin-tmp-Schedule.xml-0123456789abcdef",
      store + "/Service/Uploads/Samples/.karrowin-tmp-P_Sample_1_Station_S.xml-01234567",
      datafolder::KarrowinRoot(appData) + "Network/.karrowin-tmp-data_service.ini-01234567",
  };
  for (const std::string& path : leftovers) WriteAll(path, "half");
  WriteAll(store + "/Service/Backups/Personnel.xml.claimed", people);
  WriteAll(store + "/Service/Uploads/Samples/kept.xml", "kept");
  Restart().ServiceStart();
  for (const std::string& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(ReadAll(store + "/Service/Uploads/Samples/kept.xml"), "kept");
  const TPersonnel personnel = TakenPersonnel();
  ASSERT_EQ(personnel.size(), 1u);
  EXPECT_EQ(personnel[0].PersonnelID, 3);
  EXPECT_EQ(ReadAll(store + "/Service/Backups/Personnel.xml"), people);
  EXPECT_FALSE(std::filesystem::exists(store + "/Service/Backups/Personnel.xml.claimed"));
}

// Whoever may write the store's Service folder may replace every setting
// through a dropped network_service.ini; [Other] SettingsDropIn=0 closes
// that. A drop that is not taken stays untouched, logged once per drop.
TEST_F(ServiceTest, SettingsDropInDecidesWhetherADroppedFileIsTakenOver) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"SettingsDropIn=1\n", true},
      {"SettingsDropIn=0\n", false},
      {"SettingsDropIn=no\n", true},  // not an integer: the default
  };
  const std::string drop = store + "/Service/network_service.ini";
  const std::string dropped =
      "[Other]\nDatastoreDir=" + store + "\nTimer=7\n[LabMail]\nServer=pop.new\n";
  const std::string notTaken =
      Entry("error", " Settings file " + drop + " not taken over: [Other] SettingsDropIn=0 in " +
                         SettingsPath() + ", Date: D Time: T");
  Service();
  for (const auto& [line, taken] : cases) {
    SCOPED_TRACE(line);
    const std::string settings = "[Other]\nDatastoreDir=" + store + "\nTimer=5\n" + line;
    WriteSettings(settings);
    Restart().ServiceStart();
    DropSettings(dropped);
    Service().Timer1Timer();
    Service().Timer1Timer();
    if (taken) {
      EXPECT_FALSE(testing_support::IsFile(drop));
      EXPECT_EQ(ReadAll(SettingsPath()), TrustingThisAccount(dropped));
      EXPECT_EQ(Service().TimerIntervalMs(), 420000);
      continue;
    }
    EXPECT_EQ(ReadAll(drop), TrustingThisAccount(dropped));
    EXPECT_EQ(ReadAll(SettingsPath()), TrustingThisAccount(settings));
    EXPECT_EQ(Service().TimerIntervalMs(), 300000);
    EXPECT_EQ(fakes.pop->settings.host, "");
    const std::string log = MaskedLog();
    EXPECT_NE(log.find(notTaken), std::string::npos) << log;
    EXPECT_EQ(log.find(notTaken), log.rfind(notTaken)) << "logged once";
    // Taken away and dropped again: a new drop, a new entry.
    std::filesystem::remove(drop);
    Service().Timer1Timer();
    DropSettings(dropped);
    Service().Timer1Timer();
    EXPECT_EQ(MaskedLog(), log + notTaken);
    std::filesystem::remove(drop);
  }
}

// The settings hold every password: a dropped file is taken only from root
// or an account [Other] SettingsDropInFrom names, private to its owner and
// with one link, as fstat on the descriptor read says. Anything else stays
// where it is, named once, and the settings stay.
TEST_F(ServiceTest, ADroppedSettingsFileIsTakenOnlyFromATrustedOwnerAndPrivate) {
  const std::string drop = store + "/Service/network_service.ini";
  struct Case {
    const char* name;
    std::function<void()> lay;  // after the drop
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"readable by the group", [&] { ::chmod(drop.c_str(), 0640); },
       "others than its owner may read or write it"},
      {"writable by others", [&] { ::chmod(drop.c_str(), 0602); },
       "others than its owner may read or write it"},
      {"a second link", [&] { ::link(drop.c_str(), (store + "/second").c_str()); },
       "it has 2 links"},
      {"another account's",
       [&] {
         if (::geteuid() == 0) ::chown(drop.c_str(), 65534, static_cast<gid_t>(-1));
       },
       ::geteuid() == 0 ? "it belongs to " + platform::AccountName(65534) : ""},
      // The notices hold a sender's text; renamed to the drop-in's name, the
      // service's own file is its group's to read.
      {"a file the service wrote, renamed",
       [&] {
         std::filesystem::remove(drop);
         const std::string notices = datafolder::StoreFilePaths(store).NotificationsFile;
         datafolder::ServiceLog log(files, clock);
         ASSERT_TRUE(datafolder::AppendStoreRecord(files, log, notices, "[Other]\nTimer=1\n",
                                                   datafolder::NewFile::kBare));
         std::filesystem::rename(notices, drop);
       },
       "others than its owner may read or write it"},
  };
  Service();
  for (const Case& c : cases) {
    if (c.refusal.empty()) continue;  // needs root
    SCOPED_TRACE(c.name);
    Restart().ServiceStart();
    const std::string settings = ReadAll(SettingsPath());
    DropSettings("[Other]\nDatastoreDir=" + store + "\nTimer=7\n");
    c.lay();
    const std::string dropped = ReadAll(drop);
    Service().Timer1Timer();
    Service().Timer1Timer();
    EXPECT_EQ(ReadAll(drop), dropped);
    EXPECT_EQ(ReadAll(SettingsPath()), settings);
    EXPECT_EQ(Service().TimerIntervalMs(), 300000);
    const std::string entry = "Settings file " + drop + " not taken over: " + c.refusal;
    EXPECT_EQ(testing_support::Count(Log(), entry), 1) << Log();
    std::filesystem::remove(drop);
    std::filesystem::remove(store + "/second");
  }
}

std::string Mail(const std::string& subject) {
  return "From: lab@example.com\r\nTo: svc@example.com\r\nSubject: " + subject + "\r\n\r\nbody\r\n";
}

// A report of project `id`, which the project history records.
std::string ProjectReport(const std::string& id) {
  return "From: lab@example.com\r\nTo: svc@example.com\r\nSubject: Project attached\r\n\r\n"
         "Project ID: " +
         id + "\r\n\r\nThis message was sent.\r\n";
}

TEST_F(ServiceTest, MailLoopDrainsInOrderAndDeletesAtClose) {
  Service();
  fakes.pop->mailbox = {ProjectReport("one"), ProjectReport("two"), ProjectReport("three")};
  Service().ServiceStart();
  EXPECT_EQ(fakes.pop->calls,
            (std::vector<std::string>{"open", "quit",  // the start's check
                                      "open", "uidl 1", "list", "retr 1", "prefetch 2", "dele 1",
                                      "uidl 2", "retr 2", "prefetch 3", "dele 2", "uidl 3",
                                      "retr 3", "dele 3", "quit"}));
  EXPECT_TRUE(fakes.pop->mailbox.empty());
  EXPECT_EQ(Service().LastTick().mailsHandled, 3);
  // Each message retrieved is the one handled, in the mailbox's order.
  const std::string history = ReadAll(datafolder::StoreFilePaths(store).ProjectHistoryFile);
  const size_t one = history.find("<ProjectID>one<"), two = history.find("<ProjectID>two<"),
               three = history.find("<ProjectID>three<");
  ASSERT_NE(three, std::string::npos) << history;
  EXPECT_LT(one, two) << history;
  EXPECT_LT(two, three) << history;
}

TEST_F(ServiceTest, AMessageThatIsNoMailStaysOnTheServer) {
  Service();
  fakes.pop->mailbox = {Mail("one"), std::string("\0\0\0", 3), Mail("three")};
  Service().ServiceStart();
  // Nothing is lost and the loop goes on: the mails around it are handled
  // and deleted, and it waits on the server for a person to look at it.
  EXPECT_NE(std::find(fakes.pop->calls.begin(), fakes.pop->calls.end(), "retr 3"),
            fakes.pop->calls.end());
  EXPECT_EQ(fakes.pop->mailbox, std::vector<std::string>{std::string("\0\0\0", 3)});
}

TEST_F(ServiceTest, APop3FailureEndsTheMailLoopNotTheTick) {
  Service();
  fakes.pop->mailbox = {"a", "b"};
  fakes.pop->failRetrieveAt = 1;
  Service().ServiceStart();
  clock.Set(clock.Now() + 0.01);
  Service().Timer1Timer();
  Service().Timer1Timer();
  std::string log = MaskedLog();
  size_t first = log.find("<pop> Mail server failed (retrieve): connection reset");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("<pop> Mail server failed", first + 1),
            std::string::npos);  // once, not every tick
  EXPECT_EQ(fakes.pop->mailbox.size(), 2u);
}

// The [LabMail] section comes last in the settings that use this, so a test can append further
// keys of that section to the file.
const char kOAuthLabMail[] =
    "[LabMail]\nServer=pop.example.test\nUsername=labmail\nAuth=oauth2\n"
    "TokenUrl=https://login.example.test/token\nClientId=lab-app\nClientSecret=cs-Secret-1\n";

// A token endpoint's refusal. The log entry quotes the status, the error code and the description
// in parentheses.
net::HttpAnswer Refusal() {
  return {400, R"({"error":"invalid_client","error_description":"Client secret expired"})"};
}

// A token that cannot be had at start is logged once and does not disable
// the mailbox: each mail loop asks again, and the mail waits on the server.
TEST_F(ServiceTest, AMailboxWithoutATokenStaysInUseAndKeepsItsMail) {
  WriteSettings("[Other]\nDatastoreDir=" + store + "\n" + kOAuthLabMail);
  Service();
  fakes.pop->mailbox = {Mail("one")};
  fakes.tokens->formAnswers = {Refusal(), Refusal()};
  Service().ServiceStart();
  EXPECT_EQ(StateOf(store).servers.pop, "connected");
  EXPECT_EQ(fakes.pop->mailbox.size(), 1u);
  const std::string entry = Entry(
      "pop",
      " Lab mailbox cannot log in: OAuth token request to login.example.test refused (HTTP 400):"
      " invalid_client (Client secret expired), Date: D Time: T");
  EXPECT_NE(
      MaskedLog().find(entry + Entry("pop", " Pop server connected successfully, Date: D Time: T")),
      std::string::npos)
      << MaskedLog();

  // The token endpoint does not answer at all now, tick after tick.
  Service().Timer1Timer();
  EXPECT_EQ(Service().LastTick().failures, 1);
  Service().Timer1Timer();
  const std::string log = MaskedLog();
  EXPECT_EQ(log.find(entry, log.find(entry) + 1), std::string::npos) << "logged once";
  const std::string unreachable =
      "<pop> Lab mailbox cannot log in: OAuth token endpoint login.example.test cannot be reached";
  ASSERT_NE(log.find(unreachable), std::string::npos) << log;
  EXPECT_EQ(log.find(unreachable, log.find(unreachable) + 1), std::string::npos) << log;
  EXPECT_EQ(fakes.pop->mailbox.size(), 1u);
  EXPECT_EQ(log.find("cs-Secret-1"), std::string::npos);

  fakes.tokens->formAnswers = {{200, R"({"access_token":"at-1","expires_in":3600})"}};
  Service().Timer1Timer();
  EXPECT_TRUE(fakes.pop->mailbox.empty());
  EXPECT_EQ(fakes.pop->bearer, "at-1");
  EXPECT_EQ(fakes.tokens->calls.back().url, "https://login.example.test/token");
}

TEST_F(ServiceTest, AMailServerThatDoesNotAnswerIsSkippedWhateverTheToken) {
  WriteSettings("[Other]\nDatastoreDir=" + store + "\n" + kOAuthLabMail);
  Service();
  fakes.pop->failOpen = true;
  fakes.tokens->formAnswers = {Refusal()};
  Service().ServiceStart();
  EXPECT_EQ(StateOf(store).servers.pop, "unreachable");
  EXPECT_NE(MaskedLog().find(Entry("pop", " Can not connect to Pop server, Date: D Time: T")),
            std::string::npos);
}

// A token without a lifetime serves one tick; a reload of unchanged
// settings keeps the token held, a changed setting starts afresh.
TEST_F(ServiceTest, TokensLastATickAndSurviveAReloadOfTheSameSettings) {
  WriteSettings("[Other]\nDatastoreDir=" + store + "\n" + kOAuthLabMail);
  Service();
  for (const char* token : {"at-1", "at-2", "at-3", "at-4"})
    fakes.tokens->formAnswers.push_back({200, R"({"access_token":")" + std::string(token) + "\"}"});
  Service().ServiceStart();  // the start's check and the first tick
  EXPECT_EQ(fakes.pop->bearer, "at-2");
  Service().Timer1Timer();
  EXPECT_EQ(fakes.pop->bearer, "at-3");

  const std::string drop = store + "/Service/network_service.ini";
  DropSettings(ReadAll(SettingsPath()) + "AllowedSenders=@lab.test\n");
  Service().Timer1Timer();
  EXPECT_EQ(fakes.tokens->calls.size(), 4u);
  DropSettings(ReadAll(SettingsPath()) + "Scope=pop\n");
  fakes.tokens->formAnswers.push_back({200, R"({"access_token":"at-5","expires_in":3600})"});
  Service().Timer1Timer();
  EXPECT_EQ(fakes.pop->bearer, "at-5");
  EXPECT_NE(fakes.tokens->calls.back().body.find("scope=pop"), std::string::npos);
}

TEST_F(ServiceTest, AuthSettingsThatCannotWorkAreLoggedAtStart) {
  WriteSettings("[Other]\nDatastoreDir=" + store +
                "\n[LabMail]\nAuth=oauth2\nTokenUrl=http://login.example.test/token\n"
                "[EMail]\nAuth=token\n");
  Service().ServiceStart();
  const std::string log = Log();
  EXPECT_NE(log.find("<error> Settings [LabMail]: TokenUrl \"http://login.example.test/token\" "
                     "is not an https:// address"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("<error> Settings [EMail]: Auth=token is neither password nor oauth2"),
            std::string::npos)
      << log;
  EXPECT_TRUE(fakes.tokens->calls.empty());
}

}  // namespace
