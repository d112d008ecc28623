// The five FTP intake steps: each empties one upload folder of the FTP
// server into the store, in its own connection, file mask by file mask, and
// hands the record keys of the file names on.
#pragma once

#include "intake/context.h"
#include "net/clients.h"

namespace intake {

// Runs the step of that name ("GetSamplesByFtp", ...); a failure ends the
// step, logged, not the tick.
Outcome RunFtpStep(const Context& ctx, net::FtpClient& ftp, const char* name);

}  // namespace intake
