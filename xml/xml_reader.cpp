// The reader: one pass over the file through a read buffer, a state per
// construct, building the tree as it goes. It accepts exactly the subset of
// XML that the data files use, and stops at the first fault with a message
// naming the file and the line.
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "xml/xml_parser.h"

namespace {

constexpr int kEnd = -1;
constexpr size_t kChunk = 1 << 16;
// Far deeper than any data file goes; a tree much deeper than this would
// exhaust the stack when it is freed or written, both of which recurse.
constexpr size_t kMaxDepth = 1000;

// Letters as the C library sees them in the default locale.
constexpr bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A line feed is not white space: each state counts it on its own.
constexpr bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r'; }

// Byte classes for the runs the states pass over in one go.
struct ByteClass {
  bool in[256] = {};
  bool operator()(char c) const { return in[static_cast<unsigned char>(c)]; }
};

constexpr ByteClass Letters(bool underscore) {
  ByteClass set;
  for (int c = 0; c < 256; ++c) set.in[c] = IsLetter(c) || (underscore && c == '_');
  return set;
}

constexpr ByteClass AllBut(const char* stops) {
  ByteClass set;
  for (int c = 0; c < 256; ++c) set.in[c] = true;
  for (const char* s = stops; *s; ++s) set.in[static_cast<unsigned char>(*s)] = false;
  return set;
}

constexpr ByteClass kNameBytes = Letters(true);  // element names
constexpr ByteClass kAttributeNameBytes = Letters(false);
constexpr ByteClass kValueBytes = AllBut("\\\"");  // attribute values
constexpr ByteClass kTextBytes = AllBut("<&\n");   // element text
constexpr ByteClass kSpaceBytes = [] {             // blanks and line feeds
  ByteClass set;
  for (int c = 0; c < 256; ++c) set.in[c] = IsBlank(c) || c == '\n';
  return set;
}();

}  // namespace

class KOVAXmlParser::Reader {
 public:
  // `depth` 0: `handler` is handed each top-level element; 2: each entry.
  Reader(KOVAXmlParser& document, platform::ReadableFile& input, const RootHandler* handler,
         size_t depth)
      : doc(document), file(input), take(handler), handOverDepth(depth), buffer(new char[kChunk]) {
    rootsBefore = doc.Roots.size();
    name.reserve(256);
    attrName.reserve(256);
    attrValue.reserve(256);
    entity.reserve(256);
  }

  void Run() {
    State state = State::Document;
    while (state != State::End) {
      switch (state) {
        case State::Document:  // mostly a tag comes next, taken at once
          state = DocumentLevel();
          if (state == State::AfterOpen) state = AfterOpen();
          break;
        case State::AfterOpen:
          state = AfterOpen();
          break;
        case State::Instruction:
          state = Instruction();
          break;
        case State::Declaration:
          state = Declaration();
          break;
        case State::StartTag:
          state = StartTag();
          break;
        case State::AttrName:
          state = AttributeName();
          break;
        case State::AttrQuote:
          state = AttributeQuote();
          break;
        case State::AttrValue:
          state = AttributeValue();
          break;
        case State::AfterValue:
          state = AfterAttributeValue();
          break;
        case State::Content:  // the same
          state = Content();
          if (state == State::AfterOpen) state = AfterOpen();
          break;
        case State::EmptyEnd:
          state = EmptyElementEnd();
          break;
        case State::EndTag:
          state = EndTag();
          break;
        case State::End:
          break;
      }
    }
    doc.endedInside = !endedAtDocumentLevel || !doc.stack.empty();
    // A file may end inside its last top-level element; it is complete now.
    // (An entry it ends inside is not: its document is cut off.)
    if (take && handOverDepth == 0) {
      while (doc.Roots.size() > rootsBefore) HandOver(rootsBefore);
      doc.stack.clear();
    }
  }

