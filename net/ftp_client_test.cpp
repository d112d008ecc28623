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
      // A name holding a line break is one name, and adds no line.
      {"type=file;size=1; a\nb.xml\r\ntype=file;size=2; c\rtype=file;size=3; d.xml\r\n",
       {{"a\nb.xml", 1}, {"c\rtype=file;size=3; d.xml", 2}}},
  };
  for (const auto& [listing, files] : cases) EXPECT_EQ(net::FilesFromMlsd(listing), files) << listing;
}

// A listing is split only on its own line end, that of its last line break.
TEST(FtpListing, SplitsOnlyOnTheListingsOwnLineEnd) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"a.xml\r\nb.xml\r\n", {"a.xml", "b.xml"}},
      {"a.xml\nb.xml\n", {"a.xml", "b.xml"}},
      {"a\nb.xml\r\nc\r.xml\r\n", {"a\nb.xml", "c\r.xml"}},
      {"a\r\nb.xml\nc.xml\n", {"a\r", "b.xml", "c.xml"}},
      {"a.xml\r\n\r\nb.xml", {"a.xml", "b.xml"}},  // cut short
      {"", {}},
  };
  for (const auto& [listing, lines] : cases) EXPECT_EQ(net::ListingLines(listing), lines) << listing;
}

}  // namespace
