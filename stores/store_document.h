// The layout shared by the personnel file, the schedule file and its
// companion files: a root of a fixed name, a container as its first child
// (whatever its name), `entry` elements in it, and in each entry one element
// per field whose attribute `name` names the field and whose text is the
// value.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "stores/drop_ins.h"
#include "xml/xml_parser.h"

namespace stores {

// The entries of the document, in file order; none when the first root is
// not named `rootName` (exactly, case included) or has no children.
std::vector<KOVAXmlParser::Element*> Entries(const KOVAXmlParser& doc, const std::string& rootName);

// Calls `take(fieldName, text)` for each child of the entry that carries a
// `name` attribute, in file order; other children are passed over. The
// views are the document's.
template <class Take>
void ForEachField(const KOVAXmlParser::Element& entry, Take&& take) {
  for (const KOVAXmlParser::Element* field = entry.FirstChild(); field;
       field = field->NextSibling())
    if (const KOVAXmlParser::Element::Attribute* name = field->Find("name"))
      take(name->Value(), field->Text());
}

// A document taken entry by entry as it is read (KOVAXmlParser::
// LoadEntries), so that the tree never holds more than one entry: each
// entry that Entries would give of the whole document goes to Entry as it
// comes. An exception from Entry ends the taking but not the read, so that
// the document is judged whole or not first; Take throws it again.
class EntryTaker : public DocumentTaker {
 public:
  explicit EntryTaker(std::string rootName) : root_(std::move(rootName)) {}
  void Read(KOVAXmlParser& doc, platform::ReadableFile& file) final;
  void Take(const KOVAXmlParser& doc) final;
  // One entry (also called with the entries of a whole document).
  virtual void Entry(const KOVAXmlParser::Element& entry) = 0;

 private:
  std::string root_;
  std::exception_ptr failure_;
};

// The texts of a list read from a drop-in, counted as its entries are
// taken. Fields an entry leaves out carry the values of the entry before,
// so a small file of empty entries after one long value would make a list
// larger than any memory; a list holds no more text than the largest
// drop-in could spell out with every field of every entry (kDropInLimit).
// Only the fields the record has are counted: the others are not kept.
class CarriedTexts {
 public:
  // The working record's field `name` now holds `size` bytes.
  void Set(std::string_view name, size_t size);
  // An entry taken with what the working record holds. Throws
  // platform::ConvertError once the list's texts pass the limit.
  void Taken();

 private:
  struct Held {
    std::string name;
    size_t size;
  };
  // A record's fields, few: looked up in order, from the one after the
  // last found, as entries mostly list them in the same order.
  std::vector<Held> sizes_;
  size_t next_ = 0;
  std::uint64_t working_ = 0, total_ = 0;
};

}  // namespace stores
