/*
 * Turns a delivered personnel document into a list of people, built in a local that reaches the
 * caller only when the take succeeds.
 */
#include "stores/personnel_store.h"

#include "stores/fields.h"
#include "stores/store_document.h"

namespace stores {

std::optional<TPersonnel> ReadPersonnelFile(DropIns& dropIns, const std::string& path) {
  TPersonnel fresh;
  if (!dropIns.TakeDocuments(
          {{path}}, [&](size_t, const KOVAXmlParser& doc) { fresh = PersonnelFromDocument(doc); }))
    return std::nullopt;
  return fresh;
}

TPersonnel PersonnelFromDocument(const KOVAXmlParser& doc) {
  TPersonnel people;
  SPersonnel working;
  CarriedTexts texts;
  for (const KOVAXmlParser::Element* entry : Entries(doc, "Personnel")) {
    ForEachField(*entry, [&](std::string_view field, std::string_view text) {
      // Only fields that SetPersonnelField accepts are counted, so text under other names adds
      // nothing to the total.
      if (SetPersonnelField(working, field, text)) texts.Set(field, text.size());
    });
    texts.Taken();
    people.push_back(working);
  }
  return people;
}

}  // namespace stores
