// A text message to one recipient through the SMS gateway. The outcome of
// the request is handled by one of the four WebCopy1 handlers, named after
// the downloader's events: the first outcome of a dispatch is logged (when
// it failed) and recorded in the history.
#pragma once

#include "dispatch/context.h"
#include "dispatch/delivery.h"
#include "records/records.h"

namespace dispatch {

// Texts `person` the notification of d.event. Returns after one of the
// four handlers has run.
Tally SendSms(const Context& ctx, Delivering& d, const ::SPersonnel& person);
Tally WebCopy1CopyDone(const Context& ctx, Delivering& d);
Tally WebCopy1ConnectError(const Context& ctx, Delivering& d);
Tally WebCopy1Error(const Context& ctx, Delivering& d);
Tally WebCopy1URLNotFound(const Context& ctx, Delivering& d);

}  // namespace dispatch
