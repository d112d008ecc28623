/*
 * Turns a parsed store document into entry elements, and each entry into pairs of field name and
 * text, so callers handle fields without walking the tree themselves.
 */
#include "stores/store_document.h"

namespace stores {

std::vector<KOVAXmlParser::Element*> Entries(const KOVAXmlParser& doc,
                                             const std::string& rootName) {
  std::vector<KOVAXmlParser::Element*> entries;
  // The count is tested first, so GetRoot(0) is not used on a document without roots.
  if (doc.GetRootCount() == 0 || doc.GetRoot(0)->GetName() != rootName) return entries;
  const KOVAXmlParser::Element* container = doc.GetRoot(0)->GetChild(0);
  if (!container) return entries;
  for (unsigned i = 0; i < container->GetChildCount(); ++i) {
    KOVAXmlParser::Element* child = container->GetChild(i);
    if (child->GetName() == "entry") entries.push_back(child);
  }
  return entries;
}

void ForEachField(const KOVAXmlParser::Element& entry,
                  const std::function<void(const std::string&, const std::string&)>& take) {
  for (unsigned i = 0; i < entry.GetChildCount(); ++i) {
    const KOVAXmlParser::Element* field = entry.GetChild(i);
    int at = field->FindAttribute("name");
    // A negative index means the child has no such attribute.
    if (at < 0) continue;
    take(field->GetAttribute(at)->GetValue(), field->GetText());
  }
}

}  // namespace stores
