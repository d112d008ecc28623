#include "stores/store_document.h"

#include "platform/convert.h"
#include "stores/file_limits.h"

namespace stores {

std::vector<KOVAXmlParser::Element*> Entries(const KOVAXmlParser& doc,
                                             const std::string& rootName) {
  std::vector<KOVAXmlParser::Element*> entries;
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
    if (at < 0) continue;
    take(field->GetAttribute(at)->GetValue(), field->GetText());
  }
}

void CarriedTexts::Set(const std::string& name, size_t size) {
  size_t& held = sizes_[name];
  working_ = working_ - held + size;
  held = size;
}

void CarriedTexts::Taken() {
  total_ += working_;
  if (total_ > kDropInLimit)
    throw platform::ConvertError("its entries carry their values over to more than " +
                                 std::to_string(kDropInLimit >> 20) + " MiB of text");
}

}  // namespace stores
