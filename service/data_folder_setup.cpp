// Laying out the log and the data store at start.
#include <algorithm>
#include <cerrno>

#include "datafolder/data_folder.h"
#include "datafolder/log.h"
#include "datafolder/problem_kinds.h"
#include "datafolder/store_layout.h"
#include "service/data_manager.h"

using platform::FileKind;

void TKarrowinDataManager::StartLog() {
  std::string logFolder =
      datafolder::EnsureFolders(Files, AppDataDir, {"KOVA/", "Karrowin4/", "Logs/"});
  Paths.LogFile = logFolder + "network_service.xml";
  Files.WriteFileAtomic(Paths.LogFile, datafolder::kXmlDeclaration);
  serviceLog.SetFile(Paths.LogFile);
}

// A folder it cannot use (a link, a file, one it may not create) is named
// once and skipped with what lies beneath it; every other folder is made
// and every store path is set, so the rest of the store works as before.
void TKarrowinDataManager::SetUpDataFolder() {
  // The store of this run: its files stay where they are if a settings
  // take-over names another store.
  Paths.StartStoreDir = Prefs.DatastoreDir;
  ConfineFiles();
  StartLog();
  const std::string& root = Prefs.DatastoreDir;
  std::vector<std::string> skipped;
  for (const char* folder : datafolder::kStoreFolders) {
    const std::string path = root + folder;
    const bool beneathSkipped = std::any_of(skipped.begin(), skipped.end(), [&](const auto& s) {
      return path.compare(0, s.size() + 1, s + "/") == 0;
    });
    if (beneathSkipped) continue;
    const FileKind kind = Files.Kind(path);
    if (kind == FileKind::Folder) continue;
    platform::Status s = kind == FileKind::File
                             ? platform::Status::Error(EEXIST, "a file, not a folder")
                             : Files.CreateFolder(path);
    // Made here: with its mode, whatever the umask.
    if (s.ok()) s = Files.SetMode(path, datafolder::StoreFolderMode(folder));
    if (s.ok()) continue;
    ReportProblem("Service", datafolder::problem::kFolder.Key(path),
                  "Cannot create directory " + path + " (" + s.reason() +
                      "); it is skipped, with what the service keeps in it");
    skipped.push_back(path);
  }
  const std::string logFile = Paths.LogFile;
  Paths = datafolder::StoreFilePaths(root);
  Paths.LogFile = logFile;
  for (const std::string& file : datafolder::HistoryFiles(Paths)) {
    if (Files.Kind(file) != FileKind::Missing) continue;
    const platform::Status s = Files.WriteFileAtomic(file, datafolder::kXmlDeclaration);
    if (!s.ok())
      ReportProblem("error", datafolder::problem::kCreate.Key(file),
                    "Cannot create " + file + " (" + s.reason() + ")");
  }
}
