/*
 * Writes small XML documents into temporary directories, reads them back with the parser and
 * compares the resulting tree, or the thrown message, with literal expectations. Dump flattens a
 * tree into one line of text, so a table row can hold an input and its outcome side by side. The
 * table from AcceptedCases feeds the tests of plain Load, of LoadEach and of LoadEntries, so that
 * one set of inputs holds all three ways of reading to the same rules. Expected messages are
 * mostly spelled out in full, so the parser's wording and these rows have to change together.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/test_support.h"
#include "xml/xml_parser.h"

namespace {

using testing_support::Open;
using testing_support::TempDir;
using testing_support::WriteAll;

// A compact picture of a subtree: name, [attr=value]..., {text}, (children).
std::string Dump(const KOVAXmlParser::Element& e) {
  // Empty text adds no braces, so <a/> and <a></a> both come out as a.
  std::string out = e.GetName();
  for (unsigned i = 0; i < e.GetAttributeCount(); ++i)
    out += "[" + e.GetAttribute(i)->GetName() + "=" + e.GetAttribute(i)->GetValue() + "]";
  if (!e.GetText().empty()) out += "{" + e.GetText() + "}";
  if (e.GetChildCount() > 0) {
    out += "(";
    // Recurses with a blank before each child but the first: <a><b>1</b><c/></a> becomes a(b{1}
    // c).
    for (unsigned i = 0; i < e.GetChildCount(); ++i) out += (i ? " " : "") + Dump(*e.GetChild(i));
    out += ")";
  }
  return out;
}

// Roots are joined by " | ". A document without roots gives the empty string, which is what the
// rows for blank input expect.
std::string Dump(const KOVAXmlParser& doc) {
  std::string out;
  for (unsigned i = 0; i < doc.GetRootCount(); ++i) out += (i ? " | " : "") + Dump(*doc.GetRoot(i));
  return out;
}

// One input the reader must take without throwing. The tree is written in Dump's notation, and
// what labels the row in failure output.
struct Accepted {
  const char* what;
  std::string bytes;
  std::string tree;
};

// Built once, on the first call, and shared by reference. A new row has to hold for Load and
// LoadEach alike, and LoadEntries must agree with Load on it.
const std::vector<Accepted>& AcceptedCases() {
  // Many rows pin this reader's own rules rather than general XML. A line feed inside text is
  // dropped while the carriage return stays, so one\r\ntwo gives one\rtwo; an unknown entity loses
  // only its & and ;, so &#65; gives #65; an attribute in apostrophes is passed over. Text is kept
  // once markup follows it: <a><b>text ends too early and leaves a(b).
  static const std::vector<Accepted> cases = {
      {"empty file", "", ""},
      {"declaration only", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n \t\r\n", ""},
      {"one element", "<a>x</a>", "a{x}"},
      {"text trimmed", "<a>  \t\r\n hello world \r\n </a>", "a{hello world}"},
      {"line break leaves CR", "<a>one\r\ntwo</a>", "a{one\rtwo}"},
      {"tab kept inside", "<a>x\ty</a>", "a{x\ty}"},
      {"known entities", "<a>&lt;&gt;&amp;&apos;&quot;</a>", "a{<>&'\"}"},
      {"decoded once", "<a>&amp;lt;</a>", "a{&lt;}"},
      {"unknown and numeric", "<a>&#65;&foo;x</a>", "a{#65foox}"},
      {"entity name case", "<a>&LT;</a>", "a{LT}"},
      {"empty element", "<a/>", "a"},
      {"start and end tag", "<a></a>", "a"},
      {"attributes then />", "<a x=\"1\" y=\"2\"/>", "a[x=1][y=2]"},
      {"attribute on next line", "<a x=\"1\"\ny=\"2\">t</a>", "a[x=1][y=2]{t}"},
      {"apostrophes not quotes", "<a x='1' y=\"2\"/>", "a[x=2]"},
      {"backslash escapes", "<a x=\"say \\\"hi\\\" \\\\ ok\"/>", "a[x=say \"hi\" \\ ok]"},
      {"attribute not decoded", "<a x=\"&amp;<\n\"/>", "a[x=&amp;<\n]"},
      {"blanks around =", "<a x = \"1\"/>", "a[x=1]"},
      {"second attribute named", "<f id=\"3\" name=\"Title\">Boss</f>",
       "f[id=3][name=Title]{Boss}"},
      {"nested", "<a><b>1</b><c/></a>", "a(b{1} c)"},
      {"text before children", "<a>t<b/></a>", "a{t}(b)"},
      {"two roots", "<a/>\r\n<b>2</b>", "a | b{2}"},
      {"underscore in name", "<a_b/>", "a_b"},
      {"line feed inside a name", "<ab\ncd/>", "abcd"},
      {"comments anywhere", "<!-- c --><a><!-- in - side --><b/></a>", "a(b)"},
      {"doctype", "<!DOCTYPE a [x]>\n<a/>", "a"},
      {"single dash in declaration", "<!x->y><a/>", "a"},
      {"instruction inside", "<a><?pi x?><b/></a>", "a(b)"},
      {"ends inside text", "<a><b>text", "a(b)"},
      {"ends inside root text", "<a>text", "a"},
      {"ends inside start tag", "<a><b", "a"},
      {"blank after />", "<a/ >", "a"},
      {"high bytes in text", "<a>\xc3\xa9t\xc3\xa9</a>", "a{\xc3\xa9t\xc3\xa9}"},
  };
  return cases;
}

TEST(XmlReader, AcceptedShapesBuildTheTree) {
  TempDir dir;
  for (const Accepted& c : AcceptedCases()) {
    // The same path is overwritten for each row, while the parser is new each time because Load
    // adds to a tree it already holds.
    const std::string path = dir / "doc.xml";
    WriteAll(path, c.bytes);
    KOVAXmlParser doc;
    // A throw ends the whole test here, as the tree would mean nothing; a wrong tree below is
    // noted and the next row still runs.
    ASSERT_NO_THROW(doc.Load(*Open(path))) << c.what;
    EXPECT_EQ(Dump(doc), c.tree) << c.what;
    EXPECT_EQ(doc.FileName, path);
  }
}

// A file taken quietly may still have been cut off: the reader tells
// whether it ended inside an element or a piece of markup, thrown or not.
TEST(XmlReader, EndedInsideTellsACutOffFileFromAWholeOne) {
  // The two flags are independent. <a>text ends inside without a throw, <a></a does both, and
  // <a></b> throws although the markup was complete.
  struct Case {
    std::string bytes;
    bool throws, endedInside;
  };
  const Case cases[] = {
      {"", false, false},           {"<?xml version=\"1.0\"?>\r\n", false, false},
      {"<a/>", false, false},       {"<a><b>1</b></a>\r\n<!-- c -->\n", false, false},
      {"<a/><b/>", false, false},   {"<a>text", false, true},
      {"<a><b>1</b>", false, true}, {"<a><b", false, true},
      {"<a x=\"1", false, true},    {"<a/>\r\n<", false, true},
      {"<a/><?xml", false, true},   {"<a/><!DOCTYPE", false, true},
      {"<a></a", true, true},       {"<a/><!-- c", true, true},
      {"x<a>", true, false},        {"<a></b>", true, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteAll(dir / "d.xml", c.bytes);
    // Each input is read once with Load and once with LoadEach; both must give the same two
    // answers.
    for (bool each : {false, true}) {
      KOVAXmlParser doc;
      bool threw = false;
      try {
        if (each)
          doc.LoadEach(*Open(dir / "d.xml"), [](const KOVAXmlParser::Element&) {});
        else
          doc.Load(*Open(dir / "d.xml"));
      } catch (const XmlParseError&) {
        threw = true;
      }
      EXPECT_EQ(threw, c.throws) << c.bytes;
      // Asked after the exception has been caught as well, so the parser has to keep this state
      // when it throws out of a load.
      EXPECT_EQ(doc.EndedInside(), c.endedInside) << c.bytes << (each ? " (LoadEach)" : "");
    }
  }
}

// Depth counts the elements that enclose a node. The second root must come back to 0, which shows
// that closing <a> also took it off the stack of open elements.
TEST(XmlReader, DepthFollowsNesting) {
  TempDir dir;
  WriteAll(dir / "d.xml", "<a><b><c/></b></a><r/>");
  KOVAXmlParser doc;
  doc.Load(*Open(dir / "d.xml"));
  EXPECT_EQ(doc.GetRoot(0)->Depth, 0);
  EXPECT_EQ(doc.GetRoot(0)->GetChild(0)->Depth, 1);
  EXPECT_EQ(doc.GetRoot(0)->GetChild(0)->GetChild(0)->Depth, 2);
  EXPECT_EQ(doc.GetRoot(1)->Depth, 0);
  EXPECT_EQ(doc.GetRoot(0)->Owner, &doc);
}

// One input that must be refused, with the whole message it must produce.
struct Refused {
  const char* what;
  std::string bytes;
  std::string message;  // "@" stands for the path given to Load
};

// Line numbers start at 0, so the y in "<a>x</a>\n\ny" is reported at 2. When the file runs out
// inside an end tag, the message names the last byte read: <a></ab reports 'b'. Rows without "@"
// expect a message that carries neither path nor line.
TEST(XmlReader, RefusedShapesNameFileAndLine) {
  const std::vector<Refused> cases = {
      {"text at top", "x", "[Parser Error]@(0): Unexpected 'x' encountered."},
      {"text after root", "<a>x</a>\n\ny", "[Parser Error]@(2): Unexpected 'y' encountered."},
      {"digit in name", "\n\n<a1/>", "[Parser Error]@(2): Unexpected '1' encountered."},
      {"dash in name", "<a-b/>", "[Parser Error]@(0): Unexpected '-' encountered."},
      {"blank before >", "<a >", "[Parser Error]@(0): Unexpected '>' encountered."},
      {"blank before />", "<a x=\"1\" />", "[Parser Error]@(0): Unexpected '/' encountered."},
      {"underscore in attribute", "<a a_b=\"1\"/>",
       "[Parser Error]@(0): Unexpected '_' encountered."},
      {"digit in attribute", "<a x1=\"1\"/>", "[Parser Error]@(0): Unexpected '1' encountered."},
      {"blank in end tag", "<a></a >", "[Parser Error]@(0): Unexpected ' ' encountered."},
      {"mixed content", "<a><b/>\ntext</a>", "[Parser Error]@(1): Unexpected 't' encountered."},
      {"text after comment", "<a><!-- c -->t</a>",
       "[Parser Error]@(0): Unexpected 't' encountered."},
      {"end tag at top", "</a>", "[Parser Error]@(0): Unexpected '>' encountered."},
      {"end of file in end tag", "<a></ab", "[Parser Error]@(0): Unexpected 'b' encountered."},
      {"end of file after </", "<a></", "[Parser Error]@(0): Unexpected '/' encountered."},
      {"line feed before >", "<a/\n>", "[Parser Error]@(0): Unexpected '\n' encountered."},
      {"comment not closed by >", "<!-- a --x>", "[Parser Error]@(0): Unexpected 'x' encountered."},
      {"wrong order", "<a>\n<b>\n</a></b>", "[Parser Error]@(2): expected tag 'b' got tag 'a'"},
      {"end tag case", "<Schedule></schedule>",
       "[Parser Error]@(0): expected tag 'Schedule' got tag 'schedule'"},
      {"blank after <", "< a/>", "XML document is not well-formed"},
      {"digit after <", "<1/>", "XML document is not well-formed"},
      {"no blank between attributes", "<a x=\"1\"y=\"2\"/>", "XML document is not well-formed"},
      {"instruction not closed", "<?xml version=\"1.0\"?x>", "Expected '>' got 'x'"},
      {"comment never closed", "<a/><!-- never", "Unexpected file termination"},
      {"comment ends at --", "<!-- a --", "Unexpected file termination"},
  };
  TempDir dir;
  const std::string path = dir / "bad.xml";
  for (const Refused& c : cases) {
    WriteAll(path, c.bytes);
    std::string expected = c.message;
    // Only the first "@" is replaced, so a row can name the path once; a message without one is
    // compared as it stands.
    if (size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, path);
    KOVAXmlParser doc;
    try {
      doc.Load(*Open(path));
      // Reached only when Load returns normally. It records the failure without leaving the loop,
      // so the remaining rows are still tried.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const XmlParseError& e) {
      EXPECT_EQ(std::string(e.what()), expected) << c.what;
    }
  }
}

// Which line feeds the line counter sees.
TEST(XmlReader, LineCounterCountsOnlyWhereLineFeedsAreCounted) {
  // The line here is the counter's value when the error is raised, which can be lower than the
  // number of line feeds before that point.
  struct Case {
    const char* what;
    std::string bytes;
    int line;
  };
  // Each input ends in something the reader refuses, because the counter is observed through the
  // message. Two line feeds in a comment leave it at 0, two in text or before an attribute name
  // bring it to 2, and one inside an attribute value is not counted.
  const Case cases[] = {
      {"document level", "\n\n\nx", 3},
      {"in a comment", "<!--\n\n-->x", 0},
      {"in an instruction", "<?pi\n?>x", 0},
      {"in a declaration", "<!DOCTYPE\n>x", 1},
      {"in text", "<a>\n\n<b/>x", 2},
      {"in an attribute value", "<a x=\"\n\"/>x", 0},
      {"between = and quote", "<a x=\n\"1\"/>x", 0},
      {"after an attribute value", "<a x=\"1\"\n/>", 1},
      {"before an attribute name", "<a x=\"1\"\n\ny=\"2\"/>x", 2},
      {"in a start tag name", "<a\nb/>x", 1},
  };
  TempDir dir;
  const std::string path = dir / "lines.xml";
  for (const Case& c : cases) {
    WriteAll(path, c.bytes);
    KOVAXmlParser doc;
    try {
      doc.Load(*Open(path));
      ADD_FAILURE() << c.what << ": no error";
    } catch (const XmlParseError& e) {
      // The brackets and colon are part of the search, so an expected 1 cannot match inside 11.
      // The rest of the wording is left to the test of refused shapes.
      EXPECT_NE(std::string(e.what()).find("(" + std::to_string(c.line) + "):"), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

// A damaged or hostile file of start tags alone would build a tree so deep
// that freeing or writing it (both recursive) runs out of stack.
TEST(XmlReader, ElementsNestedTooDeeplyAreRefused) {
  // Start tags without a single end tag, so each one goes a level deeper than the last.
  std::string deep;
  for (int i = 0; i < 300000; ++i) deep += "<a>";
  TempDir dir;
  WriteAll(dir / "deep.xml", deep);
  KOVAXmlParser doc;
  try {
    doc.Load(*Open(dir / "deep.xml"));
    ADD_FAILURE() << "no error";
  } catch (const XmlParseError& e) {
    EXPECT_EQ(std::string(e.what()),
              "[Parser Error]" + (dir / "deep.xml") + "(0): Elements nested more than 1000 deep.");
  }
  // Text() calls Write recursively over the kept tree, so this also exercises the writer at the
  // greatest depth the reader lets through.
  EXPECT_FALSE(doc.Text().empty());  // what was read is kept and can be written

  // Exactly 1000 levels are still accepted: the limit is the last allowed depth, not the first
  // refused one.
  std::string limit;
  for (int i = 0; i < 1000; ++i) limit += "<a>";
  for (int i = 0; i < 1000; ++i) limit += "</a>";
  WriteAll(dir / "limit.xml", limit);
  KOVAXmlParser ok;
  ok.Load(*Open(dir / "limit.xml"));
  EXPECT_EQ(ok.GetRootCount(), 1u);
}

// An error does not roll the tree back. <b> was complete and <a> still open when x was met, and
// both remain readable afterwards.
TEST(XmlReader, KeepsWhatItBuiltBeforeAnError) {
  TempDir dir;
  WriteAll(dir / "bad.xml", "<a><b>1</b>x</a>");
  KOVAXmlParser doc;
  EXPECT_THROW(doc.Load(*Open(dir / "bad.xml")), XmlParseError);
  EXPECT_EQ(Dump(doc), "a(b{1})");
}

// A file whose reading fails half way (a disk error) is no document.
TEST(XmlReader, AReadErrorEndsTheLoad) {
  // Hands out four bytes and then fails, which a file on disk cannot be made to do on demand.
  class FailingFile : public platform::ReadableFile {
   public:
    const std::string& path() const override { return path_; }
    // Larger than the four bytes delivered, so the file does not look finished after the first
    // read.
    std::uint64_t size() const override { return 100; }
    unsigned mode() const override { return 0644; }
    platform::FileId id() const override { return {}; }
    platform::Status Read(std::uint64_t offset, size_t n, char* buffer, size_t* got) override {
      // Any read past the start fails, so the error arrives after parsing material has already
      // been handed over.
      if (offset > 0) return platform::Status::FromErrno(EIO);
      *got = std::min<size_t>(n, 4);
      // Stops right after a "<". Markup cut off by a real end of file can pass quietly, so the
      // failed read has to be told apart from an ordinary end.
      std::copy_n("<a><", *got, buffer);
      return platform::Status();
    }

   private:
    std::string path_ = "/store/Service/Schedule.xml";
  } file;
  KOVAXmlParser doc;
  try {
    doc.Load(file);
    ADD_FAILURE() << "no error";
  } catch (const XmlParseError&) {
    // This handler stands before the one for std::runtime_error so that a parse error is reported
    // as the wrong kind and not compared with the read message.
    ADD_FAILURE() << "taken for a malformed file";
  } catch (const std::runtime_error& e) {
    // The path comes from path(), and the ending is the system's text for EIO.
    EXPECT_EQ(std::string(e.what()), "Cannot read /store/Service/Schedule.xml: Input/output error");
  }
}

// A second Load appends its roots behind the earlier ones, while FileName follows the file read
// last.
TEST(XmlReader, LoadAddsToTheTree) {
  TempDir dir;
  WriteAll(dir / "one.xml", "<a/>");
  WriteAll(dir / "two.xml", "<b/>");
  KOVAXmlParser doc;
  doc.Load(*Open(dir / "one.xml"));
  doc.Load(*Open(dir / "two.xml"));
  EXPECT_EQ(Dump(doc), "a | b");
  EXPECT_EQ(doc.FileName, dir / "two.xml");
}

// The text goes far beyond the 256 bytes the constructor reserves for textBuffer. The entity after
// 100000 plain bytes shows that decoding still works once the buffer has grown.
TEST(XmlReader, LongTextsAndNamesGrowTheirBuffers) {
  TempDir dir;
  const std::string longText(100000, 'x');
  const std::string longName(300, 'n');
  WriteAll(dir / "big.xml", "<" + longName + ">" + longText + "&amp;</" + longName + ">");
  KOVAXmlParser doc;
  doc.Load(*Open(dir / "big.xml"));
  EXPECT_EQ(doc.GetRoot(0)->GetName(), longName);
  EXPECT_EQ(doc.GetRoot(0)->GetText(), longText + "&");
}

// The file is read in chunks; repeating a snippet of odd length puts a chunk
// boundary at every point of every construct.
TEST(XmlReader, ChunkBoundariesChangeNothing) {
  // Packs a comment, an escaped quote, an entity, trimmed text, nested and empty elements and an
  // instruction into one repeatable piece with exactly five line feeds, each at a place where the
  // counter sees it.
  const std::string snippet =
      "<!-- c -->\r\n<e a=\"v\\\"1\" b=\"2\">\r\n t&amp;x \r\n<c>y</c><d/></e>\n<?p x?>\n";
  const int copies = 3001;
  std::string bytes;
  for (int i = 0; i < copies; ++i) bytes += snippet;
  TempDir dir;
  WriteAll(dir / "many.xml", bytes);
  KOVAXmlParser doc;
  doc.Load(*Open(dir / "many.xml"));
  // Asserted rather than expected, because the loop below relies on the count and would otherwise
  // repeat one fault thousands of times.
  ASSERT_EQ(doc.GetRootCount(), static_cast<unsigned>(copies));
  for (unsigned i = 0; i < doc.GetRootCount(); ++i)
    ASSERT_EQ(Dump(*doc.GetRoot(i)), "e[a=v\"1][b=2]{t&x}(c{y} d)") << i;

  // The stray z follows the last copy, so its line checks the counter across the whole file: 3001
  // copies of five line feeds make 15005.
  WriteAll(dir / "many.xml", bytes + "z");
  KOVAXmlParser bad;
  try {
    bad.Load(*Open(dir / "many.xml"));
    ADD_FAILURE() << "no error";
  } catch (const XmlParseError& e) {
    EXPECT_NE(std::string(e.what()).find("(" + std::to_string(copies * 5) + "): Unexpected 'z'"),
              std::string::npos)
        << e.what();
  }
}

// The roots handed to the callback, joined in order, must equal the tree Load builds. That
// includes a root still open when the file ends quietly: <a>text hands over a.
TEST(XmlReaderLoadEach, HandsOverEveryRootAsLoadWouldHoldIt) {
  TempDir dir;
  const std::string path = dir / "doc.xml";
  for (const Accepted& c : AcceptedCases()) {
    WriteAll(path, c.bytes);
    KOVAXmlParser doc;
    std::string seen;
    doc.LoadEach(*Open(path), [&](const KOVAXmlParser::Element& root) {
      // Dumped inside the callback, since the parser does not keep the root among its own
      // afterwards.
      seen += (seen.empty() ? "" : " | ") + Dump(root);
    });
    EXPECT_EQ(seen, c.tree) << c.what;
    EXPECT_EQ(doc.GetRootCount(), 0u) << c.what;
  }
}

// Roots already handed over are not taken back when a later one is refused, so a caller may have
// acted on part of a file before the exception reaches it.
TEST(XmlReaderLoadEach, RootsComeOneAtATimeAndErrorsStillPassOut) {
  TempDir dir;
  WriteAll(dir / "h.xml", "<H><n>1</n></H><H><n>2</n></H>\n<H><n>3</n>x</H>");
  KOVAXmlParser doc;
  std::vector<std::string> seen;
  EXPECT_THROW(doc.LoadEach(*Open(dir / "h.xml"),
                            [&](const KOVAXmlParser::Element& root) {
                              // During the callback the root is already absent from the document
                              // and can be reached only through the argument.
                              EXPECT_EQ(doc.GetRootCount(), 0u);
                              seen.push_back(root.GetChild(0)->GetText());
                            }),
               XmlParseError);
  // The third root fails at x before it closes and is never handed over.
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}

// The end tag's name has to be checked before the callback runs; otherwise the caller would
// receive an element that the very next step refuses.
TEST(XmlReaderLoadEach, ARootClosedByTheWrongTagIsNotHandedOver) {
  TempDir dir;
  WriteAll(dir / "h.xml", "<History><n>1</n></Histroy>");
  KOVAXmlParser doc;
  int handed = 0;
  try {
    doc.LoadEach(*Open(dir / "h.xml"), [&](const KOVAXmlParser::Element&) { ++handed; });
    ADD_FAILURE() << "no error";
  } catch (const XmlParseError& e) {
    EXPECT_EQ(std::string(e.what()),
              "[Parser Error]" + dir / "h.xml" + "(0): expected tag 'History' got tag 'Histroy'");
  }
  EXPECT_EQ(handed, 0);
}

// The elements two levels down, as Load holds them.
std::string DumpEntries(const KOVAXmlParser& doc) {
  // Uses the same order and separator as the LoadEntries callback, so the two strings can be
  // compared directly.
  std::string out;
  for (unsigned i = 0; i < doc.GetRootCount(); ++i)
    for (unsigned j = 0; j < doc.GetRoot(i)->GetChildCount(); ++j)
      for (unsigned k = 0; k < doc.GetRoot(i)->GetChild(j)->GetChildCount(); ++k)
        out += (out.empty() ? "" : " | ") + Dump(*doc.GetRoot(i)->GetChild(j)->GetChild(k));
  return out;
}

// An entry is any element at depth 2, whatever its name. It leaves the tree once handed over,
// while the roots and containers above it keep their names, attributes and text.
TEST(XmlReaderLoadEntries, HandsOverEachEntryAndKeepsTheRest) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string handed, kept;
  };
  // An entry that never closes is not handed over but stays in the tree: of two <e> elements with
  // the second cut off, the first is handed and the second kept. LoadEach differs here, as it does
  // hand over an open root.
  const Case cases[] = {
      {"entries of fields",
       "<s>\r\n\t<c>\r\n\t\t<entry><f n=\"1\">a</f></entry>\r\n\t\t<entry/>\r\n\t</c>\r\n</s>",
       "entry(f[n=1]{a}) | entry", "s(c)"},
      {"texts and attributes above stay", "<s v=\"1\">t<c w=\"2\">u<e>x</e></c></s>", "e{x}",
       "s[v=1]{t}(c[w=2]{u})"},
      {"every container, every root", "<s><c><a/></c><d><b>t</b></d></s><r><c><e/></c></r>",
       "a | b{t} | e", "s(c d) | r(c)"},
      {"deeper elements go with their entry", "<s><c><e><g><h>1</h></g></e></c></s>", "e(g(h{1}))",
       "s(c)"},
      {"an entry still open at the end stays", "<s><c><e>1</e><e><f>2</f>", "e{1}",
       "s(c(e(f{2})))"},
      {"no entries", "<s><c/></s><t/>", "", "s(c) | t"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteAll(dir / "d.xml", c.bytes);
    KOVAXmlParser doc;
    std::string handed;
    doc.LoadEntries(*Open(dir / "d.xml"), [&](const KOVAXmlParser::Element& entry) {
      handed += (handed.empty() ? "" : " | ") + Dump(entry);
    });
    EXPECT_EQ(handed, c.handed) << c.what;
    EXPECT_EQ(Dump(doc), c.kept) << c.what;
  }
}

// Handing entries over changes nothing of what is read, refused or told.
TEST(XmlReaderLoadEntries, ReadsAndRefusesAsLoadDoes) {
  // The accepted inputs plus ones that fail or stop before, inside, between and after entries, so
  // both ways of reading are compared on errors too.
  std::vector<std::string> inputs;
  for (const Accepted& c : AcceptedCases()) inputs.push_back(c.bytes);
  for (const char* bytes :
       {"<a><b><c>1</c></b>\nx</a>", "<a><b><c>1</c><c>2</c></b></a><a><b><c></b></a>",
        "<a><b><c x=\"1\"/><c/></b></a>\n<", "<a>\n<b>\n<c>\n</b></c></a>",
        "<a><b><c>&amp;</c></b></a><!-- x", "<a><b><c/></b></a>\n\nz", "<a><b><c></c></b>"})
    inputs.push_back(bytes);
  // Long enough to need many reads, so entries are handed over and their memory reused while the
  // file is still coming in.
  std::string many;
  for (int i = 0; i < 3001; ++i)
    many += "<r>\r\n<c><e a=\"v\\\"1\"> t&amp;x <d>y</d></e></c></r>\n";
  inputs.push_back(many);
  TempDir dir;
  const std::string path = dir / "d.xml";
  for (const std::string& bytes : inputs) {
    WriteAll(path, bytes);
    // Reads the current file in one of the two ways. The result joins the error text and the
    // ended-inside mark, so one comparison covers both; the entries go out through dump.
    auto read = [&](bool entries, std::string* dump) {
      KOVAXmlParser doc;
      std::string error;
      try {
        if (entries) {
          doc.LoadEntries(*Open(path), [&](const KOVAXmlParser::Element& entry) {
            *dump += (dump->empty() ? "" : " | ") + Dump(entry);
          });
        } else {
          doc.Load(*Open(path));
          *dump = DumpEntries(doc);
        }
      } catch (const XmlParseError& e) {
        error = e.what();
      }
      return error + (doc.EndedInside() ? " (ended inside)" : "");
    };
    std::string loaded, handed;
    const std::string byLoad = read(false, &loaded);
    // The input is cut to 200 bytes in the failure message because the repeated one is very long.
    EXPECT_EQ(read(true, &handed), byLoad) << bytes.substr(0, 200);
    // Entries are compared only after a clean, complete read. On an error Load's dump is never
    // filled, and in a cut-off file an open entry sits in Load's tree but is not handed over.
    if (byLoad.empty()) {
      EXPECT_EQ(handed, loaded) << bytes.substr(0, 200);
    }
  }
}

}  // namespace
