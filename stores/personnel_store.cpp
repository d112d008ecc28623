#include "stores/personnel_store.h"

#include "service/data_manager.h"
#include "stores/fields.h"
#include "stores/store_document.h"

namespace stores {

TPersonnel PersonnelFromDocument(const KOVAXmlParser& doc) {
  TPersonnel people;
  SPersonnel working;
  for (const KOVAXmlParser::Element* entry : Entries(doc, "Personnel")) {
    ForEachField(*entry, [&](const std::string& field, const std::string& text) {
      SetPersonnelField(working, field, text);
    });
    people.push_back(working);
  }
  return people;
}

}  // namespace stores

// Replaces the list with the people of the drop-in file, which is taken
// into Backups first. A file that cannot be opened or taken stays where it
// is; one that cannot be read is set aside. Either way the list stays as it
// was, so one bad delivery neither empties the list nor stops the tick.
void TKarrowinDataManager::ReadPersonnel() {
  std::unique_ptr<platform::ReadableFile> file;
  if (!OpenStoreFile(PersonnelFile, &file) || !ClaimDropIn(PersonnelFile, *file)) return;
  TPersonnel fresh;
  try {
    KOVAXmlParser doc;
    doc.Load(*file);
    fresh = stores::PersonnelFromDocument(doc);
  } catch (const std::exception& e) {
    SetAsideBadFile(PersonnelFile, e.what());
    return;
  }
  Personnel.swap(fresh);
  CommitDropIn(PersonnelFile);
}
