/*
 * Decides from a server's flags, and from whether it is configured, if a tick checks it, and folds
 * each answer back into those flags.
 */
#include "service/server_watch.h"

namespace service {

bool CheckThisTick(const ServerWatch& watch, bool configured) {
  if (!configured) return false;
  return watch.changed || (watch.down && !watch.checked);
}

ServerChange NoteCheck(ServerWatch* watch, bool configured, bool answered) {
  // Read first, because the next three lines overwrite both.
  const bool wasDown = watch->down, changed = watch->changed;
  watch->down = configured && !answered;
  watch->checked = true;
  watch->changed = false;
  if (watch->down && (!wasDown || changed)) return ServerChange::WentDown;
  if (!watch->down && wasDown) return ServerChange::CameBack;
  return ServerChange::None;
}

}  // namespace service
