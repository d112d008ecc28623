// FTP listings and reply lines as the client reads them, on arbitrary
// bytes: the server (or something posing as it) sends what it likes. The
// text is read as an MLSD answer, as an NLST answer and as reply lines.
// Every name is a piece of one listing line; sizes are whole numbers or
// unknown; a name matches the intake's mask exactly when it ends in ".xml".
#include <strings.h>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/ftp_client.h"

namespace {

bool EndsInXml(const std::string& name) {
  return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".xml") == 0 &&
         name.find('\0') == std::string::npos;
}

void CheckFiles(const std::vector<net::RemoteFile>& files, const std::vector<std::string>& lines) {
  if (files.size() > lines.size()) __builtin_trap();
  for (const net::RemoteFile& file : files) {
    if (file.size < -1) __builtin_trap();
    bool inALine = false;
    for (const std::string& line : lines)
      inALine = inALine || line.find(file.name) != std::string::npos;
    if (!inALine) __builtin_trap();
    if (file.name.find('\0') == std::string::npos &&
        net::MaskMatches("*.xml", file.name) != EndsInXml(file.name))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = net::ListingLines(text);
  size_t total = 0;
  for (const std::string& line : lines) {
    if (line.empty() || text.find(line) == std::string::npos) __builtin_trap();
    total += line.size();
  }
  if (total > text.size()) __builtin_trap();

  CheckFiles(net::FilesFromMlsd(text), lines);
  const std::vector<net::RemoteFile> named = net::FilesFromNameList(text);
  CheckFiles(named, lines);
  for (const net::RemoteFile& file : named)
    if (file.name.find('/') != std::string::npos || file.size != -1) __builtin_trap();

  net::CurlFtpClient::Replies replies;
  for (const std::string& line : lines) net::NoteReplyLine(replies, line + "\r\n");
  for (const std::string* reply : {&replies.first, &replies.last, &replies.refusal})
    if (!reply->empty() && (reply->size() < 3 || text.find(*reply) == std::string::npos))
      __builtin_trap();
  if (!replies.refusal.empty() && replies.refusal[0] != '4' && replies.refusal[0] != '5')
    __builtin_trap();
  return 0;
}
