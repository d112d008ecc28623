#include "stores/store_document.h"

#include "platform/convert.h"
#include "stores/file_limits.h"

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

// An element handed over while the document is read is an entry of it
// when it is named so, its root is the document's first and the container
// it lies in that root's first child (the last child of the last root).
void EntryTaker::Read(KOVAXmlParser& doc, platform::ReadableFile& file) {
  failure_ = nullptr;
  doc.LoadEntries(file, [&](const KOVAXmlParser::Element& element) {
    if (failure_ || doc.GetRootCount() != 1 || !xml::SameText(element.Name(), "entry")) return;
    const KOVAXmlParser::Element& root = *doc.GetRoot(0);
    if (!xml::SameText(root.Name(), root_) || root.GetChildCount() != 1) return;
    try {
      Entry(element);
    } catch (...) {
      failure_ = std::current_exception();
    }
  });
}

void EntryTaker::Take(const KOVAXmlParser&) {
  if (failure_) std::rethrow_exception(failure_);
}

void CarriedTexts::Set(std::string_view name, size_t size) {
  size_t at = next_ < sizes_.size() && xml::SameText(sizes_[next_].name, name) ? next_ : 0;
  while (at < sizes_.size() && !xml::SameText(sizes_[at].name, name)) ++at;
  if (at == sizes_.size()) sizes_.push_back({std::string(name), 0});
  size_t& held = sizes_[at].size;
  working_ = working_ - held + size;
  held = size;
  next_ = at + 1;
}

void CarriedTexts::Taken() {
  total_ += working_;
  if (total_ > kDropInLimit)
    throw platform::ConvertError("its entries carry their values over to more than " +
                                 std::to_string(kDropInLimit >> 20) + " MiB of text");
}

}  // namespace stores
