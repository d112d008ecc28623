#include "stores/record_scan.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "datafolder/torn_tail.h"
#include "platform/convert.h"

namespace stores {
namespace {

constexpr size_t npos = std::string_view::npos;
constexpr size_t kChunk = 1 << 20;

// A record element inside another: the outer one was never closed.
struct NestedRecord {};

// The bytes of one record, for the XML reader.
class RecordBytes : public platform::ReadableFile {
 public:
  RecordBytes(const std::string& path, std::string_view bytes) : path_(path), bytes_(bytes) {}
  const std::string& path() const override { return path_; }
  platform::FileId id() const override { return {}; }
  std::uint64_t size() const override { return bytes_.size(); }
  unsigned mode() const override { return 0; }
  platform::Status Read(std::uint64_t offset, size_t n, char* buffer, size_t* got) override {
    *got = offset < bytes_.size() ? std::min<size_t>(n, bytes_.size() - offset) : 0;
    if (*got) std::memcpy(buffer, bytes_.data() + offset, *got);
    return platform::Status();
  }

 private:
  const std::string& path_;
  std::string_view bytes_;
};

// Where the next record line after `from` begins: its line break "\r\n",
// as the service writes it, or the '<' after a bare line feed; npos when
// none lies in `text`. `mark` is "\n<" and the element's name and ">".
size_t NextRecordLine(std::string_view text, std::string_view mark, size_t from) {
  if (from >= text.size()) return npos;
  // memmem skips ahead by the mark's length; find would stop at every line.
  const void* found = memmem(text.data() + from, text.size() - from, mark.data(), mark.size());
  if (!found) return npos;
  const size_t at = static_cast<const char*>(found) - text.data();
  return at > 0 && text[at - 1] == '\r' ? at - 1 : at + 1;
}

class Scanner {
 public:
  Scanner(platform::ReadableFile& file, const std::string& name, const RecordReader& read,
          const std::function<void(const SAMPLESPACE::SEvent&)>& take)
      : file_(file), name_(name), mark_("\n<" + name + ">"), read_element_(read), take_(take) {}

  RecordScan Run() {
    std::string pending;     // bytes of the file from `base` on
    std::uint64_t base = 0;
    size_t start = 0;        // in `pending`: where the record being read begins
    size_t searched = 0;     // no record line begins between `start` and here
    bool end = false;
    for (;;) {
      // A record's own line begins at its first or third byte.
      const size_t next = NextRecordLine(pending, mark_, std::max(searched, start + 2));
      if (next == npos && !end) {
        pending.erase(0, start);
        base += start;
        start = 0;
        searched = pending.size() > mark_.size() ? pending.size() - mark_.size() : 0;
        if (!Refill(pending, base, end)) return scan_;
        continue;
      }
      const size_t stop = next == npos ? pending.size() : next;
      Take(std::string_view(pending).substr(start, stop - start), base + start);
      if (next == npos) return scan_;
      start = next;
    }
  }

 private:
  // Appends the next bytes of the file to `pending`, which holds the file
  // from `base` on; false, with the status noted, when they cannot be read.
  bool Refill(std::string& pending, std::uint64_t base, bool& end) {
    const size_t had = pending.size();
    pending.resize(had + kChunk);
    size_t got = 0;
    platform::Status s = file_.Read(base + had, kChunk, pending.data() + had, &got);
    pending.resize(had + got);
    if (!s.ok()) {
      scan_.status = s;
      return false;
    }
    end = got == 0;
    return true;
  }

  // One record's bytes, at `offset` in the file. What follows the end of
  // its last complete element (an element cut short, other bytes) cannot
  // be read either.
  void Take(std::string_view bytes, std::uint64_t offset) {
    const size_t cut = datafolder::TornTailStart(bytes);
    const std::string_view whole = bytes.substr(0, cut == npos ? bytes.size() : cut);
    size_t elements = 0;
    if (Read(whole, &elements)) {
      if (elements > 0) {
        for (const SAMPLESPACE::SEvent& record : read_) take_(record);
        take_(scratch_);
        scan_.records += elements;
        std::swap(working_, scratch_);
      }
    } else {
      Bad({offset, offset + whole.size()});
    }
    if (cut != npos) Bad({offset + cut, offset + bytes.size()});
  }

  // Notes bytes that cannot be read, joined to the stretch they follow.
  void Bad(datafolder::ByteRange range) {
    if (range.begin == range.end) return;
    if (!scan_.bad.empty() && scan_.bad.back().end == range.begin)
      scan_.bad.back().end = range.end;
    else
      scan_.bad.push_back(range);
  }

  // A record inside another, not a field of the same name (an Event
  // element of the queue layout has an Event field).
  bool HoldsRecord(const KOVAXmlParser::Element& element) const {
    for (unsigned i = 0; i < element.GetChildCount(); ++i) {
      const KOVAXmlParser::Element* child = element.GetChild(i);
      if (child->GetName() == name_ && child->GetChildCount() > 0) return true;
    }
    return false;
  }

  // The record elements of `bytes`: the last in scratch_, any before it in
  // read_ (one record line holds one element, unless someone wrote more on
  // it); false when they cannot all be read. scratch_ starts as a copy of
  // the last record read, into strings whose room is reused: a read of a
  // million records allocates next to nothing.
  bool Read(std::string_view bytes, size_t* elements) {
    read_.clear();
    scratch_ = working_;
    RecordBytes record(file_.path(), bytes);
    try {
      doc_.LoadEach(record, [&](const KOVAXmlParser::Element& element) {
        if (element.GetName() != name_) return;
        if (element.FindChild(name_) >= 0 && HoldsRecord(element)) throw NestedRecord();
        if ((*elements)++ > 0) read_.push_back(scratch_);
        read_element_(element, scratch_);
      });
      return true;
    } catch (const XmlParseError&) {
    } catch (const platform::ConvertError&) {
    } catch (const NestedRecord&) {
    }
    doc_.Clear();
    return false;
  }

  platform::ReadableFile& file_;
  const std::string& name_;
  const std::string mark_;
  const RecordReader& read_element_;
  const std::function<void(const SAMPLESPACE::SEvent&)>& take_;
  RecordScan scan_;
  KOVAXmlParser doc_;
  SAMPLESPACE::SEvent working_;  // the last record read
  SAMPLESPACE::SEvent scratch_;  // the record being read
  std::vector<SAMPLESPACE::SEvent> read_;
};

}  // namespace

RecordScan ScanRecords(platform::ReadableFile& file, const std::string& name,
                       const RecordReader& read,
                       const std::function<void(const SAMPLESPACE::SEvent&)>& take) {
  return Scanner(file, name, read, take).Run();
}

}  // namespace stores