 private:
  enum class State {
    Document,
    AfterOpen,
    Instruction,
    Declaration,
    StartTag,
    AttrName,
    AttrQuote,
    AttrValue,
    AfterValue,
    Content,
    EmptyEnd,
    EndTag,
    End
  };

  int Next() {
    if (pos == end && !Refill()) return kEnd;
    return static_cast<unsigned char>(*pos++);
  }

  // The next piece of the file into the buffer; false at its end.
  [[gnu::noinline]] bool Refill() {
    size_t n = 0;
    platform::Status s = file.Read(offset, kChunk, buffer.get(), &n);
    if (!s.ok()) throw std::runtime_error("Cannot read " + file.path() + ": " + s.reason());
    if (n == 0) {
      atEnd = true;
      return false;
    }
    offset += n;
    pos = buffer.get();
    end = pos + n;
    return true;
  }

  // The end of the run of `bytes` from the read position, within the bytes
  // read so far; the caller takes the run and carries on with Next().
  const char* RunEnd(const ByteClass& bytes) const { return RunEnd(pos, bytes); }
  const char* RunEnd(const char* from, const ByteClass& bytes) const {
    const char* run = from;
    for (; end - run >= 4; run += 4) {  // four at a time: fewer loop tests
      if (!bytes(run[0])) return run;
      if (!bytes(run[1])) return run + 1;
      if (!bytes(run[2])) return run + 2;
      if (!bytes(run[3])) return run + 3;
    }
    while (run != end && bytes(*run)) ++run;
    return run;
  }

  // Appends that run to `out` and moves past it.
  void TakeRun(std::string& out, const ByteClass& bytes) {
    const char* run = RunEnd(bytes);
    if (run == pos) return;
    out.append(pos, static_cast<size_t>(run - pos));  // (pointer, length): the cheap append
    pos = run;
  }

  std::string Where() const {
    return "[Parser Error]" + doc.FileName + "(" + std::to_string(doc.lineCounter) + "): ";
  }
  // An error met at the end of the file is one the file was cut off in.
  [[noreturn]] void Unexpected(int c) const {
    doc.endedInside = atEnd;
    throw XmlParseError(Where() + "Unexpected '" + static_cast<char>(c) + "' encountered.");
  }
  [[noreturn]] void EndedInComment() const {
    doc.endedInside = true;
    throw XmlParseError("Unexpected file termination");
  }
  [[noreturn]] static void NotWellFormed() {
    throw XmlParseError("XML document is not well-formed");
  }

  State DocumentLevel() {
    for (;;) {
      // The line ends and indents between tags, passed over in one go.
      int lines = 0;
      const char* run = pos;
      for (; run != end && kSpaceBytes(*run); ++run) lines += *run == '\n';
      doc.lineCounter += lines;
      pos = run;
      int c = Next();
      if (c == kEnd) {
        endedAtDocumentLevel = true;
        return State::End;
      }
      if (c == '\n') {
        ++doc.lineCounter;
      } else if (c == '<') {
        return State::AfterOpen;
      } else if (!IsBlank(c)) {
        Unexpected(c);
      }
    }
  }

  State AfterOpen() {
    int c = Next();
    if (c == kEnd) return State::End;
    if (IsLetter(c)) {
      // Mostly the whole name, and the byte that ends it, lie in the bytes
      // read so far.
      const char* first = pos - 1;
      const char* run = RunEnd(kNameBytes);
      if (run != end && (IsBlank(*run) || *run == '>' || *run == '/')) {
        const char stop = *run;
        OpenElement(std::string_view(first, static_cast<size_t>(run - first)));
        pos = run + 1;
        return stop == '>' ? State::Content : stop == '/' ? State::EmptyEnd : State::AttrName;
      }
      name.clear();
      name += static_cast<char>(c);
      return State::StartTag;
    }
    if (c == '!') return State::Declaration;
    if (c == '/') return State::EndTag;
    if (c == '?') return State::Instruction;
    NotWellFormed();
  }

