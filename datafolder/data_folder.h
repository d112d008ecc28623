// Where the service keeps its settings and its log, under the machine's
// application data (the store's own layout is datafolder/store_layout.h).
#pragma once

#include <initializer_list>
#include <string>

#include "platform/file_system.h"

namespace datafolder {

// The folder of the machine's application data the service keeps its
// settings, log and locks in: "KOVA" there. The service works beneath it.
std::string AppDataRoot(const std::string& appDataDir);
// The application-data root with a trailing '/', then "KOVA/Karrowin4/".
std::string KarrowinRoot(const std::string& appDataDir);
std::string SettingsFilePath(const std::string& appDataDir);
std::string LogFilePath(const std::string& appDataDir);

// Creates root + each of `parts` in turn when missing (one level each).
// Failures are not reported; the caller meets the missing folder later.
std::string EnsureFolders(platform::FileSystem& files, std::string root,
                          std::initializer_list<const char*> parts);

}  // namespace datafolder
