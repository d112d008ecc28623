#include "net/oauth_tokens.h"
#include "service/data_manager.h"

void TKarrowinDataManager::Timer1Timer() {
  lastTick = TickSummary();
  // A tick that ends early is a tick too: --status shows what it did.
  try {
    TickSteps();
  } catch (...) {
    state.lastTick = Clock.Now();
    WriteState();
    throw;
  }
  state.lastTick = Clock.Now();
  WriteState();
}

void TKarrowinDataManager::TickSteps() {
  dispatchTick = {};  // each tick tries the e-mail server again
  CheckPrefsDropIn();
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
  WorkMoved("tick", 3);
  LoadQueueFile();
  ApplyRequeueRequests();
  RaiseRequiredEvents();
  CheckCompliance();
  WorkMoved("tick", 4);
  ProcessQueue();
}
