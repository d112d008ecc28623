// The mail handlers for field records. Each looks at the subject of the
// message just retrieved and acts only on the reports meant for it; a
// failure ends that handler alone, logged.
#pragma once

#include "intake/context.h"
#include "intake/report.h"
#include "net/mime.h"

namespace intake {

void ProcessSampleMessage(const Context& ctx, const net::ReceivedMail& mail, Report& report);
void ProcessStationMessage(const Context& ctx, const net::ReceivedMail& mail, Report& report);
void ProcessBoreholeMessage(const Context& ctx, const net::ReceivedMail& mail, Report& report);
void ProcessProjectMessage(const Context& ctx, const net::ReceivedMail& mail, Report& report);

}  // namespace intake
