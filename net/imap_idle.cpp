/*
 * Runs IDLE on a libcurl handle that stops after the login, and turns the server's untagged lines
 * into news of mail. Begin connects, selects the folder and starts IDLE; NewMail then drains what
 * has arrived without waiting. Pause and Resume end IDLE first, since no other command may be sent
 * while it runs, and select the folder again for a fresh count and UIDNEXT. Answers are read line
 * by line through one shared buffer. Fail drops the connection before it throws, so a new Begin is
 * needed after it.
 */
#include "net/imap_idle.h"

#include <curl/curl.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/curl_session.h"
#include "net/failure_text.h"

namespace net {
namespace {

CURL* Easy(void* easy) { return static_cast<CURL*>(easy); }

// The number of an untagged "* <n> <word>" line, -1 when it is not one.
long CountBefore(const std::string& line, const char* word) {
  if (line.rfind("* ", 0) != 0) return -1;
  const char* digits = line.c_str() + 2;
  // strtoull would take a sign or leading spaces, and would wrap "-5" to a huge number, so the
  // first character must be a digit.
  if (*digits < '0' || *digits > '9') return -1;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(digits, &end, 10);
  // A message number is a 32-bit one (RFC 3501's nz-number).
  if (errno == ERANGE || n > UINT32_MAX || *end != ' ') return -1;
  // The word must be the whole rest of the line, so the line has to come without its line end, as
  // ReadLine gives it.
  return strcasecmp(end + 1, word) == 0 ? static_cast<long>(n) : -1;
}

// The steady clock keeps the deadlines right when the system time is changed.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

IdleNews ReadIdleLine(const std::string& line, long* known) {
  if (strncasecmp(line.c_str(), "* BYE", 5) == 0) return IdleNews::Bye;
  const long exists = CountBefore(line, "EXISTS");
  if (exists >= 0) {
    // Compared before the known count is overwritten. A lower count is taken over too, so with 3
    // known, "* 2 EXISTS" is no news but a later "* 3 EXISTS" is.
    const bool more = exists > *known;
    *known = exists;
    return more ? IdleNews::NewMail : IdleNews::None;
  }
  // The number is the expunged message's position, not a count, so one is taken off whatever it
  // says. The count stops at 0.
  if (CountBefore(line, "EXPUNGE") > 0 && *known > 0) --*known;
  return IdleNews::None;
}

std::uint32_t UidNextOf(const std::string& line) {
  const char* at = strcasestr(line.c_str(), "[UIDNEXT ");
  if (!at) return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(at + 9, &end, 10);
  // The 9 is the length of "[UIDNEXT ". The closing bracket is required, so a code cut off as
  // "[UIDNEXT 5" gives 0 rather than a number that may lack digits.
  const bool number = end != at + 9 && *end == ']' && errno != ERANGE && n <= UINT32_MAX;
  return number && at[9] >= '0' && at[9] <= '9' ? static_cast<std::uint32_t>(n) : 0;
}

ImapIdle::ImapIdle(int implicitTlsPort) : implicitTlsPort_(implicitTlsPort) {}

ImapIdle::~ImapIdle() { Drop(); }

std::uint32_t ImapIdle::Begin(const ServerSettings& settings, const std::string& folder) {
  Drop();
  settings_ = settings;
  folder_ = folder;
  easy_ = curl_easy_init();
  if (!easy_) Fail("cannot set up a connection");
  CURL* easy = Easy(easy_);
  const std::string url = ImapUrl(settings, "", 0, implicitTlsPort_);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  ApplyTls(easy, settings, settings.port == implicitTlsPort_);
  ApplyTimeouts(easy, settings.timeoutSeconds);
  const CURLcode code = LoginWithToken(settings, "IMAP", [&](const std::string& bearer) {
    ApplyLogin(easy, settings, bearer);
    return curl_easy_perform(easy);
  });
  if (code != CURLE_OK) {
    // Only a denied login is reported as a login failure; other codes, TLS and time-outs among
    // them, count as failures to connect.
    const Step step = code == CURLE_LOGIN_DENIED ? Step::Login : Step::Connect;
    const std::string server = settings.host + ":" + std::to_string(settings.port);
    const std::string text =
        FailureText("IMAP", server, {step, "", "", "", curl_easy_strerror(code)});
    Drop();
    throw NetError(text);
  }
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
      socket == CURL_SOCKET_BAD)
    Fail("no connection after the login");
  // Must be set before Select, as Send and ReadLine poll this socket when libcurl has nothing to
  // give or cannot take more.
  socket_ = socket;
  const std::uint32_t uidNext = Select();
  Idle();
  return uidNext;
}

std::uint32_t ImapIdle::Pause() {
  if (!connected()) Fail("not connected");
  // Mail announced while DONE is awaited is not noted in heard_. The selection that follows tells
  // of it through UIDNEXT.
  Done();
  return Select();
}

std::uint32_t ImapIdle::Resume() {
  if (!connected()) Fail("not connected");
  Done();
  const std::uint32_t uidNext = Select();
  Idle();
  return uidNext;
}

void ImapIdle::Close() {
  if (!connected()) return;
  try {
    Done();
    // The answer to LOGOUT is not awaited. Done before it may still wait up to the time-out.
    Send("I" + std::to_string(++tag_) + " LOGOUT");
  } catch (const NetError&) {
    // Closing anyway.
  }
  Drop();
}

bool ImapIdle::NewMail() {
  if (!connected()) return false;
  // News read while IDLE began is handed out once, then cleared.
  bool news = heard_;
  heard_ = false;
  std::string line;
  // Reads until nothing is left: bytes already taken from the socket into buffer_ or the TLS layer
  // would not make a poll on fd() wake again.
  while (ReadLine(&line, 0)) {
    const IdleNews n = ReadIdleLine(line, &known_);
    if (n == IdleNews::Bye) Fail("the server ended the connection", line);
    news = news || n == IdleNews::NewMail;
  }
  return news;
}

void ImapIdle::Done() {
  if (!idling_) return;
  Send("DONE");
  idling_ = false;
  // DONE carries no tag of its own; the server answers with the tag of the IDLE it ends. After
  // SELECT as I1 and IDLE as I2, this waits for I2, so tag_ must not move between Idle and here.
  AwaitTagged("I" + std::to_string(tag_), "DONE");
}

std::uint32_t ImapIdle::Select() {
  const std::string mailbox = ImapMailboxName(folder_);
  if (mailbox.empty()) Fail("a folder name IMAP cannot carry");
  const std::string tag = "I" + std::to_string(++tag_);
  Send(tag + " SELECT " + mailbox);
  const std::string answer = AwaitTagged(tag, "SELECT " + mailbox);
  std::uint32_t uidNext = 0;
  // Counting starts afresh, and the result of ReadIdleLine is ignored below: messages already in
  // the folder at selection are the baseline, not news.
  known_ = 0;
  size_t start = 0;
  while (start < answer.size()) {
    size_t end = answer.find('\n', start);
    if (end == std::string::npos) end = answer.size();
    const std::string line = answer.substr(start, end - start);
    if (const std::uint32_t n = UidNextOf(line)) uidNext = n;
    ReadIdleLine(line, &known_);
    start = end + 1;
  }
  return uidNext;
}

void ImapIdle::Idle() {
  Send("I" + std::to_string(++tag_) + " IDLE");
  AwaitContinuation();
  idling_ = true;
}

void ImapIdle::Send(const std::string& command) {
  const std::string line = command + "\r\n";
  size_t sent = 0;
  // One deadline covers the whole command, however many partial sends it takes.
  const std::int64_t deadline = NowMs() + settings_.timeoutSeconds * 1000LL;
  while (sent < line.size()) {
    size_t n = 0;
    const CURLcode code = curl_easy_send(Easy(easy_), line.data() + sent, line.size() - sent, &n);
    if (code == CURLE_AGAIN) {
      pollfd p{socket_, POLLOUT, 0};
      const std::int64_t left = deadline - NowMs();
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) Fail("sending stalled");
      continue;
    }
    if (code != CURLE_OK) Fail(std::string("cannot send (") + curl_easy_strerror(code) + ")");
    sent += n;
  }
}

