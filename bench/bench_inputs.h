// Deterministic inputs for the benchmarks, generated into a folder.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace bench {

// The scale of every input: "tiny" (KARROWIN_BENCH_SCALE=tiny) keeps each
// benchmark to a moment for CI; otherwise full size.
bool Tiny();

// A folder for generated inputs: $KARROWIN_BENCH_DIR, kept from run to run
// (the million-record history takes a while to make), else a temporary
// folder made once per process and removed at its end.
const std::string& InputDir();
bool KeptInputDir();
// The file system the service reads with, confined to that folder.
platform::FileSystem& InputFiles();
// An input opened for reading that way, confined to the input's folder (a
// measured child process is handed a path in its parent's folder).
std::unique_ptr<platform::ReadableFile> OpenInput(const std::string& path);

// A notification history file with `records` records.
std::string HistoryFile(size_t records);

// The history of a long-running service: a million records ("tiny": 2,000).
std::string BigHistoryFile();

// A schedule file of about `bytes` bytes.
std::string ScheduleFile(size_t bytes);

}  // namespace bench