  // <? ... ?>: skipped unread, the XML declaration included.
  State Instruction() {
    int c;
    do {
      c = Next();
      if (c == kEnd) return State::End;
    } while (c != '?');
    c = Next();
    if (c == kEnd) return State::End;
    if (c != '>')
      throw XmlParseError(std::string("Expected '>' got '") + static_cast<char>(c) + "'");
    return State::Document;
  }

  // <! ... >, with comments <!-- ... --> inside.
  State Declaration() {
    for (;;) {
      int c = Next();
      if (c == kEnd) return State::End;
      if (c == '\n') {
        ++doc.lineCounter;
      } else if (c == '>') {
        return State::Document;
      } else if (c == '-') {
        c = Next();
        if (c == kEnd) return State::End;
        if (c == '-') return Comment();
      }
    }
  }

  State Comment() {
    for (;;) {
      int c = Next();
      if (c == kEnd) EndedInComment();
      if (c != '-') continue;
      c = Next();
      if (c == kEnd) EndedInComment();
      if (c != '-') continue;
      c = Next();
      if (c == kEnd) EndedInComment();
      if (c != '>') Unexpected(c);
      return State::Document;
    }
  }

  State StartTag() {
    for (;;) {
      TakeRun(name, kNameBytes);
      int c = Next();
      if (c == kEnd) return State::End;
      if (IsLetter(c) || c == '_') {
        name += static_cast<char>(c);
      } else if (c == '\n') {
        ++doc.lineCounter;
      } else if (IsBlank(c)) {
        OpenElement(name);
        return State::AttrName;
      } else if (c == '>') {
        OpenElement(name);
        return State::Content;
      } else if (c == '/') {
        OpenElement(name);
        return State::EmptyEnd;
      } else {
        Unexpected(c);
      }
    }
  }

  void OpenElement(std::string_view elementName) {
    if (doc.stack.size() >= kMaxDepth)
      throw XmlParseError(Where() + "Elements nested more than " + std::to_string(kMaxDepth) +
                          " deep.");
    if (handOverDepth != 0 && doc.stack.size() == handOverDepth) entryTexts = doc.texts.Here();
    doc.OpenElement(elementName);
  }

  State AttributeName() {
    // Mostly the name, its '=', and the value whole in its quotes with
    // nothing escaped lie in the bytes read so far.
    if (attrName.empty()) {
      const char* eq = RunEnd(kAttributeNameBytes);
      if (eq != pos && end - eq >= 2 && eq[0] == '=' && eq[1] == '"') {
        const char* value = eq + 2;
        const char* quote = RunEnd(value, kValueBytes);
        if (quote != end && *quote == '"') {
          if (doc.stack.empty()) NotWellFormed();
          doc.stack.back()->Attach(std::string_view(pos, static_cast<size_t>(eq - pos)),
                                   std::string_view(value, static_cast<size_t>(quote - value)));
          pos = quote + 1;
          return State::AfterValue;
        }
      }
    }
    for (;;) {
      TakeRun(attrName, kAttributeNameBytes);
      int c = Next();
      if (c == kEnd) return State::End;
      if (IsLetter(c)) {
        attrName += static_cast<char>(c);
      } else if (c == '=') {
        return State::AttrQuote;
      } else if (c == '\n') {
        ++doc.lineCounter;
      } else if (!IsBlank(c)) {
        Unexpected(c);
      }
    }
  }

  // Everything up to the opening double quote is passed over.
  State AttributeQuote() {
    for (;;) {
      if (pos != end) {
        const void* quote = std::memchr(pos, '"', static_cast<size_t>(end - pos));
        const char* stop = quote ? static_cast<const char*>(quote) : end;
        pos = stop;
      }
      int c = Next();
      if (c == kEnd) return State::End;
      if (c == '"') return State::AttrValue;
    }
  }