std::string ImapIdle::AwaitTagged(const std::string& tag, const std::string& what) {
  std::string answer, line;
  const std::int64_t deadline = NowMs() + settings_.timeoutSeconds * 1000LL;
  for (;;) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0 || !ReadLine(&line, static_cast<int>(left))) Fail("no answer to " + what);
    // The space after the tag keeps "I1" from matching "I12 OK".
    if (line.rfind(tag + " ", 0) == 0) {
      if (strncasecmp(line.c_str() + tag.size() + 1, "OK", 2) != 0) Fail(what + " refused", line);
      return answer;
    }
    if (strncasecmp(line.c_str(), "* BYE", 5) == 0) Fail("the server ended the connection", line);
    // Past the limit, further lines are read but not kept, so a long answer still reaches its
    // tagged end without growing the string.
    if (answer.size() < kLongestLine) answer += line + "\n";
  }
}

void ImapIdle::AwaitContinuation() {
  std::string line;
  const std::int64_t deadline = NowMs() + settings_.timeoutSeconds * 1000LL;
  for (;;) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0 || !ReadLine(&line, static_cast<int>(left))) Fail("no answer to IDLE");
    if (line.rfind("+", 0) == 0) return;
    if (line.rfind("I", 0) == 0) Fail("IDLE refused", line);  // a tagged answer: NO or BAD
    // Mail that came between the selection and IDLE's answer is told here,
    // and nowhere else.
    const IdleNews news = ReadIdleLine(line, &known_);
    if (news == IdleNews::Bye) Fail("the server ended the connection", line);
    heard_ = heard_ || news == IdleNews::NewMail;
  }
}

