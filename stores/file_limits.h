// How large the files others may write into the store can be before the
// service refuses to read them. Each limit is checked on the descriptor the
// file is read from, before a byte is read, and a file read that way is read
// only to the size checked (see platform::ReadableFile). The service's own
// record files (the histories, the notices, the queue) have none: they are
// read a record at a time, whatever their size.
#pragma once

#include <cstdint>

namespace stores {

// The personnel file, the schedule file and its companion files, each; the
// largest schedules met are a third of it. Above it a drop-in is set aside
// as a copy of its first kOversizeKept bytes: enough to see what it was,
// while a copy of the limit itself would turn a file inflated without a
// byte on disk into 64 MiB of the store's disk at every cycle.
inline constexpr std::uint64_t kDropInLimit = 64ull << 20;
inline constexpr std::uint64_t kOversizeKept = 1ull << 20;
// A dropped settings file (the INI drop-in); above it, left where it is.
inline constexpr std::uint64_t kSettingsDropInLimit = 1ull << 20;
// The service's state file; above it, left where it is and not read.
inline constexpr std::uint64_t kStateFileLimit = 16ull << 20;
// A request file of --requeue (one digest a line); above it, left where it
// is and not applied.
inline constexpr std::uint64_t kRequestFileLimit = 64ull << 10;
// A task's schedule file in Service/Schedules, forwarded to the field by
// e-mail or FTP; above it, not forwarded, with one entry.
inline constexpr std::uint64_t kTaskScheduleLimit = 16ull << 20;
// The dead-letter file, when it is read whole (a requeue rewrites it);
// above it nothing is put back until a person shortens it.
inline constexpr std::uint64_t kDeadLetterLimit = 64ull << 20;

}  // namespace stores
