#include "stores/record_scan.h"

#include <algorithm>
#include <cstring>
#include <optional>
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

// Entities as the record writers write them (xml::EscapeText), after their
// '&', with what the XML reader makes of them. Any other the fast read
// leaves to the XML reader.
struct Entity {
  std::string_view name;
  char text;
};
constexpr Entity kEntities[] = {
    {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''},
};

const Entity* EntityAt(std::string_view after) {
  for (const Entity& e : kEntities)
    if (after.starts_with(e.name)) return &e;
  return nullptr;
}

// A value the fast read takes: on its line, its entities the writers' own.
// (The XML reader drops line feeds, and reads an entity's name up to the
// next ';' wherever that is.)
bool Plain(std::string_view value) {
  if (value.find('\n') != npos) return false;
  for (size_t amp = value.find('&'); amp != npos; amp = value.find('&', amp + 1))
    if (!EntityAt(value.substr(amp + 1))) return false;
  return true;
}

// The text the XML reader keeps of a Plain value: bytes up to the space
// trimmed from both ends, entities decoded. (No entity stands for such a
// byte, so trimming before decoding trims the same.)
void Decode(std::string_view value, std::string& text) {
  while (!value.empty() && static_cast<unsigned char>(value.front()) <= 32) value.remove_prefix(1);
  while (!value.empty() && static_cast<unsigned char>(value.back()) <= 32) value.remove_suffix(1);
  text.clear();
  for (size_t amp = value.find('&'); amp != npos; amp = value.find('&')) {
    text.append(value.substr(0, amp));
    const Entity* e = EntityAt(value.substr(amp + 1));
    text += e->text;
    value.remove_prefix(amp + 1 + e->name.size());
  }
  text.append(value);
}

// An element name as the XML reader takes it: a letter, then letters and
// underscores. Its length; 0 when `text` does not begin with one.
size_t NameLength(std::string_view text) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !letter(text[0])) return 0;
  size_t n = 1;
  while (n < text.size() && (letter(text[n]) || text[n] == '_')) ++n;
  return n;
}

// Reads a record laid out exactly as the record writers write it straight
// from its bytes: "\r\n<Name>\n", then per field "\r\n\t<Field>value</Field>\n",
// then "\r\n</Name>\n". The XML reader parses such a record into one element
// whose children are the field lines, each with its value as Decode makes
// it, and ReadEventElements sets each field from its first child of that
// name; this does the same without a parse. Any other record is refused,
// for the XML reader to read.
class LaidOutRecord {
 public:
  LaidOutRecord(const std::string& name, EventFields fields)
      : head_("\r\n<" + name + ">\n"), tail_("\r\n</" + name + ">\n"), fields_(fields) {
    for (EventField field : fields) {
      const std::string n = EventFieldName(field);
      slots_.push_back({n, "\r\n\t<" + n + ">", "</" + n + ">\n", false, {}});
    }
  }

  // The length of the record laid out that way at the front of `text`, its
  // field lines noted; 0 when none is.
  size_t Split(std::string_view text) {
    if (!text.starts_with(head_)) return 0;
    for (Slot& slot : slots_) slot.seen = false;
    seen_ = 0;
    std::string_view lines = text.substr(head_.size());
    size_t expected = 0;  // the writers write the fields in order
    // The end line has its '<' where a field line has its tab: most lines
    // are told from it by that byte.
    while (lines.size() < 3 || lines[2] != '<' || !lines.starts_with(tail_)) {
      if (expected < slots_.size() && TakeLineOf(expected, lines)) {
        ++expected;
        continue;
      }
      std::string_view name, value;
      if (!TakeLine(lines, &name, &value)) return 0;
      expected = Note(name, value, expected);
    }
    return text.size() - lines.size() + tail_.size();
  }

  // Whether the record split last holds every field.
  bool HoldsEveryField() const { return seen_ == slots_.size(); }

