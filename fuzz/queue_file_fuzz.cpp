// The queue file on arbitrary bytes: Queue.xml is dropped into the store by
// other programs, and its mirror is read back at every start. A queue is
// taken whole or refused; one taken is written out again the way the
// service saves it, and that text must read back to the same events with
// the same digests, which the delivery ledger names them by, and be saved
// again as it stands. The dead-letter file's notes are read from the same
// records.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "scheduling/dead_letters.h"
#include "stores/delivery_ledger.h"
#include "stores/queue_file.h"
#include "xml/xml_parser.h"

namespace {

std::vector<SAMPLESPACE::SEvent> Read(const std::string& text) {
  const std::string path = "Queue.xml";
  platform::BytesFile file(path, text);
  return stores::ReadQueueFile(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<SAMPLESPACE::SEvent> events;
  try {
    events = Read(text);
  } catch (const std::exception&) {
    events.clear();
  }
  // No event comes out of a text without an event element (the reader
  // passes over line feeds, in names too).
  std::string unbroken = text;
  std::erase(unbroken, '\n');
  if (!events.empty() && unbroken.find("<Event") == std::string::npos) __builtin_trap();
  // What the service saves of events, the mirror's check finds them in.
  if (stores::HoldsEvents(stores::QueueFileText(events)) != !events.empty()) __builtin_trap();

  const std::string written = stores::QueueFileText(events);
  std::vector<SAMPLESPACE::SEvent> again;
  try {
    again = Read(written);
  } catch (const std::exception&) {
    __builtin_trap();  // the service cannot read the queue it saved
  }
  if (again.size() != events.size()) __builtin_trap();
  for (size_t i = 0; i < events.size(); ++i)
    if (stores::EventDigest(again[i]) != stores::EventDigest(events[i])) __builtin_trap();
  // The reader gives texts back without their line feeds, so the texts of a
  // first read may lose some once; from then on the file stays as it is.
  const std::string rewritten = stores::QueueFileText(again);
  if (stores::QueueFileText(Read(rewritten)) != rewritten) __builtin_trap();

  // The dead-letter file: the same records, with a note each.
  KOVAXmlParser doc;
  try {
    const std::string path = "Dead_Letters.xml";
    platform::BytesFile file(path, text);
    doc.Load(file);
  } catch (const std::exception&) {
  }
  for (unsigned i = 0; i < doc.GetRootCount(); ++i) {
    const stores::DeadLetterNote note = stores::DeadLetterNoteOf(*doc.GetRoot(i));
    if (note.reason.size() + note.served.size() > text.size()) __builtin_trap();
  }
  // Read as the scheduler reads it, the stretches it skips lie in the file.
  const std::string path = "Dead_Letters.xml";
  platform::BytesFile file(path, text);
  const scheduling::DeadLetterRead letters = scheduling::ReadDeadLetters(file);
  for (const datafolder::ByteRange& bad : letters.bad)
    if (bad.begin > bad.end || bad.end > text.size()) __builtin_trap();
  return 0;
}
