// A text message to one recipient through the SMS gateway. The outcome of
// the request is handled by one of the four WebCopy1 handlers, named after
// the downloader's events: the first outcome of a dispatch is logged (when
// it failed) and recorded in the history.
#pragma once

#include "dispatch/context.h"
#include "records/records.h"

namespace dispatch {

// Returns after one of the four handlers has run.
Tally SendSms(Context& ctx, const ::SPersonnel& person);
Tally WebCopy1CopyDone(Context& ctx);
Tally WebCopy1ConnectError(Context& ctx);
Tally WebCopy1Error(Context& ctx);
Tally WebCopy1URLNotFound(Context& ctx);

}  // namespace dispatch
