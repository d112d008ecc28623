// What a start puts back in the store before anything reads it.
#pragma once

#include <string>

#include "stores/context.h"
#include "stores/drop_ins.h"

namespace stores {

// In this order: the drop-ins a service that died while reading them left
// claimed go back where they are delivered; the backups of the schedule
// and personnel files go back where nothing is delivered, so that the start
// reads them again; a missing queue file is restored from `queueMirror`,
// the queue's mirror, when that holds events. `sightings` as DropIns takes
// them.
void RestoreAtStart(const Context& ctx, Sightings* sightings, const std::string& queueMirror);

}  // namespace stores
