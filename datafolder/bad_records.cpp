/*
 * Moves unreadable byte ranges of a file into a separate file beside it and rewrites the file
 * without them. SetAsideBadRecords works out the good ranges as the gaps between the bad ones,
 * then calls WriteRanges twice on the same open source: first for the bad bytes, then for the
 * good. The order matters, because the second call replaces the only other copy of the bad bytes.
 */
#include "datafolder/bad_records.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/datetime.h"

namespace datafolder {
namespace {

std::string Stamp(double now) {
  platform::DateTimeParts t = platform::DecodeDateTime(now);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return stamp;
}

// Appends the bytes of `ranges` of `from` to `to`.
platform::Status CopyRanges(platform::ReadableFile& from, const std::vector<ByteRange>& ranges,
                            platform::WritableFile& to) {
  std::string buffer(1 << 20, '\0');
  for (const ByteRange& range : ranges) {
    // A read may return less than asked, so the position advances by what arrived.
    for (std::uint64_t at = range.begin; at < range.end;) {
      size_t got = 0;
      const size_t want =
          static_cast<size_t>(std::min<std::uint64_t>(buffer.size(), range.end - at));
      platform::Status s = from.Read(at, want, buffer.data(), &got);
      // Without this, a file shorter than its ranges would keep the loop running for ever, since
      // `at` would no longer advance.
      if (s.ok() && got == 0) s = platform::Status::Error(EIO, "the file ended early");
      if (s.ok()) s = to.Append(std::string_view(buffer.data(), got));
      if (!s.ok()) return s;
      at += got;
    }
  }
  return platform::Status();
}

// A file at `to` holding the bytes of `ranges` of `from`, in their place
// at once.
platform::Status WriteRanges(platform::FileSystem& files, platform::ReadableFile& from,
                             const std::vector<ByteRange>& ranges, const std::string& to) {
  std::unique_ptr<platform::WritableFile> out;
  platform::Status s = files.CreateTemporary(to, platform::NewFileMode::Shared, &out);
  if (!s.ok()) return s;
  s = CopyRanges(from, ranges, *out);
  // Synced before the rename, so that after a crash the final name does not stand for contents
  // that never reached the disk.
  if (s.ok()) s = out->Sync();
  // Closed even after a failure, but an earlier error is the one reported.
  const platform::Status closed = out->Close();
  if (s.ok()) s = closed;
  if (s.ok()) s = files.Rename(out->path(), to);
  if (!s.ok()) {
    files.Remove(out->path());
    return s;
  }
  // The rename is a change to the folder, which needs a sync of its own to last.
  return files.SyncFolder(platform::ParentFolder(to));
}

}  // namespace

std::string BadFilePath(platform::FileSystem& files, const std::string& path, double now) {
  const std::string first = path + ".bad-" + Stamp(now);
  std::string bad = first;
  // The first name has no number, so a second file within the same second gets "-2".
  for (int n = 2; files.Kind(bad) != platform::FileKind::Missing; ++n)
    bad = first + "-" + std::to_string(n);
  return bad;
}

std::string SetAsideBadRecords(platform::FileSystem& files, const std::string& path,
                               const std::vector<ByteRange>& bad, double now, std::string* keptIn) {
  std::unique_ptr<platform::ReadableFile> file;
  platform::Status s = files.OpenForReading(path, &file);
  if (!s.ok())
    return "Cannot read " + path + " to set aside the records that cannot be read (" + s.reason() +
           ")";
  // The ranges must be in order and apart. For 10 bytes with bad {0,2}, {4,6}, {9,10}, the good
  // ones are {2,4} and {6,9}, and badBytes is 5.
  std::vector<ByteRange> good;
  std::uint64_t at = 0, badBytes = 0;
  for (const ByteRange& range : bad) {
    if (range.begin > at) good.push_back({at, range.begin});
    at = range.end;
    badBytes += range.end - range.begin;
  }
  if (at < file->size()) good.push_back({at, file->size()});

  const std::string badPath = BadFilePath(files, path, now);
  const std::string what = path + " holds " + std::to_string(badBytes) + " bytes in " +
                           std::to_string(bad.size()) + (bad.size() == 1 ? " place" : " places") +
                           " that cannot be read as records, skipped";
  // The bad bytes are kept before the file is rewritten without them.
  s = WriteRanges(files, *file, bad, badPath);
  if (!s.ok())
    return what + "; they cannot be kept in " + badPath + " (" + s.reason() +
           "), so the file is left as it is";
  // Set before the rewrite, so the caller learns the name even if the rewrite fails.
  if (keptIn) *keptIn = badPath;
  s = WriteRanges(files, *file, good, path);
  if (!s.ok())
    return what + " and kept in " + badPath + "; the file cannot be rewritten without them (" +
           s.reason() + ")";
  return what + "; they are kept in " + badPath + ", and the file was rewritten without them";
}

}  // namespace datafolder
