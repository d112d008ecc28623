/*
 * Carries out what the handlers of one report write and queue, and remembers enough to undo those
 * appends and events. Append and Queue act at once and note a failure in failed_ instead of
 * returning it; HandleReport runs the handlers and takes everything back if one threw or failed_
 * is set. Describe copies what was gathered into a journal record, and has to run before any
 * take-back, which empties the appends and drops the events.
 */
#include "intake/report.h"

#include <algorithm>

#include "datafolder/problem_kinds.h"
#include "dispatch/dispatch.h"
#include "platform/strings.h"

namespace intake {

// Events from this queue position on count as this report's, so nothing else may change the queue
// while the report is being handled.
Report::Report(const Context& ctx, Outcome& outcome)
    : ctx_(ctx), outcome_(outcome), queuedBefore_(ctx.queue.size()) {}

void Report::Append(const std::string& path, const std::string& record,
                    datafolder::NewFile newFile) {
  // Only the first append to a path asks for the size before it. With 100 bytes in the file and
  // two records of 30, a take-back must return to 100, not to 130.
  const bool first = std::none_of(appends_.begin(), appends_.end(),
                                  [&](const auto& noted) { return noted.first == path; });
  // Stays in place when no size was asked for or none was reported; other negative sizes make
  // TakeBack remove the file.
  constexpr std::int64_t kNotOpened = -2;
  std::int64_t before = kNotOpened;
  if (!datafolder::AppendStoreRecord(ctx_.files, ctx_.log, path, record, newFile,
                                     "the report stays on its server", first ? &before : nullptr))
    failed_ = true;
  // What the first append found is what a take-back returns the file to.
  if (before != kNotOpened) appends_.emplace_back(path, before);
}

void Report::Queue(SAMPLESPACE::SEvent event) {
  ctx_.queue.push_back(std::move(event));
  ++outcome_.eventsRaised;
  // What a report queues is synced with the rest of it, before the report
  // leaves its server.
  if (!ctx_.saveQueueMirror(platform::Durability::Later)) failed_ = true;
}

void Report::TakeBack() {
  for (const auto& [path, size] : appends_) {
    const platform::Status s = size < 0
                                   ? ctx_.files.Remove(path)
                                   : ctx_.files.Truncate(path, static_cast<std::uint64_t>(size));
    if (!s.ok() && !s.missing())
      ctx_.log.ReportProblem("error", datafolder::problem::kTakeBack.Key(path),
                             "Cannot take back what a report wrote to " + path + " (" + s.reason() +
                                 "); handled again, the report leaves its entry there twice");
  }
  // Emptied so that a second call does not cut the files again.
  appends_.clear();
  if (ctx_.queue.size() <= queuedBefore_) return;
  ctx_.queue.resize(queuedBefore_);
  // The mirror saved by Queue still holds the dropped events.
  ctx_.saveQueueMirror(platform::Durability::Now);
}

namespace {

void AddOnce(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// A store path as the journal keeps it: from the store's root on.
std::string InStore(const Context& ctx, const std::string& path) {
  // The slash test keeps a root /data/store from matching /data/store2/a; /data/store/a becomes
  // /a, its leading slash kept.
  for (const std::string* root : {&ctx.prefs.DatastoreDir, &ctx.paths.StartStoreDir})
    if (!root->empty() && path.starts_with(*root) && path.size() > root->size() &&
        path[root->size()] == '/')
      return path.substr(root->size());
  return path;
}

}  // namespace

void Report::Recognised(const std::string& kind) { AddOnce(kinds_, kind); }
void Report::Filed(const std::string& path) { AddOnce(filed_, path); }
// Looks only at the label's first occurrence and the rest of that line: "Project ID: P12" is
// present, while "Project ID:" followed by blanks or a line end is noted as missing.
void Report::Needs(const std::string& text, const char* label) {
  const std::string labelled = std::string(label) + ":";
  const size_t at = text.find(labelled);
  if (at != std::string::npos) {
    const size_t from = at + labelled.size();
    const size_t end = std::min(text.find_first_of("\r\n", from), text.size());
    if (!platform::Trim(std::string_view(text).substr(from, end - from)).empty()) return;
  }
  AddOnce(missing_, label);
}

void Report::Describe(stores::JournalRecord* record) const {
  record->kinds = kinds_;
  record->missing = missing_;
  for (const std::string& path : filed_) record->files.push_back(InStore(ctx_, path));
  for (const auto& [path, size] : appends_) record->history.push_back(InStore(ctx_, path));
  for (size_t i = queuedBefore_; i < ctx_.queue.size(); ++i) {
    const SAMPLESPACE::SEvent& event = ctx_.queue[i];
    stores::JournalEvent e{event.Event, {}};
    for (const dispatch::RecipientEntry& r : dispatch::ParsePersonnelList(event.Personnel)) {
      const std::string name = std::string(platform::Trim(r.FirstName + " " + r.LastName));
      e.recipients.push_back(name.empty() ? r.Text : name);
    }
    record->events.push_back(std::move(e));
  }
}

// An exception goes on to the caller after the take-back, while a failed write or queue save gives
// false.
bool HandleReport(Report& report, const std::function<void()>& handle) {
  try {
    handle();
  } catch (...) {
    report.TakeBack();
    throw;
  }
  if (!report.failed()) return true;
  report.TakeBack();
  return false;
}

}  // namespace intake
