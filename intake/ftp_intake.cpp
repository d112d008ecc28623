// The five FTP intake steps: each empties one upload folder of the FTP
// server into the store, in its own connection, and hands the record keys
// of the file names on.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "intake/attachment_filing.h"
#include "intake/field_events.h"
#include "intake/file_name_keys.h"
#include "intake/intake_ledger.h"
#include "service/data_manager.h"

void TKarrowinDataManager::OpenFtpFolder(const char* folder) {
  FtpClient->Open();
  FtpClient->ChangeToParentDir();
  FtpClient->ChangeCurrentDir("Uploads");
  FtpClient->ChangeCurrentDir(folder);
}

// Files are processed before they are deleted on the server, and noted in
// the intake ledger in between: a service that dies before the deletion
// finds the file on the server again and only deletes it; one that dies
// while processing processes it again. The files of the folder are deleted
// together once what they were turned into, and the notes, are on disk: one
// sync of the store for the folder, not several for every file. A file
// whose processing could not write the store stays on the server for a
// later tick. A note is dropped once its file is deleted, or once the
// server no longer lists the file, so a later upload of the same name and
// bytes is processed as the new report it is, whatever stopped the pass
// that deleted the first one.
void TKarrowinDataManager::FetchFtpFiles(const char* mask, const char* localFolder,
                                         bool logEach, FtpFileHandler afterDownload) {
  const std::string folder = Prefs.DatastoreDir + localFolder;
  intake::IntakeLedger ledger(Files, Prefs.DatastoreDir);
  const std::vector<net::RemoteFile> files = FtpClient->GetList(mask);
  std::vector<std::string> names;
  for (const net::RemoteFile& file : files) names.push_back(file.name);
  KeepIntakeLedger(ledger, ledger.ForgetUnlistedFtpFiles(localFolder, names));
  std::vector<std::string> taken;
  for (const net::RemoteFile& file : files) {
    const std::string& name = file.name;
    WorkMoved("FTP: " + folder + name, 0);
    if (intake::IsUnsafeName(name)) {
      ReportProblem("ftp", "unsafe-ftp-name:" + folder + name,
                    "Remote file name \"" + name + "\" for " + folder +
                        " is unsafe; the file stays on the server");
      KeepOnServer("FTP file \"" + name + "\" for " + folder, "its name is unsafe");
      continue;
    }
    const std::string local = folder + name;
    if (file.size > config::MaxReportBytes(Prefs)) {
      ReportProblem("ftp", "too-large:" + folder + name + ":" + std::to_string(file.size),
                    "Remote file " + name + " for " + folder + " is " +
                        std::to_string(file.size) + " bytes, more than [Other] MaxReportMB=" +
                        std::to_string(Prefs.MaxReportMB) + "; it stays on the server");
      KeepOnServer("FTP file " + name + " for " + folder,
                   "it is larger than [Other] MaxReportMB");
      continue;
    }
    if (logEach) WriteLog("Service", "Get station by ftp " + local);
    const std::string key = "ftp-get:" + local;
    try {
      DownloadFtpFile(name, local);
    } catch (const std::exception& e) {
      // The file stays on the server for the next tick.
      ReportProblem("ftp", key,
                    "Download of " + name + " to " + local + " failed: " + e.what() +
                        "; the file stays on the server");
      KeepOnServer("FTP file " + name + " for " + folder,
                   std::string("its download failed: ") + e.what());
      continue;
    }
    ClearProblem(key);
    const std::string entry = intake::FtpEntry(Files, localFolder, name, local);
    const bool takenBefore = !entry.empty() && ledger.Has(entry);
    if (!takenBefore) {
      if (!HandleReport([&] {
            if (afterDownload) (this->*afterDownload)(name);
          })) {
        KeepOnServer("FTP file " + name + " for " + folder, "the store could not be written");
        continue;
      }
      if (entry.empty() || !ledger.Add(entry))
        ReportProblem("error", "intake-ledger",
                      "Cannot write " + ledger.path() +
                          "; a file taken now is taken again if the service stops before "
                          "the FTP server deletes it");
      ++lastTick.ftpFilesTaken;
    }
    taken.push_back(name);
  }
  // Files the store cannot put on disk stay on the server; the ledger knows
  // them, so the next tick only deletes them.
  if (taken.empty() || !SyncStore()) return;
  std::vector<std::string> deleted;
  try {
    for (const std::string& name : taken) {
      FtpClient->Delete(name);
      deleted.push_back(name);
    }
  } catch (...) {
    KeepIntakeLedger(ledger, ledger.ForgetFtpFiles(localFolder, deleted));
    throw;
  }
  KeepIntakeLedger(ledger, ledger.ForgetFtpFiles(localFolder, deleted));
}

namespace {

// A download that passes the size limit ends there: a listing without
// sizes, or a file that grew since it was listed, cannot fill the disk.
class LimitedFile : public platform::WritableFile {
 public:
  LimitedFile(platform::WritableFile& file, std::int64_t limit) : file_(file), left_(limit) {}
  const std::string& path() const override { return file_.path(); }
  platform::Status Append(std::string_view bytes) override {
    left_ -= static_cast<std::int64_t>(bytes.size());
    if (passed()) return platform::Status::Error(EFBIG, "larger than [Other] MaxReportMB");
    return file_.Append(bytes);
  }
  bool passed() const { return left_ < 0; }
  platform::Status Sync() override { return file_.Sync(); }
  platform::Status Close() override { return file_.Close(); }

