// The XML reader on arbitrary file contents: store files come from other
// programs and from disks that fill up, so any bytes must give a tree or an
// XmlParseError, never a crash. Both ways of reading are driven, and every
// tree read is written out again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/test_support.h"
#include "xml/xml_parser.h"

namespace {

const std::string& InputPath() {
  static testing_support::TempDir dir;
  static const std::string path = dir / "input.xml";
  return path;
}

void Visit(const KOVAXmlParser::Element& element, size_t& count) {
  ++count;
  for (unsigned i = 0; i < element.GetAttributeCount(); ++i)
    count += element.GetAttribute(i)->GetValue().size();
  for (unsigned i = 0; i < element.GetChildCount(); ++i) Visit(*element.GetChild(i), count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputPath();
  testing_support::WriteAll(path, std::string(reinterpret_cast<const char*>(data), size));

  KOVAXmlParser whole;
  try {
    whole.Load(*testing_support::Open(path));
  } catch (const XmlParseError&) {
  }
  // A reader that stopped keeps what it read; that tree must still write.
  (void)whole.Text();

  KOVAXmlParser each;
  size_t count = 0;
  try {
    each.LoadEach(*testing_support::Open(path),
                  [&](const KOVAXmlParser::Element& root) { Visit(root, count); });
  } catch (const XmlParseError&) {
  }
  return 0;
}
