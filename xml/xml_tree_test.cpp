/*
 * Checks the XML tree class from both ends: trees built in memory with CreateElement, AddChild and
 * AddAttribute, and trees loaded from bytes, are queried, written and compared with exact text.
 * The fixture's LoadAndSave sends a string through in.xml, a fresh parser and out.xml, so its
 * result shows reader and writer together. The last test closes the loop, since a built tree that
 * is saved, loaded and saved again has to give identical bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"
#include "xml/xml_parser.h"

namespace {

// Saved output starts with this line, CRLF included, even when the document has no roots.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// The documents written are in memory.
class XmlWriter : public ::testing::Test, protected testing_support::InMemoryFiles {
 protected:
  // Builds a tree the way the reader does: CreateElement pushes, so a fresh
  // document gets its roots from the file. In the test's folder `dir`.
  std::string LoadAndSave(const Folder&, const std::string& bytes) {
    WriteAll(dir / "in.xml", bytes);
    KOVAXmlParser doc;
    doc.Load(*Open(dir / "in.xml"));
    EXPECT_TRUE(doc.Save(Files(dir.path()), dir / "out.xml"));
    return ReadAll(dir / "out.xml");
  }
};

TEST(XmlTree, TranslateDecodesNamesAndEncodesCharacters) {
  KOVAXmlParser doc;
  // One function serves both directions: an entity name gives its character, and a special
  // character gives its full entity. Names are case-sensitive, and a key that is neither, such as
  // "LT", "#65" or the empty string, comes back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"lt", "<"},   {"gt", ">"},   {"amp", "&"},   {"apos", "'"},   {"quot", "\""},
      {"<", "&lt;"}, {">", "&gt;"}, {"&", "&amp;"}, {"'", "&apos;"}, {"\"", "&quot;"},
      {"LT", "LT"},  {"x", "x"},    {"#65", "#65"}, {"", ""},
  };
  for (const auto& [key, value] : cases) EXPECT_EQ(doc.Translate(key), value) << key;
}

TEST(XmlTree, FindAndGetByIndex) {
  KOVAXmlParser doc;
  KOVAXmlParser::Element* root = doc.CreateElement("r");
  root->AddChild("a");
  root->AddChild("b")->SetText("first b");
  root->AddChild("b")->SetText("second b");
  root->AddAttribute("name", "x");
  // A repeated name is kept as a second attribute, not merged. FindAttribute returns the first
  // match, index 0, so "y" is reachable only by index 1.
  root->AddAttribute("name", "y");
  EXPECT_EQ(root->FindChild("b"), 1);
  EXPECT_EQ(root->FindChild("B"), -1);
  EXPECT_EQ(root->FindChild("c"), -1);
  EXPECT_EQ(root->FindAttribute("name"), 0);
  EXPECT_EQ(root->FindAttribute("id"), -1);
  EXPECT_EQ(root->GetChild(2)->GetText(), "second b");
  EXPECT_EQ(root->GetChild(3), nullptr);
  EXPECT_EQ(root->GetAttribute(1)->GetValue(), "y");
  EXPECT_EQ(root->GetAttribute(2), nullptr);
  EXPECT_EQ(root->GetChild(0)->Depth, 1);
  EXPECT_EQ(root->GetChild(0)->Owner, &doc);
  EXPECT_EQ(doc.GetRootCount(), 1u);
  doc.Clear();
  EXPECT_EQ(doc.GetRootCount(), 0u);
}

TEST_F(XmlWriter, WritesTheLayoutByteForByte) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;  // after the declaration line
  };
  // An element without child elements stays on one line, and "<second/>" comes out as an open and
  // close pair. Once there are children, text gets its own line at the element's own depth: "top"
  // in an <a> at depth 1 has one tab, its child <b> two. In attribute values quotes and
  // backslashes take a backslash while & stays an entity. Line feeds in text are dropped on the
  // way through, so "one\r\ntwo" ends as "one\rtwo".
  const Case cases[] = {
      {"empty document", "", ""},
      {"root with attribute and two children",
       "<root id=\"7\"><first>a&lt;b</first><second/></root>",
       "<root id=\"7\">\r\n\t<first>a&lt;b</first>\r\n\t<second></second>\r\n</root>\r\n"},
      {"special characters escaped", "<e>a&amp;b &apos;&quot;&gt;</e>",
       "<e>a&amp;b &apos;&quot;&gt;</e>\r\n"},
      {"text with children on its own line", "<a>top<b>in</b></a>",
       "<a>\r\ntop\r\n\t<b>in</b>\r\n</a>\r\n"},
      {"indented text with children", "<s><a>top<b/></a></s>",
       "<s>\r\n\t<a>\r\n\ttop\r\n\t\t<b></b>\r\n\t</a>\r\n</s>\r\n"},
      {"attribute values escaped as the reader reads them", "<a x=\"q\\\"&amp;\\\\\"/>",
       "<a x=\"q\\\"&amp;\\\\\"></a>\r\n"},
      {"two roots", "<a/><b/>", "<a></a>\r\n<b></b>\r\n"},
      {"carriage return kept", "<a>one\r\ntwo</a>", "<a>one\rtwo</a>\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadAndSave(dir, c.in), kDecl + c.out) << c.what;
}

TEST_F(XmlWriter, SaveRemembersTheFileAndReplacesIt) {
  WriteAll(dir / "s.xml", "<s><v>1</v></s>");
  KOVAXmlParser doc;
  doc.Load(*Open(dir / "s.xml"));
  // SetText takes plain characters; the ampersand becomes an entity only when written.
  doc.GetRoot(0)->GetChild(0)->SetText("2 & 3");
  ASSERT_TRUE(doc.Save(Files(dir.path()), doc.FileName));
  EXPECT_EQ(ReadAll(dir / "s.xml"), kDecl + "<s>\r\n\t<v>2 &amp; 3</v>\r\n</s>\r\n");

  // A failed save returns false and leaves FileName at the file loaded before.
  EXPECT_FALSE(doc.Save(Files(dir.path()), dir / "no-such-folder/x.xml"));
  EXPECT_EQ(doc.FileName, dir / "s.xml");
}

TEST_F(XmlWriter, DeepNestingStopsIndentingAt63Tabs) {
  KOVAXmlParser doc;
  KOVAXmlParser::Element* e = doc.CreateElement("d");
  // Puts elements at depths 1 to 70 under the root, so the deepest ones pass the limit and must
  // still be written with 63 tabs.
  for (int i = 0; i < 70; ++i) e = e->AddChild("d");
  std::string out = doc.Text();
  EXPECT_NE(out.find(std::string(63, '\t') + "<d>"), std::string::npos);
  EXPECT_EQ(out.find(std::string(64, '\t')), std::string::npos);
}

TEST_F(XmlWriter, RoundTripThroughTheReader) {
  KOVAXmlParser doc;
  KOVAXmlParser::Element* root = doc.CreateElement("schedule");
  KOVAXmlParser::Element* list = root->AddChild("entries");
  for (int i = 0; i < 2; ++i) {
    KOVAXmlParser::Element* entry = list->AddChild("entry");
    KOVAXmlParser::Element* f = entry->AddChild("field");
    f->AddAttribute("name", "Description");
    // The break is a lone carriage return because a line feed would not survive loading. The index
    // makes the texts differ, so the check on entry 1 expects "\r1" and would notice swapped
    // entries.
    f->SetText("Tom's <\"well\"> & pump\r" + std::to_string(i));
    // What the reader takes in values: a quote and a backslash, escaped.
    entry->AddChild("field")->AddAttribute("name", "say \"\\\" & <x>");
  }
  ASSERT_TRUE(doc.Save(Files(dir.path()), dir / "rt.xml"));

  KOVAXmlParser back;
  back.Load(*Open(dir / "rt.xml"));
  // These counts are asserted because the lines after them dereference the elements, and GetChild
  // gives null past the end.
  ASSERT_EQ(back.GetRootCount(), 1u);
  const KOVAXmlParser::Element* entries = back.GetRoot(0)->GetChild(0);
  ASSERT_EQ(entries->GetChildCount(), 2u);
  const KOVAXmlParser::Element* f = entries->GetChild(1)->GetChild(0);
  EXPECT_EQ(f->GetAttribute(0)->GetValue(), "Description");
  EXPECT_EQ(f->GetText(), "Tom's <\"well\"> & pump\r1");
  EXPECT_EQ(entries->GetChild(1)->GetChild(1)->GetAttribute(0)->GetValue(), "say \"\\\" & <x>");
  // Written again, the document is the same bytes.
  ASSERT_TRUE(back.Save(Files(dir.path()), dir / "rt2.xml"));
  EXPECT_EQ(ReadAll(dir / "rt2.xml"), ReadAll(dir / "rt.xml"));
}

}  // namespace
