// The layout shared by the personnel file, the schedule file and its
// companion files: a root of a fixed name, a container as its first child
// (whatever its name), `entry` elements in it, and in each entry one element
// per field whose attribute `name` names the field and whose text is the
// value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "xml/xml_parser.h"

namespace stores {

// The entries of the document, in file order; none when the first root is
// not named `rootName` (exactly, case included) or has no children.
std::vector<KOVAXmlParser::Element*> Entries(const KOVAXmlParser& doc, const std::string& rootName);

// Calls `take(fieldName, text)` for each child of the entry that carries a
// `name` attribute, in file order; other children are passed over.
void ForEachField(const KOVAXmlParser::Element& entry,
                  const std::function<void(const std::string&, const std::string&)>& take);

// The texts of a list read from a drop-in, counted as its entries are
// taken. Fields an entry leaves out carry the values of the entry before,
// so a small file of empty entries after one long value would make a list
// larger than any memory; a list holds no more text than the largest
// drop-in could spell out with every field of every entry (kDropInLimit).
class CarriedTexts {
 public:
  // The working record's field `name` now holds `size` bytes.
  void Set(const std::string& name, size_t size);
  // An entry taken with what the working record holds. Throws
  // platform::ConvertError once the list's texts pass the limit.
  void Taken();

 private:
  std::unordered_map<std::string, size_t> sizes_;
  std::uint64_t working_ = 0, total_ = 0;
};

}  // namespace stores
