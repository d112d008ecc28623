#include "stores/store_document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/convert.h"
#include "platform/file_system.h"
#include "stores/personnel_store.h"
#include "stores/schedule_store.h"
#include "stores/store_test_data.h"

namespace {

using testing_support::EntryFile;

// Fields an entry leaves out carry the entry before's values: a file of
// empty entries after one long value would make a list larger than memory.
// A list holds no more text than a drop-in could spell out in full.
TEST(CarriedTexts, EntriesThatCarryMoreTextThanADropInCanHoldAreRefused) {
  const std::string mib(1 << 20, 'x');
  auto file = [&](const std::string& root, const char* field, int emptyEntries) {
    std::string entries =
        "\t\t<entry><field name=\"" + std::string(field) + "\">" + mib + "</field></entry>\r\n";
    for (int i = 0; i < emptyEntries; ++i) entries += "\t\t<entry/>\r\n";
    return EntryFile(root, entries);
  };
  struct Case {
    const char* what;
    std::string root;
    const char* field;
    std::function<size_t(const KOVAXmlParser&)> read;  // the entries taken
  };
  const Case cases[] = {
      {"personnel", "Personnel", "Office",
       [](const KOVAXmlParser& doc) { return stores::PersonnelFromDocument(doc).size(); }},
      {"schedule", "schedule", "Description",
       [](const KOVAXmlParser& doc) { return stores::TasksFromDocument(doc).size(); }},
      {"companion", "ScheduleEquipment", "Equipment",
       [](const KOVAXmlParser& doc) {
         std::vector<SAMPLESPACE::TTaskData> tasks(1);
         stores::AttachCompanion(doc, stores::Companion::Equipment, tasks);
         return tasks[0].Equipment.size();
       }},
  };
  const std::string path = "/store/Service/f.xml";  // in memory: the reader sees an open file
  for (const Case& c : cases) {
    for (const int empty : {7, 64}) {
      const std::string bytes = file(c.root, c.field, empty);
      platform::BytesFile opened(path, bytes);
      KOVAXmlParser doc;
      doc.Load(opened);
      if (empty == 7)
        EXPECT_EQ(c.read(doc), 8u) << c.what;  // 8 MiB of text: taken
      else
        EXPECT_THROW(c.read(doc), platform::ConvertError) << c.what;  // 65 MiB
    }
  }
}

}  // namespace
