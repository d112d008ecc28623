#include "datafolder/torn_tail.h"

#include <cstring>

#include "datafolder/bad_records.h"
#include "datafolder/problem_kinds.h"

namespace datafolder {
namespace {

constexpr size_t npos = std::string_view::npos;

// The last "\r\n<" that opens an element rather than closing one.
size_t LastRecordStart(std::string_view text) {
  // Line by line from the end: memrchr is much faster than rfind of the
  // three bytes, which steps back one byte at a time.
  for (size_t end = text.size(); end > 0;) {
    const void* found = memrchr(text.data(), '\n', end);
    if (!found) return npos;
    const size_t at = static_cast<const char*>(found) - text.data();
    if (at > 0 && text[at - 1] == '\r' && at + 1 < text.size() && text[at + 1] == '<' &&
        (at + 2 >= text.size() || text[at + 2] != '/'))
      return at - 1;
    end = at;
  }
  return npos;
}

// The end of the element that begins with the first '<' of `record`, just
// past its closing '>'; npos when the record ends first.
size_t RecordEnd(std::string_view record) {
  int depth = 0;
  for (size_t at = record.find('<'); at != npos; at = record.find('<', at)) {
    size_t close = record.find('>', at);
    if (close == npos) return npos;
    const char kind = at + 1 < record.size() ? record[at + 1] : '\0';
    if (kind == '/') {
      --depth;
    } else if (kind != '?' && kind != '!' && record[close - 1] != '/') {
      ++depth;
    }
    at = close + 1;
    if (depth <= 0) return at;
  }
  return npos;
}

bool Blank(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

}  // namespace

size_t TornTailStart(std::string_view text) {
  const size_t start = LastRecordStart(text);
  if (start == npos) return npos;
  const size_t end = RecordEnd(text.substr(start));
  if (end == npos) return start;
  size_t after = start + end;
  if (after < text.size() && text[after] == '\n') ++after;  // the line feed ending the write
  return Blank(text.substr(after)) ? npos : after;
}

std::string RepairTornTail(platform::FileSystem& files, const std::string& path, double now,
                           std::string* keptIn) {
  std::uint64_t size = 0;
  // What is no file (missing, or a link or FIFO in its place) is left to
  // the reader or writer that meets it.
  if (path.empty() || !files.IsFile(path)) return "";
  platform::Status s = files.FileSize(path, &size);
  if (!s.ok()) return "Cannot read " + path + " to check its last record (" + s.reason() + ")";
  // A record is short: the file's end usually holds the last one whole.
  std::uint64_t window = 65536;
  std::uint64_t offset = 0;
  std::string tail;
  for (;;) {
    offset = size > window ? size - window : 0;
    s = files.ReadFileFrom(path, offset, &tail);
    if (!s.ok()) return "Cannot read " + path + " to check its last record (" + s.reason() + ")";
    if (offset == 0 || LastRecordStart(tail) != npos) break;
    window *= 4;
  }
  const size_t cut = TornTailStart(tail);
  if (cut == npos) return "";

  const std::string bad = BadFilePath(files, path, now);
  const std::string torn = tail.substr(cut);
  const std::string what =
      path + " ended in a torn record (" + std::to_string(torn.size()) + " bytes)";
  // The torn bytes are kept before they are cut off, never the other way round.
  if (!files.WriteFileAtomic(bad, torn).ok())
    return what + " that cannot be kept in " + bad + "; the file is left as it is";
  if (keptIn) *keptIn = bad;
  if (!files.Truncate(path, offset + cut).ok())
    return what + " that cannot be cut off; the bytes are kept in " + bad;
  return what + ", cut back to its last complete record; the torn bytes are kept in " + bad;
}

void RepairTornTails(platform::FileSystem& files, ServiceLog& log,
                     const std::vector<std::string>& paths, double now) {
  for (const std::string& path : paths) {
    std::string keptIn;
    const std::string repair = RepairTornTail(files, path, now, &keptIn);
    if (repair.empty()) continue;
    log.ReportProblem("error", problem::kTornTail.Key(path), repair);
    if (!keptIn.empty()) log.NoteSetAside(keptIn, repair);
  }
}

}  // namespace datafolder
