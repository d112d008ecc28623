// What the dispatch works with: the store (settings, paths, clock, files,
// log), the people, the clients, and what it keeps within a tick; and the
// event one dispatch delivers, with what it records of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "net/clients.h"
#include "records/records.h"
#include "stores/context.h"

namespace dispatch {

// What the dispatch keeps from one message to the next within a tick; each
// tick starts with a fresh one.
struct TickState {
  // Why the e-mail route failed in this tick; empty while it works.
  std::string mailRouteFailure;
};

struct Context : stores::Context {
  const TPersonnel& personnel;
  net::SmtpClient& smtp;
  net::HttpClient& webCopy1;  // the SMS gateway
  net::FtpClient& ftp;
  TickState& tick;
};

// The event one dispatch delivers, and what it records of it: the first
// e-mail or SMS outcome writes the dispatch's own history record, and every
// internal message a record of its own.
struct Delivering {
  SAMPLESPACE::SEvent event;
  // The dispatch's own record is still to be written.
  bool historyPending = false;
  // The records in the history, those of this dispatch among them: the
  // next one written is numbered after them.
  size_t historyRecords = 0;
  // What the route being taken recorded, and whether it was the
  // dispatch's own record.
  std::optional<SAMPLESPACE::SEvent> record;
  bool ownRecord = false;
};

}  // namespace dispatch
