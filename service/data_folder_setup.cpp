// Laying out the log and the data store at start.
#include "datafolder/data_folder.h"
#include "datafolder/log.h"
#include "service/data_manager.h"

using platform::FileKind;

void TKarrowinDataManager::StartLog() {
  std::string logFolder =
      datafolder::EnsureFolders(Files, AppDataDir, {"KOVA/", "Karrowin4/", "Logs/"});
  Paths.LogFile = logFolder + "network_service.xml";
  Files.WriteFileAtomic(Paths.LogFile, datafolder::kXmlDeclaration);
  serviceLog.SetFile(Paths.LogFile);
}

void TKarrowinDataManager::SetUpDataFolder() {
  // The store of this run: its files stay where they are if a settings
  // take-over names another store.
  Paths.StartStoreDir = Prefs.DatastoreDir;
  ConfineFiles();
  StartLog();
  const std::string& root = Prefs.DatastoreDir;
  for (const std::string& path : datafolder::StoreFolderPaths(root)) {
    if (Files.IsFolder(path)) continue;
    if (!Files.CreateFolder(path).ok()) {
      WriteLog("Service", "Cannot create directory " + path);
      return;
    }
  }
  const std::string logFile = Paths.LogFile;
  Paths = datafolder::StoreFilePaths(root);
  Paths.LogFile = logFile;
  for (const std::string& file : datafolder::HistoryFiles(Paths)) {
    if (Files.Kind(file) != FileKind::Missing) continue;
    const platform::Status s = Files.WriteFileAtomic(file, datafolder::kXmlDeclaration);
    if (!s.ok())
      ReportProblem("error", "create:" + file, "Cannot create " + file + " (" + s.reason() + ")");
  }
}