  // Taken as it stands: a backslash escapes the next byte, nothing is decoded.
  State AttributeValue() {
    // Mostly the whole value and its closing quote lie in the bytes read so
    // far, with nothing escaped.
    const char* run = RunEnd(kValueBytes);
    if (attrValue.empty() && run != end && *run == '"') {
      if (doc.stack.empty()) NotWellFormed();
      doc.stack.back()->Attach(attrName, std::string_view(pos, static_cast<size_t>(run - pos)));
      attrName.clear();
      pos = run + 1;
      return State::AfterValue;
    }
    for (;;) {
      TakeRun(attrValue, kValueBytes);
      int c = Next();
      if (c == kEnd) return State::End;
      if (c == '\\') {
        c = Next();
        if (c == kEnd) return State::End;
        attrValue += static_cast<char>(c);
      } else if (c == '"') {
        if (doc.stack.empty()) NotWellFormed();
        doc.stack.back()->Attach(attrName, attrValue);
        attrName.clear();
        attrValue.clear();
        return State::AfterValue;
      } else {
        attrValue += static_cast<char>(c);
      }
    }
  }

  State AfterAttributeValue() {
    int c = Next();
    if (c == kEnd) return State::End;
    if (c == '\n') {
      ++doc.lineCounter;
      return State::AttrName;
    }
    if (IsBlank(c)) return State::AttrName;
    if (c == '>') return State::Content;
    if (c == '/') return State::EmptyEnd;
    NotWellFormed();
  }

  State Content() {
    // Most texts lie whole in the bytes read so far and hold nothing to
    // decode: stored straight from there.
    const char* run = RunEnd(kTextBytes);
    if (run != end && *run == '<') {
      if (doc.stack.empty()) throw XmlParseError("Error: content declared outside of tag element");
      StoreTrimmed(pos, run, *doc.stack.back());
      pos = run + 1;
      return State::AfterOpen;
    }
    std::string& text = doc.textBuffer;
    text.clear();
    for (;;) {
      // Plain bytes go over in runs; only '<', '&' and line feeds need a look.
      TakeRun(text, kTextBytes);
      int c = Next();
      if (c == kEnd) return State::End;  // the unfinished text is not kept
      if (c == '<') {
        if (doc.stack.empty())
          throw XmlParseError("Error: content declared outside of tag element");
        StoreTrimmed(text.data(), text.data() + text.size(), *doc.stack.back());
        text.clear();
        return State::AfterOpen;
      }
      if (c == '\n') {
        ++doc.lineCounter;
      } else if (c == '&') {
        if (!Entity(text)) return State::End;
      } else {
        text += static_cast<char>(c);  // first byte of a fresh read
      }
    }
  }

  // After '&': the name up to ';' is decoded once; false at the end of file.
  bool Entity(std::string& text) {
    entity.clear();
    for (;;) {
      int c = Next();
      if (c == kEnd) return false;
      if (c == ';') break;
      entity += static_cast<char>(c);
    }
    // The five the writers write, without a look-up in the table (whose
    // answer for them is the same).
    static constexpr std::pair<std::string_view, char> kCommon[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [known, byte] : kCommon) {
      if (xml::SameText(entity, known)) {
        text += byte;
        return true;
      }
    }
    text += doc.Translate(entity);
    return true;
  }

  static void StoreTrimmed(const char* b, const char* e, Element& element) {
    while (b != e && static_cast<unsigned char>(*b) <= 32) ++b;
    while (e != b && static_cast<unsigned char>(e[-1]) <= 32) --e;
    element.text = element.Owner->texts.Keep(std::string_view(b, static_cast<size_t>(e - b)));
  }

  State EmptyElementEnd() {
    for (;;) {
      int c = Next();
      if (c == kEnd) return State::End;
      if (IsBlank(c)) continue;
      if (c != '>') Unexpected(c);
      if (!doc.stack.empty()) {
        Element* closed = doc.stack.back();
        doc.stack.pop_back();
        HandOverIfComplete(closed);
      }
      return State::Document;
    }
  }