  // Sets the fields the record split last holds, in the order of `fields`.
  // Throws platform::ConvertError for a field that does not convert.
  void Set(SAMPLESPACE::SEvent& record) {
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (!slots_[i].seen) continue;
      Decode(slots_[i].value, text_);
      SetEventField(record, fields_[i], text_);
    }
  }

 private:
  struct Slot {
    std::string name;
    std::string open;   // its line up to the value
    std::string close;  // and after it
    bool seen = false;  // in the record split last, with its first value
    std::string_view value;
  };

  // A line of the field `i` from the front of `lines`, compared whole; false,
  // with `lines` as they were, when the line is not one.
  bool TakeLineOf(size_t i, std::string_view& lines) {
    const Slot& slot = slots_[i];
    if (!lines.starts_with(slot.open)) return false;
    const std::string_view rest = lines.substr(slot.open.size());
    const size_t end = rest.find('<');
    if (end == npos || !rest.substr(end).starts_with(slot.close)) return false;
    const std::string_view value = rest.substr(0, end);
    if (!Plain(value)) return false;
    lines.remove_prefix(slot.open.size() + end + slot.close.size());
    Keep(i, value);
    return true;
  }

  // Any field line from the front of `lines`: "\r\n\t<Name>value</Name>\n".
  bool TakeLine(std::string_view& lines, std::string_view* name, std::string_view* value) {
    if (!lines.starts_with("\r\n\t<")) return false;
    lines.remove_prefix(4);
    const size_t length = NameLength(lines);
    if (length == 0 || length == lines.size() || lines[length] != '>') return false;
    *name = lines.substr(0, length);
    lines.remove_prefix(length + 1);
    const size_t end = lines.find('<');
    if (end == npos) return false;
    *value = lines.substr(0, end);
    lines.remove_prefix(end);
    if (lines.size() < length + 4 || lines[1] != '/' || lines.substr(2, length) != *name ||
        lines[length + 2] != '>' || lines[length + 3] != '\n' || !Plain(*value))
      return false;
    lines.remove_prefix(length + 4);
    return true;
  }

  // Keeps the first value of a field (names not among the fields are passed
  // over); returns the field to look for first on the next line.
  size_t Note(std::string_view name, std::string_view value, size_t expected) {
    size_t i = 0;
    while (i < slots_.size() && slots_[i].name != name) ++i;
    if (i == slots_.size()) return expected;
    Keep(i, value);
    return i + 1;
  }

  void Keep(size_t i, std::string_view value) {
    if (slots_[i].seen) return;
    slots_[i].seen = true;
    slots_[i].value = value;
    ++seen_;
  }

  const std::string head_;
  const std::string tail_;
  const EventFields fields_;
  std::vector<Slot> slots_;  // per field
  size_t seen_ = 0;          // fields in the record split last
  std::string text_;         // a value's text, its room reused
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
  // With `fields`, records laid out as written are read without the XML
  // reader (see LaidOutRecord).
  Scanner(platform::ReadableFile& file, const std::string& name, const RecordReader& read,
          EventFields fields, const std::function<void(const SAMPLESPACE::SEvent&)>& take)
      : file_(file), name_(name), mark_("\n<" + name + ">"), read_element_(read), take_(take) {
    if (!fields.empty()) laid_out_.emplace(name, fields);
  }

  RecordScan Run() {
    std::string pending;  // bytes of the file from `base` on
    std::uint64_t base = 0;
    size_t start = 0;     // in `pending`: where the record being read begins
    size_t searched = 0;  // no record line begins between `start` and here
    bool end = false;
    // In the file: where a record laid out as written was last looked for.
    std::uint64_t tried = ~std::uint64_t{0};
    for (;;) {
      // Once per record: one cut short by the end of the bytes read so far
      // is left to the search for the next record line, which goes on from
      // where it stopped, so that a long stretch is not read over again at
      // every refill.
      if (base + start != tried) {
        tried = base + start;
        const size_t length = LaidOutAt(pending, start, end);
        if (length > 0 && TakeSplit()) {
          start += length;
          if (start == pending.size()) return scan_;  // the file's end
          continue;
        }
      }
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
    // No more than the file holds (a read never goes beyond its size): a
    // small file costs no chunk's worth of zeroed memory at every read.
    const std::uint64_t at = base + had, size = file_.size();
    const size_t want =
        static_cast<size_t>(std::clamp<std::uint64_t>(size > at ? size - at : 0, 1, kChunk));
    pending.resize(had + want);
    size_t got = 0;
    platform::Status s = file_.Read(at, want, pending.data() + had, &got);
    pending.resize(had + got);
    if (!s.ok()) {
      scan_.status = s;
      return false;
    }
    end = got == 0;
    return true;
  }

  // The length of the record laid out as written at `start` of `text`, split,
  // when the next record line or the end of the file follows it: the line
  // NextRecordLine would find, as such a record holds no line feed but at
  // the ends of its lines. 0 when there is none.
  size_t LaidOutAt(std::string_view text, size_t start, bool end) {
    if (!laid_out_) return 0;
    const size_t length = laid_out_->Split(text.substr(start));
    if (length == 0) return 0;
    const std::string_view after = text.substr(start + length);
    if (after.empty()) return end ? length : 0;
    const std::string_view mark = mark_;
    const bool line = after.starts_with(mark.substr(1)) ||  // after a bare line feed
                      (after[0] == '\r' && after.substr(1).starts_with(mark));
    return line ? length : 0;
  }

  // One record's bytes, at `offset` in the file. What follows the end of
  // its last complete element (an element cut short, other bytes) cannot
  // be read either.
  void Take(std::string_view bytes, std::uint64_t offset) {
    if (laid_out_ && !bytes.empty() && laid_out_->Split(bytes) == bytes.size() && TakeSplit())
      return;
    const size_t cut = datafolder::TornTailStart(bytes);
    const std::string_view whole = bytes.substr(0, cut == npos ? bytes.size() : cut);
    size_t elements = 0;
    if (Read(whole, &elements)) {
      if (elements > 0) {
        for (const SAMPLESPACE::SEvent& record : read_) take_(record);
        take_(*scratch_);
        scan_.records += elements;
        std::swap(working_, scratch_);
      }
    } else {
      Bad({offset, offset + whole.size()});
    }
    if (cut != npos) Bad({offset + cut, offset + bytes.size()});
  }

  // The record laid out as written that was split last: one element and no
  // torn tail, read straight from its bytes. False when a field does not
  // convert: the XML reader then reads it, and says what is wrong.
  bool TakeSplit() {
    // A field left out keeps the value of the record before. (The fields
    // not in the list are never set: they are alike in both records.)
    if (!laid_out_->HoldsEveryField()) *scratch_ = *working_;
    try {
      laid_out_->Set(*scratch_);
    } catch (const platform::ConvertError&) {
      return false;
    }
    take_(*scratch_);
    ++scan_.records;
    ++scan_.laid_out;
    std::swap(working_, scratch_);
    return true;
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
    *scratch_ = *working_;
    platform::BytesFile record(file_.path(), bytes);
    try {
      doc_.LoadEach(record, [&](const KOVAXmlParser::Element& element) {
        if (element.GetName() != name_) return;
        if (element.FindChild(name_) >= 0 && HoldsRecord(element)) throw NestedRecord();
        if ((*elements)++ > 0) read_.push_back(*scratch_);
        read_element_(element, *scratch_);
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
  std::optional<LaidOutRecord> laid_out_;
  RecordScan scan_;
  KOVAXmlParser doc_;
  // Two records that trade places once a record is read.
  SAMPLESPACE::SEvent records_[2];
  SAMPLESPACE::SEvent* working_ = &records_[0];  // the last record read
  SAMPLESPACE::SEvent* scratch_ = &records_[1];  // the record being read
  std::vector<SAMPLESPACE::SEvent> read_;
};

}  // namespace

RecordScan ScanRecords(platform::ReadableFile& file, const std::string& name,
                       const RecordReader& read,
                       const std::function<void(const SAMPLESPACE::SEvent&)>& take) {
  return Scanner(file, name, read, {}, take).Run();
}

RecordScan ScanRecords(platform::ReadableFile& file, const std::string& name, EventFields fields,
                       const std::function<void(const SAMPLESPACE::SEvent&)>& take) {
  const RecordReader read = [fields](const KOVAXmlParser::Element& element,
                                     SAMPLESPACE::SEvent& working) {
    ReadEventElements(element, fields, working);
  };
  return Scanner(file, name, read, fields, take).Run();
}

}  // namespace stores
