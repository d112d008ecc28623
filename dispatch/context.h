// What the dispatch works with: the settings, the store, the clock, the
// files, the log, the people, the clients, the event being dispatched, and
// where its records go besides the history file. The service builds one for
// each of its dispatch operations.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "config/prefs.h"
#include "datafolder/data_folder.h"
#include "datafolder/service_log.h"
#include "dispatch/delivery.h"
#include "net/clients.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "records/records.h"

namespace dispatch {

// What the dispatch keeps from one message to the next within a tick; each
// tick starts with a fresh one.
struct TickState {
  // Why the e-mail route failed in this tick; empty while it works.
  std::string mailRouteFailure;
};

struct Context {
  const config::SPrefs& prefs;
  const datafolder::StorePaths& paths;
  platform::Clock& clock;
  platform::FileSystem& files;
  datafolder::ServiceLog& log;
  const TPersonnel& personnel;
  net::SmtpClient& smtp;
  net::HttpClient& webCopy1;  // the SMS gateway
  net::FtpClient& ftp;
  TickState& tick;
  // The event being dispatched, and whether its history record is still to
  // be written: the first e-mail or SMS outcome of the dispatch writes it.
  SAMPLESPACE::SEvent& currentEvent;
  bool& historyPending;
  // Takes a record into the history in memory; returns how many records it
  // holds now, the record's HistoryID.
  std::function<size_t(const SAMPLESPACE::SEvent&)> remember;
  // Told as the dispatch goes, so that a later attempt at the event (after
  // a failure or a crash) repeats neither: a route taken for a recipient,
  // and the dispatch's history record written.
  std::function<void(int personnelID, Route route)> served;
  std::function<void()> historyWritten;
};

}  // namespace dispatch
