// The layout shared by the personnel file, the schedule file and its
// companion files: a root of a fixed name, a container as its first child
// (whatever its name), `entry` elements in it, and in each entry one element
// per field whose attribute `name` names the field and whose text is the
// value.
#pragma once

#include <functional>
#include <string>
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

}  // namespace stores
