// The refresh-token file on arbitrary bytes: a disk that fills up or a
// crash can leave any file beside the settings. A token is read only from a
// whole file written for the setting in use; a token saved reads back as it
// was, and a file written for another setting gives none.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/refresh_token_file.h"
#include "platform/digest.h"
#include "platform/file_system.h"
#include "tests/test_support.h"

namespace {

struct Folder {
  testing_support::TempDir dir;
  std::string setting = "refresh-setting";
  std::string file = net::RefreshTokenFile(dir.path() + "/", setting);
  testing_support::DiskFiles files{dir.path()};
};

Folder& Work() {
  static Folder folder;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Folder& work = Work();

  // The file as found.
  testing_support::WriteAll(work.file, text);
  const std::string token = net::ReadRotatedRefreshToken(work.files, work.file, work.setting);
  if (!token.empty() && text != platform::Sha256Hex(work.setting) + "\n" + token + "\n")
    __builtin_trap();
  if (!net::ReadRotatedRefreshToken(work.files, work.file, "another setting").empty() &&
      text.rfind(platform::Sha256Hex("another setting"), 0) != 0)
    __builtin_trap();

  // The same bytes as the token a provider sent.
  if (!net::SaveRotatedRefreshToken(work.files, work.file, work.setting, text)) __builtin_trap();
  const std::string back = net::ReadRotatedRefreshToken(work.files, work.file, work.setting);
  if (back != text) __builtin_trap();
  if (!net::ReadRotatedRefreshToken(work.files, work.file, work.setting + "x").empty())
    __builtin_trap();
  return 0;
}
