#include "intake/report.h"

#include <algorithm>

namespace intake {

Report::Report(const Context& ctx, Outcome& outcome)
    : ctx_(ctx), outcome_(outcome), queuedBefore_(ctx.queue.size()) {}

void Report::Append(const std::string& path, const std::string& record,
                    datafolder::NewFile newFile) {
  const bool first = std::none_of(appends_.begin(), appends_.end(),
                                  [&](const auto& noted) { return noted.first == path; });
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
      ctx_.log.ReportProblem("error", "take-back:" + path,
                             "Cannot take back what a report wrote to " + path + " (" + s.reason() +
                                 "); handled again, the report leaves its entry there twice");
  }
  appends_.clear();
  if (ctx_.queue.size() <= queuedBefore_) return;
  ctx_.queue.resize(queuedBefore_);
  ctx_.saveQueueMirror(platform::Durability::Now);
}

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
