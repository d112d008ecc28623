// The personnel file: the people the service can notify.
#pragma once

#include <optional>
#include <string>

#include "records/records.h"
#include "stores/drop_ins.h"
#include "xml/xml_parser.h"

namespace stores {

// The people of a loaded personnel file (root `Personnel`), in file order.
// One working record serves every entry, so a field an entry leaves out
// keeps the previous entry's value. Throws platform::ConvertError for a
// PersonnelID that is not an integer, and for entries that carry more text
// than a drop-in can hold (see CarriedTexts).
TPersonnel PersonnelFromDocument(const KOVAXmlParser& doc);

// The people of the personnel file delivered at `path`, taken into Backups
// as it is read; none when it was not taken whole, and then the list in use
// stays as it is.
std::optional<TPersonnel> ReadPersonnelFile(DropIns& dropIns, const std::string& path);

}  // namespace stores
