// When a tick checks an intake server (the mailbox, the FTP server) before
// using it. The start checks each once. A configured server that did not
// answer is checked again at the start of every tick until it answers, so
// a server that comes up after this machine (after a power cut) is used
// from the first tick it answers; a server whose settings a take-over
// changed is checked at the next tick. A server without a name is not
// configured: no tick checks it, and it counts as no failure.
#pragma once

namespace service {

struct ServerWatch {
  bool down = false;     // configured, and did not answer at its last check
  bool checked = false;  // checked since the last tick began: by the start
  bool changed = false;  // a take-over changed its settings since its last check
};

// Whether this tick checks the server before it is used.
bool CheckThisTick(const ServerWatch& watch, bool configured);

// What a check changed, for the log: the outage is told once when it
// begins (or goes on with settings a take-over changed), and once when it
// ends.
enum class ServerChange { None, WentDown, CameBack };

// Notes the answer of a check.
ServerChange NoteCheck(ServerWatch* watch, bool configured, bool answered);

}  // namespace service
