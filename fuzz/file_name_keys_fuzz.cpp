// Record keys from the names of files on the FTP server, and whether such a
// name may become part of a path in the store.
#include <cstddef>
#include <cstdint>
#include <string>

#include "intake/attachment_filing.h"
#include "intake/file_name_keys.h"

namespace {

void WithinName(const std::string& key, const std::string& name) {
  if (!key.empty() && name.find(key) == std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const intake::SampleFileKeys sample = intake::SampleKeysFromFileName(name);
  WithinName(sample.projectID, name);
  WithinName(sample.sampleNumber, name);
  WithinName(sample.stationName, name);
  const intake::BoreholeFileKeys borehole = intake::BoreholeKeysFromFileName(name);
  WithinName(borehole.projectID, name);
  WithinName(borehole.boreholeName, name);
  WithinName(intake::ProjectKeyFromFileName(name), name);
  // A name that passes the check names one entry of one folder.
  if (!intake::IsUnsafeName(name) &&
      (name == "." || name == ".." || name.find('/') != std::string::npos))
    __builtin_trap();
  (void)intake::AttachmentFolder(name);
  return 0;
}
