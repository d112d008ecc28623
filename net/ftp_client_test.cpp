#include <gtest/gtest.h>

#include "net/ftp_client.h"

namespace {

using net::RemoteFile;

TEST(FtpListing, TakesFilesAndSizesOutOfAnMlsdAnswer) {
  const std::pair<const char*, std::vector<RemoteFile>> cases[] = {
      {"type=cdir;modify=20260510090000; .\r\ntype=pdir; ..\r\n"
       "type=file;size=5407;modify=20260510090000;UNIX.mode=0644; P1_Sample_S1.xml\r\n",
       {{"P1_Sample_S1.xml", 5407}}},
      // Fact names and values in any case, the name kept as it stands.
      {"Type=FILE;Size=52428801; a b.xml\r\n", {{"a b.xml", 52428801}}},
      {"type=file;size=4294967296; big.pdf\n", {{"big.pdf", 4294967296LL}}},
      // No size, or one that is no number: the listing does not say.
      {"type=file; nosize.xml\r\ntype=file;size=12x; odd.xml\r\n",
       {{"nosize.xml", -1}, {"odd.xml", -1}}},
      {"type=dir;size=4096; Samples\r\ntype=OS.unix=symlink; link.xml\r\nno facts\r\n", {}},
      {"", {}},
  };
  for (const auto& [listing, files] : cases) EXPECT_EQ(net::FilesFromMlsd(listing), files) << listing;
}

}  // namespace
