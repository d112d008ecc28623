// What every step that works on the store is given: the settings, the
// paths of the store's files, the clock, the file system and the log. The
// intake, scheduling and dispatch contexts each hold one and add what their
// steps need besides.
#pragma once

#include "config/prefs.h"
#include "datafolder/service_log.h"
#include "datafolder/store_layout.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace stores {

struct Context {
  const config::SPrefs& prefs;
  const datafolder::StorePaths& paths;
  platform::Clock& clock;
  platform::FileSystem& files;
  datafolder::ServiceLog& log;
};

}  // namespace stores