bool ImapIdle::ReadLine(std::string* line, int waitMs) {
  const std::int64_t deadline = NowMs() + waitMs;
  for (;;) {
    const size_t end = buffer_.find('\n');
    // The carriage return is left out as well; the test for end > 0 covers a line that is only a
    // line feed.
    if (end != std::string::npos) {
      *line = buffer_.substr(0, end > 0 && buffer_[end - 1] == '\r' ? end - 1 : end);
      buffer_.erase(0, end + 1);
      return true;
    }
    if (buffer_.size() > kLongestLine) Fail("a line longer than " + std::to_string(kLongestLine));
    char bytes[4096];
    size_t n = 0;
    // Receiving comes before the deadline check, so a wait of 0 still picks up what is already
    // there.
    const CURLcode code = curl_easy_recv(Easy(easy_), bytes, sizeof bytes, &n);
    if (code == CURLE_OK && n == 0) Fail("the server closed the connection");
    if (code == CURLE_OK) {
      buffer_.append(bytes, n);
      continue;
    }
    if (code != CURLE_AGAIN) Fail(std::string("cannot receive (") + curl_easy_strerror(code) + ")");
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{socket_, POLLIN, 0};
    // Only a time-out ends the wait here. Otherwise the loop receives again, and a partial line
    // stays in buffer_ for the next call.
    if (::poll(&p, 1, static_cast<int>(left)) == 0) return false;
  }
}

void ImapIdle::Fail(const std::string& what, const std::string& reply) {
  const std::string server = settings_.host + ":" + std::to_string(settings_.port);
  const std::string text = FailureText("IMAP", server, {Step::Command, "IDLE", "", reply, what});
  Drop();
  throw NetError(text);
}

// May run repeatedly, as when Close follows a Fail inside its own try block. tag_ is not reset, so
// tags go on rising over a later Begin.
void ImapIdle::Drop() {
  if (easy_) curl_easy_cleanup(Easy(easy_));
  easy_ = nullptr;
  socket_ = -1;
  idling_ = false;
  heard_ = false;
  buffer_.clear();
}

}  // namespace net
