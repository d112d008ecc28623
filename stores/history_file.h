// The notification history file: one History element per delivered
// notification, appended the moment it is made.
#pragma once

#include <cstddef>
#include <string>

#include "records/records.h"
#include "xml/xml_parser.h"

namespace stores {

// The bytes of one History element; `historyId` is the number of records
// once this one is counted.
std::string HistoryRecordText(const SAMPLESPACE::SEvent& record, size_t historyId);
// One History element into `working`, the record before it: a field the
// element leaves out keeps that record's value, and HistoryID is not read.
void ReadHistoryRecord(const KOVAXmlParser::Element& element, SAMPLESPACE::SEvent& working);

}  // namespace stores
