// POP3 replies as the client reads them, on arbitrary bytes: the server (or
// something posing as it) sends what it likes. Each line goes through the
// status-line callback and the STAT reading; the whole text is read as the
// answers to UIDL and LIST. What the client keeps are pieces of what was
// sent, a message number once each, and sizes only of whole numbers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/pop3_client.h"

namespace {

bool Piece(const std::string& part, const std::string& text) {
  return text.find(part) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  net::CurlPopClient::Status status;
  size_t lines = 0;
  for (size_t start = 0; start < text.size(); ++lines) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    net::NoteStatusLine(status, line);
    const int count = net::MessageCountFromStat(line);
    if (count < -1 || (count >= 0 && line.rfind("+OK", 0) != 0)) __builtin_trap();
    start = end;
  }
  if (!Piece(status.greeting, text) || !Piece(status.lastLine, text) ||
      !Piece(status.refusal, text))
    __builtin_trap();
  if (!status.lastLine.empty() && status.lastLine.rfind("+OK", 0) != 0 &&
      status.lastLine.rfind("-ERR", 0) != 0)
    __builtin_trap();
  if (!status.refusal.empty() && status.refusal.rfind("-ERR", 0) != 0) __builtin_trap();

  const std::map<int, std::string> uids = net::UidsFromListing(text);
  if (uids.size() > lines) __builtin_trap();
  for (const auto& [n, uid] : uids) {
    if (uid.empty() || !Piece(uid, text)) __builtin_trap();
    for (unsigned char c : uid)
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') __builtin_trap();
  }
  for (const auto& [n, bytes] : net::SizesFromListing(text))
    if (bytes < 0 || uids.count(n) == 0) __builtin_trap();
  return 0;
}