 private:
  platform::WritableFile& file_;
  std::int64_t left_;
};

}  // namespace

// The download goes into a temporary file beside `local`, renamed over it
// once whole: a partial download is never taken for a record, and a link
// planted at `local` is replaced, not followed. It is synced with the rest
// before the file is deleted on the server.
void TKarrowinDataManager::DownloadFtpFile(const std::string& name, const std::string& local) {
  const std::string folder = platform::ParentFolder(local);
  platform::Status s = Files.CreateFolders(folder);
  if (!s.ok()) throw std::runtime_error("cannot create the folder " + folder + " (" + s.reason() + ")");
  std::unique_ptr<platform::WritableFile> file;
  s = Files.CreateTemporary(local, platform::NewFileMode::Shared, &file);
  if (!s.ok()) throw std::runtime_error("cannot write " + local + " (" + s.reason() + ")");
  try {
    LimitedFile limited(*file, config::MaxReportBytes(Prefs));
    try {
      FtpClient->GetFile(name, limited);
    } catch (const std::exception&) {
      if (!limited.passed()) throw;
      throw std::runtime_error("the file is larger than [Other] MaxReportMB=" +
                               std::to_string(Prefs.MaxReportMB));
    }
    s = file->Close();
    if (s.ok()) s = Files.Rename(file->path(), local);
    if (!s.ok()) throw std::runtime_error("cannot write " + local + " (" + s.reason() + ")");
  } catch (...) {
    file->Close();
    Files.Remove(file->path());
    throw;
  }
}

void TKarrowinDataManager::ProcessSampleFile(const std::string& name) {
  const intake::SampleFileKeys keys = intake::SampleKeysFromFileName(name);
  FieldRecord record;
  record.byFtp = true;
  record.projectID = keys.projectID;
  record.stationName = keys.stationName;
  record.sampleNumber = keys.sampleNumber;
  RaiseFieldEvents(record, intake::SampleConfirmation(keys.projectID, keys.sampleNumber,
                                                      keys.stationName));
}

void TKarrowinDataManager::ProcessBoreholeFile(const std::string& name) {
  const intake::BoreholeFileKeys keys = intake::BoreholeKeysFromFileName(name);
  WriteBoreholeHistory(keys.projectID, keys.boreholeName);
  FieldRecord record;
  record.borehole = true;
  record.byFtp = true;
  record.projectID = keys.projectID;
  record.boreholeID = keys.boreholeID;
  RaiseFieldEvents(record, intake::BoreholeConfirmation(keys.projectID, keys.boreholeID,
                                                        keys.boreholeName));
}

void TKarrowinDataManager::ProcessProjectFile(const std::string& name) {
  WriteProjectHistory(intake::ProjectKeyFromFileName(name));
}

const TKarrowinDataManager::FtpStep TKarrowinDataManager::kFtpSteps[5] = {
    {"GetLabResultsByFtp", "LabResults",
     {{"*.xml", "/Service/Uploads/Lab Results/", false, nullptr},
      {"*.pdf", "/EDMS/COAs/", false, nullptr}}},
    {"GetSamplesByFtp", "Samples",
     {{"*.xml", "/Service/Uploads/Samples/", false, &TKarrowinDataManager::ProcessSampleFile}}},
    {"GetStationsByFtp", "Stations", {{"*.xml", "/Service/Uploads/Stations/", true, nullptr}}},
    {"GetBoreholesByFtp", "Boreholes",
     {{"*.xml", "/Service/Uploads/Boreholes/", false,
       &TKarrowinDataManager::ProcessBoreholeFile}}},
    {"GetProjectsByFtp", "Projects",
     {{"*.xml", "/Service/Uploads/Projects/", false, &TKarrowinDataManager::ProcessProjectFile}}},
};

void TKarrowinDataManager::RunFtpStep(const char* name) {
  const FtpStep* step =
      std::find_if(std::begin(kFtpSteps), std::end(kFtpSteps),
                   [&](const FtpStep& s) { return std::strcmp(s.name, name) == 0; });
  try {
    OpenFtpFolder(step->remoteFolder);
    for (const FtpFetch& fetch : step->fetches)
      FetchFtpFiles(fetch.mask, fetch.localFolder, fetch.logEach, fetch.afterDownload);
    FtpClient->Close();
    ClearProblem(std::string("ftp-step:") + step->name);
  } catch (const std::exception&) {
    FtpStepFailed(step->name);
  }
}

void TKarrowinDataManager::GetLabResultsByFtp() { RunFtpStep("GetLabResultsByFtp"); }
void TKarrowinDataManager::GetSamplesByFtp() { RunFtpStep("GetSamplesByFtp"); }
void TKarrowinDataManager::GetStationsByFtp() { RunFtpStep("GetStationsByFtp"); }
void TKarrowinDataManager::GetBoreholesByFtp() { RunFtpStep("GetBoreholesByFtp"); }
void TKarrowinDataManager::GetProjectsByFtp() { RunFtpStep("GetProjectsByFtp"); }
