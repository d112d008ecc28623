/*
 * Compares two ways of reading history records: by field list, which takes records laid out as
 * written straight from their bytes, and by element callback, which sends each record through the
 * XML parser. Both scan the same text, and the records, the unreadable stretches and the status
 * must agree. The inputs are single hand-made changes, files without records, and seeded random
 * damage, some of it around the scanner's chunk boundary. The count of records taken without the
 * parser shows whether the direct path was really used.
 */
#include "stores/record_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

#include "stores/notification_history_file.h"
#include "tests/builders.h"

namespace {

using SAMPLESPACE::SEvent;
using testing_support::EventBuilder;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Every field of a record, as text.
std::vector<std::string> AllFields(const SEvent& e) {
  // Fields outside the history's list are included, so a value wrongly set there shows up too. The
  // loop ends at FieldSendMethod: an enumerator placed after it would not be compared.
  std::vector<std::string> out;
  for (int f = 0; f <= static_cast<int>(stores::EventField::FieldSendMethod); ++f)
    out.push_back(stores::EventFieldText(e, static_cast<stores::EventField>(f)));
  return out;
}

struct Scanned {
  std::vector<std::vector<std::string>> records;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bad;
  stores::RecordScan scan;
};

// By the history's field list, or forced through the XML reader by a reader
// of elements.
Scanned Scan(const std::string& text, bool byFields) {
  const std::string path = "history";
  platform::BytesFile file(path, text);
  Scanned out;
  // The scanner reuses the record it hands over for a later one, so the fields are copied out as
  // text during the call.
  auto take = [&](const SEvent& r) { out.records.push_back(AllFields(r)); };
  if (byFields) {
    out.scan = stores::ScanRecords(file, "History", stores::kHistoryFields, take);
  } else {
    // This overload gives the scanner no field list, so it builds no LaidOutRecord. The fields are
    // the same as in the other branch; just the route to them differs.
    out.scan = stores::ScanRecords(
        file, "History",
        [](const KOVAXmlParser::Element& element, SEvent& working) {
          stores::ReadEventElements(element, stores::kHistoryFields, working);
        },
        take);
  }
  for (const datafolder::ByteRange& r : out.scan.bad) out.bad.emplace_back(r.begin, r.end);
  return out;
}

// Both reads give the same answers; returns how many records the read by
// fields took without the XML reader.
size_t ExpectSameAnswers(const std::string& text, const std::string& what) {
  const Scanned fields = Scan(text, true);
  const Scanned xml = Scan(text, false);
  // Makes sure the reference is truly the parser's reading; otherwise the direct read could be
  // compared with itself.
  EXPECT_EQ(xml.scan.laid_out, 0u) << what;
  EXPECT_EQ(fields.records, xml.records) << what;
  EXPECT_EQ(fields.scan.records, xml.scan.records) << what;
  EXPECT_EQ(fields.bad, xml.bad) << what;
  EXPECT_EQ(fields.scan.status.ok(), xml.scan.status.ok()) << what;
  return fields.scan.laid_out;
}

// The task and the person contain characters that are written as entities, and cases below search
// for those entities. Several values change with n, so one carried over from a neighbouring record
// is noticed.
SEvent Record(int n) {
  return EventBuilder::Blank()
      .Project("P" + std::to_string(n))
      .Schedule(5 + n)
      .Task("Purge & sample <well " + std::to_string(n) + ">")
      .Id(n)
      .Named("Sample Required")
      .EventDate(46000.5 + n)
      .By("Email")
      .For("Jane \"JD\" O'Doe*" + std::to_string(n))
      .Message("\r Date Required: 05/10/26\r Priority: High")
      .Result("Email sent");
}

// `text` with the first `from` replaced by `to`.
std::string Swap(std::string text, const std::string& from, const std::string& to) {
  // Without the check, a case whose `from` is missing could pass as an unchanged record. Only the
  // first occurrence is replaced.
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The middle one of three records changed in one way; `laidOut`: how many
// of the three are read without the XML reader (2: all but the middle one).
// Every case reads the same either way.
TEST(ScanRecordsByFields, ReadsEachRecordAsTheXmlReaderDoes) {
  const std::string first = stores::HistoryRecordText(Record(1), 1);
  const std::string m = stores::HistoryRecordText(Record(2), 2);
  const std::string last = stores::HistoryRecordText(Record(3), 3);
  const std::string eventId = "\r\n\t<EventID>2</EventID>\n";
  auto plus = [&](const std::string& line) { return Swap(m, eventId, eventId + line); };
  struct Case {
    const char* what;
    std::string middle;
    size_t laidOut;
  };
  // Where 3 is expected, the change keeps to the written layout: a left-out EventID is carried
  // over as 1 from the first record, and of a repeated one the first value counts, so a later x is
  // never converted. Where 2 is expected, either the layout no longer matches or, as with an empty
  // number, it matches but the value does not convert and the record is passed on to the parser.
  const Case cases[] = {
      {"as written", m, 3},
      {"no fields", "\r\n<History>\n\r\n</History>\n", 3},
      {"a field left out", Swap(m, eventId, ""), 3},
      {"a field repeated", plus("\r\n\t<EventID>9</EventID>\n"), 3},
      {"a repeat that does not convert", plus("\r\n\t<EventID>x</EventID>\n"), 3},
      {"fields in another order",
       Swap(Swap(m, eventId, ""), "\r\n\t<ProjectID>", eventId + "\r\n\t<ProjectID>"), 3},
      {"an unknown field", plus("\r\n\t<Remark>a &amp; b</Remark>\n"), 3},
      {"a field named as the record", plus("\r\n\t<History>x</History>\n"), 3},
      {"a name with an underscore", plus("\r\n\t<Event_Kind>x</Event_Kind>\n"), 3},
      {"a name in another case", Swap(m, eventId, "\r\n\t<eventid>9</eventid>\n"), 3},
      {"blanks around a value", Swap(m, ">Sample Required<", "> \t Sample Required \r <"), 3},
      {"blanks only", Swap(m, ">Email<", "> \t\r<"), 3},
      {"an empty text", Swap(m, ">Email<", "><"), 3},
      {"blanks around a number", Swap(m, ">2</EventID>", "> 2\t</EventID>"), 3},
      {"an entity for an entity", Swap(m, "&amp;", "&amp;amp;"), 3},
      {"a carriage return inside", Swap(m, "Sample Required", "Sample\rRequired"), 3},
      {"a bare '>'", Swap(m, "&gt;", ">"), 3},
      {"control and high bytes",
       Swap(m, ">Email<",
            ">\x01"
            "E\xc3\xa9\x7f\x02<"),
       3},

      {"an empty number", Swap(m, ">2</EventID>", "></EventID>"), 2},
      {"a number that does not convert", Swap(m, ">2</EventID>", ">x</EventID>"), 2},
      {"a line feed inside", Swap(m, "Sample Required", "Sample\nRequired"), 2},
      {"a numeric entity", Swap(m, "&amp;", "&#38;"), 2},
      {"an unknown entity", Swap(m, "&amp;", "&nbsp;"), 2},
      {"a bare '&'", Swap(m, "&amp;", "&"), 2},
      {"an entity not closed", Swap(m, "&lt;well 2&gt;", "&lt"), 2},
      {"an attribute", Swap(m, "<Event>", "<Event kind=\"x\">"), 2},
      {"an empty element", Swap(m, "<Method>Email</Method>", "<Method/>"), 2},
      {"CDATA", Swap(m, ">Email<", "><![CDATA[Email]]><"), 2},
      {"a comment line", plus("\r\n\t<!-- note -->\n"), 2},
      {"an end tag of another name", Swap(m, "</Method>", "</Methods>"), 2},
      {"an end tag with a blank", Swap(m, "</Method>", "</Method >"), 2},
      {"an element inside a value", Swap(m, ">Email<", ">a<b>c</b><"), 2},
      {"a name that starts with '_'", plus("\r\n\t<_x>1</_x>\n"), 2},
      {"a line without its CR", Swap(m, "\r\n\t<Method>", "\n\t<Method>"), 2},
      {"a line indented by blanks", Swap(m, "\r\n\t<Method>", "\r\n  <Method>"), 2},
      {"a blank line", Swap(m, "\r\n\t<Method>", "\r\n\r\n\t<Method>"), 2},
      {"two fields on a line", Swap(m, "</Event>\n\r\n\t<EventDate>", "</Event><EventDate>"), 2},
      // No record line: the first record runs on to the third.
      {"the record with an attribute", Swap(m, "<History>", "<History n=\"2\">"), 1},
      {"an end line without its LF", Swap(m, "</History>\n", "</History>"), 2},
      {"blanks after the end line", Swap(m, "</History>\n", "</History>\n \t\r\n"), 2},
      {"cut short", m.substr(0, m.size() - 20), 2},
  };
  for (const Case& c : cases) {
    const size_t laidOut = ExpectSameAnswers(kDecl + first + c.middle + last, c.what);
    EXPECT_EQ(laidOut, c.laidOut) << c.what;
  }
}

// An empty history file (one cut to nothing, or made by someone else) holds
// no record: the next HistoryID is 1.
TEST(ScanRecordsByFields, AFileWithoutRecordsHoldsNone) {
  for (const std::string& text : {std::string(), kDecl, std::string("\r\n"), std::string("x")}) {
    ExpectSameAnswers(text, "\"" + text + "\"");
    EXPECT_EQ(Scan(text, true).scan.records, 0u) << text;
  }
}

// Random records as the writer writes them, then random damage: the two
// reads agree on every file, in a file read in one chunk and around the
// end of the first chunk of a long one.
TEST(ScanRecordsByFields, AgreesWithTheXmlReaderOnRandomDamage) {
  // The fixed seed gives the same files at every run, so a failing round can be repeated.
  std::mt19937 random(7);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const char* const pieces[] = {"a",
                                "Z",
                                "0",
                                "7",
                                " ",
                                "\t",
                                "\r",
                                "&",
                                "<",
                                ">",
                                "\"",
                                "'",
                                "&amp;",
                                ";",
                                "/",
                                "_",
                                "\x01",
                                "\xc3\xa9",
                                "Date Required: "};
  // Joins zero to seven pieces, so a field may be empty, begin or end in blanks, or hold an entity
  // as plain text that has to be escaped again. No piece has a line feed, which would keep a
  // record from the direct read.
  auto text = [&] {
    std::string t;
    for (size_t n = pick(8); n > 0; --n) t += pieces[pick(std::size(pieces))];
    return t;
  };
  std::string records;
  const int count = 300;
  // Schedules run from -1000 to 1000. Dates go in steps of 1/64, which a double holds exactly,
  // from -1000 to just below 61500.
  for (int n = 1; n <= count; ++n) {
    // Each argument is drawn in turn: a chained call's object comes first.
    const SEvent e = EventBuilder::Blank()
                         .Project(text())
                         .Schedule(static_cast<int>(random() % 2001) - 1000)
                         .Task(text())
                         .Id(n)
                         .Named(text())
                         .EventDate(static_cast<double>(random() % 4000000) / 64.0 - 1000)
                         .By(text())
                         .For(text())
                         .Message(text())
                         .Result(text());
    records += stores::HistoryRecordText(e, static_cast<size_t>(n));
  }
  const std::string clean = kDecl + records;
  // All 300 must take the direct path; if they fell back to the parser, the comparison would say
  // nothing about it.
  EXPECT_EQ(ExpectSameAnswers(clean, "as written"), static_cast<size_t>(count));
  // A long file whose first chunk (1 MB) ends with a record.
  std::string longFile = kDecl;
  size_t longCount = 0;
  for (; longFile.size() + records.size() < (1u << 20) - 1000; longCount += count)
    longFile += records;
  SEvent filler;
  // An x needs no escaping, so each adds one byte: with 5000 bytes left and a bare record of, say,
  // 300, the message gets 4700. The loop above leaves more than 1000 bytes; were the bare record
  // larger than the room left, the unsigned subtraction would wrap round to a huge length.
  const size_t bare = stores::HistoryRecordText(filler, 1).size();
  filler.Message.assign((1u << 20) - longFile.size() - bare, 'x');
  longFile += stores::HistoryRecordText(filler, 1) + records;
  longCount += 1 + count;
  ASSERT_EQ(longFile.find("\r\n<History>", (1u << 20) - 1), 1u << 20);
  // The filler ends exactly where the scanner's first chunk ends, so at first nothing shows what
  // follows it. It is left to the search for the next record line, and after the refill it is
  // split again and still counts as read directly.
  EXPECT_EQ(ExpectSameAnswers(longFile, "long file as written"), longCount);

  // A few changes at random places in [from, to).
  const char damage[] = {'<', '>', '/', '&', ';', '\n', '\r', '\t', ' ', 'x', '0', '!', '"', '='};
  auto damaged = [&](std::string file, size_t from, size_t to) {
    for (size_t n = 1 + pick(4); n > 0; --n) {
      // An earlier erase or cut may have left the file shorter than `from`, so the position is
      // held to the last byte.
      const size_t at = std::min(from + pick(to - from), file.size() - 1);
      switch (pick(4)) {
        case 0:
          file[at] = damage[pick(std::size(damage))];
          break;
        case 1:
          file.erase(at, 1 + pick(40));
          break;
        case 2:
          file.insert(at, 1, damage[pick(std::size(damage))]);
          break;
        case 3:
          file.resize(at);
          break;
      }
    }
    return file;
  };
  for (int round = 0; round < 200 && !HasFailure(); ++round)
    ExpectSameAnswers(damaged(clean, kDecl.size(), clean.size()), "round " + std::to_string(round));
  // The window from 1046576 up to 1050576 spans the end of the filler and the records that follow
  // it, so an edit can also shift a record across the chunk boundary.
  for (int round = 0; round < 20 && !HasFailure(); ++round)
    ExpectSameAnswers(damaged(longFile, (1u << 20) - 2000, (1u << 20) + 2000),
                      "long file, round " + std::to_string(round));
}

}  // namespace
