#include "datafolder/problem_kinds.h"
#include "intake/release.h"
#include "net/oauth_tokens.h"
#include "service/data_manager.h"

void TKarrowinDataManager::Timer1Timer() {
  // What the folder holds from here on, the tick's drain covers.
  mailWatch.Pause(mailWatchSettings);
  lastTick = TickSummary();
  // A tick that ends early is a tick too: --status shows what it did, and
  // its summary counts the failure that ended it.
  try {
    TickSteps();
  } catch (const std::exception& e) {
    ReportProblem("error", datafolder::problem::kTick.Key(),
                  std::string("Poll cycle ended early: ") + e.what());
    EndTick();
    throw;
  }
  ClearProblem(datafolder::problem::kTick.Key());
  EndTick();
}

void TKarrowinDataManager::EndTick() {
  state.lastTick = Clock.Now();
  // What the log counted: every store file or folder that could not be
  // read or written, every problem met (the start's too, before the first
  // tick); the steps and the server checks counted their own.
  lastTick.failures += serviceLog.TakeFailures();
  WriteState();
  // A state file that cannot be written is a failure of this tick as well,
  // though only stdout and the journal can tell it.
  lastTick.failures += serviceLog.TakeFailures();
}

void TKarrowinDataManager::TickSteps() {
  dispatchTick = {};  // each tick tries the e-mail server again
  CheckPrefsDropIn();
  // Released before the intake, which then handles them in this tick.
  intake::ApplyReleaseRequests(Files, serviceLog, Prefs.DatastoreDir);
  // A token meant for one tick, and the last tick's token failures, go.
  for (net::OAuthTokens* tokens : {LabMailTokens.get(), EMailTokens.get()})
    if (tokens) tokens->NewTick();
  RecheckServers();
  if (Delivered(Paths.PersonnelFile)) ReadPersonnel();
  if (Delivered(Paths.ScheduleFile)) ReadSchedule();
  WorkMoved("tick", 1);
  if (FtpAvailable) {
    GetLabResultsByFtp();
    GetSamplesByFtp();
    GetStationsByFtp();
    GetBoreholesByFtp();
    GetProjectsByFtp();
  }
  WorkMoved("tick", 2);
  if (PopAvailable) MailLoop();
  SendWaitingReceipts();
  SendWaitingAnswers();
  WorkMoved("tick", 3);
  LoadQueueFile();
  ApplyRequeueRequests();
  RaiseRequiredEvents();
  CheckCompliance();
  WorkMoved("tick", 4);
  ProcessQueue();
}
