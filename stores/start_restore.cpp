#include "stores/start_restore.h"

#include "stores/queue_file.h"

namespace stores {

void RestoreAtStart(const Context& ctx, Sightings* sightings, const std::string& queueMirror) {
  const datafolder::StorePaths& p = ctx.paths;
  DropIns dropIns(ctx.files, ctx.log, ctx.clock, sightings);
  for (const std::string& path : datafolder::DropInFiles(p)) dropIns.ReturnClaimed(path);
  for (const std::string& file : datafolder::RestoredDropIns(p)) dropIns.Restore(file);
  QueueFiles(ctx.files, ctx.log, p.QueueFile, queueMirror).RestoreFromMirror();
}

}  // namespace stores
