// New mail in one IMAP folder, heard as it comes (RFC 2177 IDLE), on a
// connection of its own: libcurl connects, does TLS (STARTTLS or implicit,
// as for the mail drain) and logs in, with CONNECT_ONLY stopping there;
// SELECT, IDLE and DONE go through curl_easy_send and curl_easy_recv on that
// connection. What the server sends is outside input: a line longer than
// kLongestLine ends the connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/clients.h"
#include "net/imap_client.h"

namespace net {

// What an untagged line said while idling.
enum class IdleNews { None, NewMail, Bye };
// "* 12 EXISTS" is news of mail when 12 is above `known` (messages the
// folder held as far as this connection knows); EXPUNGE lines lower what
// is known; "* BYE" ends the connection.
IdleNews ReadIdleLine(const std::string& line, long* known);
// UIDNEXT from "* OK [UIDNEXT 17] ..." of a selection's answer, 0 if none.
std::uint32_t UidNextOf(const std::string& line);

// RFC 2177 IDLE over libcurl: CONNECT_ONLY for the connection, TLS and the
// login, then the commands by curl_easy_send and curl_easy_recv.
class ImapIdle : public MailIdle {
 public:
  explicit ImapIdle(int implicitTlsPort = kImapsPort);
  ~ImapIdle() override;
  ImapIdle(const ImapIdle&) = delete;
  ImapIdle& operator=(const ImapIdle&) = delete;

  static constexpr size_t kLongestLine = size_t{64} * 1024;

  std::uint32_t Begin(const ServerSettings& settings, const std::string& folder) override;
  std::uint32_t Pause() override;
  std::uint32_t Resume() override;
  bool NewMail() override;
  void Close() override;
  int fd() const override { return socket_; }

 private:
  void Send(const std::string& line);
  // Lines of the answer to the command tagged `tag`, waiting up to the
  // settings' time-out; a NetError unless it ends "tag OK".
  std::string AwaitTagged(const std::string& tag, const std::string& what);
  // A continuation ("+ ...") after IDLE.
  void AwaitContinuation();
  // One more line from the connection, waiting up to `waitMs` (0: not at
  // all); false when none came in that time.
  bool ReadLine(std::string* line, int waitMs);
  // Ends IDLE when idling.
  void Done();
  std::uint32_t Select();
  void Idle();
  [[noreturn]] void Fail(const std::string& what, const std::string& reply = "");
  void Drop();

  int implicitTlsPort_;
  ServerSettings settings_;
  std::string folder_;
  void* easy_ = nullptr;  // the CURL handle that holds the connection
  int socket_ = -1;
  std::string buffer_;  // bytes received, not yet a whole line
  long known_ = 0;      // messages in the folder as the connection knows
  int tag_ = 0;
  bool idling_ = false;
  bool heard_ = false;  // news of mail read while IDLE began
};

}  // namespace net