  State EndTag() {
    // Mostly the whole name and its '>' lie in the bytes read so far.
    const char* run = RunEnd(kNameBytes);
    if (run != end && *run == '>') {
      const std::string_view got(pos, static_cast<size_t>(run - pos));
      pos = run + 1;
      return CloseElement(got);
    }
    name.clear();
    for (;;) {
      TakeRun(name, kNameBytes);
      int c = Next();
      if (c == kEnd) Unexpected(pos[-1]);  // the file's last byte: all of it was read
      if (c == '>') break;
      if (!IsLetter(c) && c != '_') Unexpected(c);
      name += static_cast<char>(c);
    }
    return CloseElement(name);
  }

  // After the '>' of an end tag naming `got`.
  State CloseElement(std::string_view got) {
    if (doc.stack.empty()) Unexpected('>');
    Element* open = doc.stack.back();
    doc.stack.pop_back();
    if (!xml::SameText(open->name, got))
      throw XmlParseError(Where() + "expected tag '" + std::string(open->name) + "' got tag '" +
                          std::string(got) + "'");
    HandOverIfComplete(open);
    return State::Document;
  }

  // Once the last open element is closed, a top-level element is complete;
  // once the last but two, an entry.
  void HandOverIfComplete(Element* closed) {
    if (!take) return;
    if (handOverDepth == 0) {
      if (doc.stack.empty() && doc.Roots.size() > rootsBefore) HandOver(doc.Roots.size() - 1);
    } else if (doc.stack.size() == handOverDepth) {
      HandOverEntry(closed);
    }
  }

  // Gives one entry to the handler and frees it and its texts: it is the
  // last child of the element open above it.
  void HandOverEntry(Element* entry) {
    struct Freed {
      KOVAXmlParser& doc;
      Element* entry;
      const xml::TextArena::Mark& texts;
      ~Freed() {
        doc.stack.back()->RemoveLastChild();
        doc.DeleteElement(entry);
        doc.texts.Rewind(texts);
      }
    } handed{doc, entry, entryTexts};
    (*take)(*entry);
  }

  // Gives one top-level element to the handler and frees it; once no
  // element is left, the document is emptied as a whole.
  void HandOver(size_t index) {
    struct Freed {
      KOVAXmlParser& doc;
      Element* root;
      ~Freed() {
        if (doc.Roots.empty() && doc.stack.empty())
          doc.Clear();  // all at once, without a walk
        else
          doc.DeleteElement(root);
      }
    } handed{doc, doc.Roots[index]};
    doc.Roots.erase(doc.Roots.begin() + static_cast<std::ptrdiff_t>(index));
    (*take)(*handed.root);
  }

  KOVAXmlParser& doc;
  platform::ReadableFile& file;
  std::uint64_t offset = 0;  // of the next read
  const RootHandler* take;
  size_t handOverDepth;
  xml::TextArena::Mark entryTexts{};  // where the open entry's texts begin
  std::unique_ptr<char[]> buffer;
  const char* pos = nullptr;
  const char* end = nullptr;
  size_t rootsBefore = 0;
  bool atEnd = false;                 // the whole file was read
  bool endedAtDocumentLevel = false;  // between tags, not inside one
  // Scratch for names, attribute values and entity names, reused throughout.
  std::string name, attrName, attrValue, entity;
};

void KOVAXmlParser::Load(platform::ReadableFile& file) { Read(file, nullptr, 0); }

void KOVAXmlParser::LoadEach(platform::ReadableFile& file, const RootHandler& take) {
  Read(file, &take, 0);
}

void KOVAXmlParser::LoadEntries(platform::ReadableFile& file, const RootHandler& take) {
  Read(file, &take, 2);
}

void KOVAXmlParser::Read(platform::ReadableFile& file, const RootHandler* take, size_t depth) {
  FileName = file.path();
  endedInside = false;
  Reader(*this, file, take, depth).Run();
}
