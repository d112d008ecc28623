#include "intake/ftp_intake.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

#include "datafolder/problem_kinds.h"
#include "datafolder/store_layout.h"
#include "intake/attachment_filing.h"
#include "intake/field_events.h"
#include "intake/file_name_keys.h"
#include "intake/history_files.h"
#include "intake/intake_ledger.h"
#include "intake/intake_service.h"
#include "intake/journal_records.h"
#include "intake/report.h"
#include "intake/settle.h"
#include "net/ftp_client.h"

namespace intake {

namespace {

// What is done with a file once it is downloaded, for the report it is.
using FtpFileHandler = void (*)(const Context& ctx, Report& report, const std::string& name);

// One file mask of a step: its files go into a local folder.
struct FtpFetch {
  const char* mask;
  const char* localFolder;  // under DatastoreDir
  const char* kind;         // of report, for the journal
  bool logEach;
  FtpFileHandler afterDownload;  // may be null
};

void OpenFtpFolder(net::FtpClient& ftp, const char* folder) {
  ftp.Open();
  ftp.ChangeToParentDir();
  ftp.ChangeCurrentDir("Uploads");
  ftp.ChangeCurrentDir(folder);
}

// A download that passes the size limit ends there: a listing without
// sizes, or a file that grew since it was listed, cannot fill the disk.
class LimitedFile : public platform::WritableFile {
 public:
  LimitedFile(platform::WritableFile& file, std::int64_t limit) : file_(file), left_(limit) {}
  const std::string& path() const override { return file_.path(); }
  std::uint64_t size() const override { return file_.size(); }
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

// The download goes into a temporary file beside `local`, renamed over it
// once whole: a partial download is never taken for a record, and a link
// planted at `local` is replaced, not followed. It is synced with the rest
// before the file is deleted on the server. With the settle rule on, a
// download that is not the file as listed (it changed meanwhile) is thrown
// away, and false returned: the file is taken at a later cycle.
bool DownloadFtpFile(const Context& ctx, net::FtpClient& ftp, const net::RemoteFile& listed,
                     const std::string& local) {
  const std::string& name = listed.name;
  const std::string folder = platform::ParentFolder(local);
  platform::Status s = ctx.files.CreateFolders(folder);
  if (!s.ok())
    throw std::runtime_error("cannot create the folder " + folder + " (" + s.reason() + ")");
  std::unique_ptr<platform::WritableFile> file;
  s = ctx.files.CreateTemporary(local, platform::NewFileMode::Shared, &file);
  if (!s.ok()) throw std::runtime_error("cannot write " + local + " (" + s.reason() + ")");
  try {
    LimitedFile limited(*file, config::MaxReportBytes(ctx.prefs));
    try {
      ftp.GetFile(name, limited);
    } catch (const std::exception&) {
      if (!limited.passed()) throw;
      throw std::runtime_error("the file is larger than [Other] MaxReportMB=" +
                               std::to_string(ctx.prefs.MaxReportMB));
    }
    const auto downloaded = static_cast<std::int64_t>(file->size());
    s = file->Close();
    if (ctx.prefs.SettleSeconds > 0 && !UnchangedByDownload(listed, downloaded, ftp.Look(name))) {
      ctx.files.Remove(file->path());
      return false;
    }
    if (s.ok()) s = ctx.files.Rename(file->path(), local);
    if (!s.ok()) throw std::runtime_error("cannot write " + local + " (" + s.reason() + ")");
  } catch (...) {
    file->Close();
    ctx.files.Remove(file->path());
    throw;
  }
  return true;
}

// Whether `file` has stayed as it is for [FTP] SettleSeconds (see
// settle.h). A listing without exact times is completed by one look at the
// file (MDTM and SIZE); without a time even then, by sizes seen in two
// cycles, noted in the ledger. A time more than a minute ahead of ours sets
// `*ahead`.
bool Settled(const Context& ctx, net::FtpClient& ftp, IntakeLedger& ledger, const char* localFolder,
             std::int64_t now, net::RemoteFile& file, bool* ahead) {
  if (file.modified < 0) {
    try {
      const net::RemoteFile looked = ftp.Look(file.name);
      file.modified = looked.modified;
      if (file.size < 0) file.size = looked.size;
    } catch (const net::NetError&) {
      return false;  // gone meanwhile, or a failing session the next call meets
    }
  }
  const int settleSeconds = ctx.prefs.SettleSeconds;
  if (file.modified >= 0) {
    const Settle settle = SettleByTime(file.modified, now, settleSeconds);
    if (settle == Settle::Ahead && !*ahead) {
      *ahead = true;
      const std::string folder = ctx.prefs.DatastoreDir + localFolder;
      ctx.log.ReportProblem(
          "ftp", datafolder::problem::kFtpClock.Key(folder),
          "FTP file " + file.name + " for " + folder + " was changed " +
              std::to_string(file.modified - now) +
              " s ahead of this machine's clock; files are taken only once the time they name "
              "has passed by [FTP] SettleSeconds: set the FTP server's clock and this one's right");
    }
    return settle == Settle::Settled;
  }
  const std::optional<SizeLook> earlier = ledger.FtpSeen(localFolder, file.name);
  if (SettledBySize(earlier, file.size, now, settleSeconds)) return true;
  if (!earlier || earlier->size != file.size || earlier->seen > now)
    ledger.NoteFtpSeen(localFolder, file.name, {file.size, now});
  return false;
}

void ProcessSampleFile(const Context& ctx, Report& report, const std::string& name) {
  const SampleFileKeys keys = SampleKeysFromFileName(name);
  FieldRecord record;
  record.byFtp = true;
  record.projectID = keys.projectID;
  record.stationName = keys.stationName;
  record.sampleNumber = keys.sampleNumber;
  RaiseFieldEvents(ctx, report, record,
                   SampleConfirmation(keys.projectID, keys.sampleNumber, keys.stationName));
}

void ProcessBoreholeFile(const Context& ctx, Report& report, const std::string& name) {
  const BoreholeFileKeys keys = BoreholeKeysFromFileName(name);
  WriteBoreholeHistory(ctx, report, keys.projectID, keys.boreholeName);
  FieldRecord record;
  record.borehole = true;
  record.byFtp = true;
  record.projectID = keys.projectID;
  record.boreholeID = keys.boreholeID;
  RaiseFieldEvents(ctx, report, record,
                   BoreholeConfirmation(keys.projectID, keys.boreholeID, keys.boreholeName));
}

void ProcessProjectFile(const Context& ctx, Report& report, const std::string& name) {
  WriteProjectHistory(ctx, report, ProjectKeyFromFileName(name));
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
void FetchFtpFiles(const Context& ctx, net::FtpClient& ftp, const std::string& remoteFolder,
                   const FtpFetch& fetch, Outcome& outcome) {
  const char* localFolder = fetch.localFolder;
  const std::string folder = ctx.prefs.DatastoreDir + localFolder;
  IntakeLedger ledger(ctx.files, ctx.prefs.DatastoreDir);
  const std::vector<net::RemoteFile> files = ftp.GetList(fetch.mask);
  std::vector<std::string> names;
  for (const net::RemoteFile& file : files) names.push_back(file.name);
  KeepIntakeLedger(ctx.log, ledger, ledger.ForgetUnlistedFtpFiles(localFolder, names));
  std::vector<std::string> taken;
  const bool settling = ctx.prefs.SettleSeconds > 0;
  const std::int64_t now = settling ? ctx.clock.UnixNow() : 0;
  bool ahead = false;
  for (net::RemoteFile file : files) {
    const std::string& name = file.name;
    // What the journal is told of a file that stays on the server: the
    // reason it was just given.
    auto journalKept = [&](const std::string& digest) {
      JournalKept(ctx, FtpRecord(ctx, remoteFolder, name, file.size, digest),
                  outcome.keptOnServer.back().second);
    };
    if (ctx.progress) ctx.progress("taking " + folder + name, 0);
    if (IsUnsafeName(name)) {
      ctx.log.ReportProblem("ftp", datafolder::problem::kUnsafeFtpName.Key(folder + name),
                            "Remote file name \"" + name + "\" for " + folder +
                                " is unsafe; the file stays on the server");
      outcome.Keep("FTP file \"" + name + "\" for " + folder, "its name is unsafe");
      journalKept("");
      continue;
    }
    if (ledger.FtpKeptAside(localFolder, name, file.size)) {
      KeepAside("FTP file " + name + " for " + folder, outcome);
      journalKept(AsideDigest(ledger, "ftp\t" + std::string(localFolder) + name + "\t"));
      continue;
    }
    // One still being written is left alone, unlogged and unrecorded, until
    // it has settled.
    if (settling && !Settled(ctx, ftp, ledger, localFolder, now, file, &ahead)) {
      outcome.notes.push_back("FTP file " + name + " for " + folder +
                              " left for a later cycle: it changed in the last " +
                              std::to_string(ctx.prefs.SettleSeconds) + " s");
      continue;
    }
    if (file.size > config::MaxReportBytes(ctx.prefs)) {
      ctx.log.ReportProblem(
          "ftp",
          datafolder::problem::kTooLarge.Key(folder + name + ":" + std::to_string(file.size)),
          "Remote file " + name + " for " + folder + " is " + std::to_string(file.size) +
              " bytes, more than [Other] MaxReportMB=" + std::to_string(ctx.prefs.MaxReportMB) +
              "; it stays on the server");
      outcome.Keep("FTP file " + name + " for " + folder, "it is larger than [Other] MaxReportMB");
      journalKept("");
      continue;
    }
    const std::string local = folder + StoreName(ctx, "ftp", folder, name);
    if (fetch.logEach) ctx.log.Write("Service", "Get station by ftp " + local);
    const std::string key = datafolder::problem::kFtpGet.Key(local);
    try {
      if (!DownloadFtpFile(ctx, ftp, file, local)) {
        outcome.notes.push_back("FTP file " + name + " for " + folder +
                                " left for a later cycle: it changed while it was downloaded");
        continue;
      }
    } catch (const std::exception& e) {
      // The file stays on the server for the next tick.
      ctx.log.ReportProblem("ftp", key,
                            "Download of " + name + " to " + local + " failed: " + e.what() +
                                "; the file stays on the server");
      outcome.Keep("FTP file " + name + " for " + folder,
                   std::string("its download failed: ") + e.what());
      journalKept("");
      continue;
    }
    ctx.log.ClearProblem(key);
    const std::string entry = FtpEntry(ctx.files, localFolder, name, local);
    const bool takenBefore = !entry.empty() && ledger.Has(entry);
    if (!takenBefore) {
      // A death of the process while the file is processed is laid at its
      // door (an unreadable download has no entry to lay it on).
      std::optional<HandlingMark> mark;
      if (!entry.empty()) mark.emplace(ledger, entry);
      Report report(ctx, outcome);
      if (!HandleReport(report, [&] {
            if (fetch.afterDownload) fetch.afterDownload(ctx, report, name);
          })) {
        outcome.Keep("FTP file " + name + " for " + folder, "the store could not be written");
        journalKept(DigestOfEntry(entry));
        continue;
      }
      report.Recognised(fetch.kind);
      report.Filed(local);
      stores::JournalRecord record =
          FtpRecord(ctx, remoteFolder, name, file.size, DigestOfEntry(entry));
      report.Describe(&record);
      record.outcome = stores::outcome::kHandled;
      JournalHandled(ctx, std::move(record));
      if (!mark || !mark->Handled() || !mark->written())
        ctx.log.ReportProblem("error", datafolder::problem::kIntakeLedger.Key(),
                              "Cannot write " + ledger.path() +
                                  "; a file taken now is taken again if the service stops before "
                                  "the FTP server deletes it");
      ++outcome.ftpFilesTaken;
    }
    taken.push_back(name);
  }
  if (!ahead) ctx.log.ClearProblem(datafolder::problem::kFtpClock.Key(folder));
  // Files the store cannot put on disk stay on the server; the ledger knows
  // them, so the next tick only deletes them.
  if (taken.empty() || !SyncStore(ctx)) return;
  std::vector<std::string> deleted;
  try {
    for (const std::string& name : taken) {
      ftp.Delete(name);
      deleted.push_back(name);
    }
  } catch (...) {
    KeepIntakeLedger(ctx.log, ledger, ledger.ForgetFtpFiles(localFolder, deleted));
    throw;
  }
  KeepIntakeLedger(ctx.log, ledger, ledger.ForgetFtpFiles(localFolder, deleted));
}

// Each step empties one folder under the server's Uploads folder.
struct FtpStep {
  const char* name;
  const char* remoteFolder;
  std::vector<FtpFetch> fetches;
};

const FtpStep kFtpSteps[5] = {
    {"GetLabResultsByFtp",
     "LabResults",
     {{"*.xml", datafolder::kLabResultUploads, "lab results", false, nullptr},
      {"*.pdf", datafolder::kCertificatesFolder, "certificate", false, nullptr}}},
    {"GetSamplesByFtp",
     "Samples",
     {{"*.xml", datafolder::kSampleUploads, "sample", false, &ProcessSampleFile}}},
    {"GetStationsByFtp",
     "Stations",
     {{"*.xml", datafolder::kStationUploads, "station", true, nullptr}}},
    {"GetBoreholesByFtp",
     "Boreholes",
     {{"*.xml", datafolder::kBoreholeUploads, "borehole", false, &ProcessBoreholeFile}}},
    {"GetProjectsByFtp",
     "Projects",
     {{"*.xml", datafolder::kProjectUploads, "project", false, &ProcessProjectFile}}},
};

// A file of the folder that none of its masks takes stays there: told once,
// so that a report uploaded under a wrong name is found in the journal.
void JournalUnmatchedFiles(const Context& ctx, net::FtpClient& ftp, const std::string& remoteFolder,
                           const FtpStep& step) {
  if (!ctx.journal) return;
  std::string masks;
  for (const FtpFetch& fetch : step.fetches)
    masks += (masks.empty() ? "" : ", ") + std::string(fetch.mask);
  for (const net::RemoteFile& file : ftp.GetList("*")) {
    const bool taken =
        std::any_of(step.fetches.begin(), step.fetches.end(),
                    [&](const FtpFetch& f) { return net::MaskMatches(f.mask, file.name); });
    if (taken) continue;
    const std::string why = std::string(stores::kMatchesNoPattern) + " (" + masks + ")";
    JournalKept(ctx, FtpRecord(ctx, remoteFolder, file.name, file.size, ""), why);
  }
}

void FtpStepFailed(const Context& ctx, net::FtpClient& ftp, const char* step, Outcome& outcome) {
  const std::string what = CurrentFailure();
  ++outcome.failures;
  // The cause usually persists from tick to tick; say it once until it heals.
  ctx.log.ReportProblem("error", datafolder::problem::kFtpStep.Key(step),
                        std::string(step) + " failed: " + what, datafolder::Counting::kByStep);
  try {
    ftp.Close();
  } catch (...) {
  }
}

}  // namespace

Outcome RunFtpStep(const Context& ctx, net::FtpClient& ftp, const char* name) {
  Outcome outcome;
  const FtpStep* step =
      std::find_if(std::begin(kFtpSteps), std::end(kFtpSteps),
                   [&](const FtpStep& s) { return std::strcmp(s.name, name) == 0; });
  try {
    OpenFtpFolder(ftp, step->remoteFolder);
    const std::string remoteFolder = std::string("Uploads/") + step->remoteFolder;
    for (const FtpFetch& fetch : step->fetches)
      FetchFtpFiles(ctx, ftp, remoteFolder, fetch, outcome);
    JournalUnmatchedFiles(ctx, ftp, remoteFolder, *step);
    ftp.Close();
    ctx.log.ClearProblem(datafolder::problem::kFtpStep.Key(step->name));
  } catch (const std::exception&) {
    FtpStepFailed(ctx, ftp, step->name, outcome);
  }
  return outcome;
}

}  // namespace intake
