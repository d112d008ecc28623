/*
 * Drives one IMAP session through libcurl and parses the server's answers itself. Open logs in,
 * reads the capabilities, selects the folder and notes its UIDVALIDITY; from then on Command runs
 * commands on that folder, and listing, moving, copying and the like build on it. A header
 * callback keeps status_ current from the server's lines: message count, UIDVALIDITY, last
 * refusal. Once the session is up, a failed transfer is kept in broken_ and later commands are
 * refused with it. Prefetch starts one message ahead, and Settle must finish it before the
 * connection is used again.
 */
#include "net/imap_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "net/curl_session.h"
#include "net/failure_text.h"

namespace net {
namespace {

// The answers to the commands are a few lines, or a line per message of a
// command's share.
constexpr size_t kAnswerLimit = size_t{1} << 20;
// libcurl 7.88 drops a connection whose untagged answer to a custom request
// runs past its 16 kB receive buffer: the listing asks for this many
// messages at a time (a line of about 60 bytes each), and a command names
// at most this many UIDs (a MOVE answers with an EXPUNGE line for each).
constexpr long kMessagesPerCommand = 100;
// A folder listed beyond this many messages is no honest folder's.
constexpr size_t kMostListed = 5'000'000;

// The header callback, which for IMAP receives the server's response lines. Returning less than
// the full count would make libcurl abort the transfer.
size_t Line(char* data, size_t size, size_t count, void* user) {
  NoteImapLine(*static_cast<CurlImapClient::Status*>(user), std::string(data, size * count));
  return size * count;
}

// Collects an answer up to its limit; beyond it the transfer fails.
struct Bounded {
  std::string* bytes;
  size_t limit;
  bool over = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Bounded*>(user);
  const size_t n = size * count;
  // A chunk that would pass the limit is refused whole, while filling it exactly is allowed: with
  // 8 of 10 bytes held, 2 more are taken and 3 are not. Returning 0 makes libcurl stop with a
  // write error; `over` tells Send that the limit was the cause.
  if (sink->bytes->size() + n > sink->limit) {
    sink->over = true;
    return 0;
  }
  sink->bytes->append(data, n);
  return n;
}

// The same into a prefetched message.
size_t CollectAhead(char* data, size_t size, size_t count, void* user);

// Only `text` is raised to upper case, so `prefix` must already be in it.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The lines of an answer, without their line ends.
std::vector<std::string> Lines(const std::string& answer) {
  std::vector<std::string> lines;
  std::istringstream in(answer);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The number that follows `key` and a blank in `text` (case-insensitive),
// or -1.
long long NumberAfter(const std::string& upper, const std::string& key) {
  size_t at = 0;
  while ((at = upper.find(key, at)) != std::string::npos) {
    // The key has to start a word and be followed by a blank, else the search goes on behind it:
    // "(UID 12" gives 12, while "XUID 5" is passed over. Both strings must come in upper case.
    const bool wordStart = at == 0 || upper[at - 1] == ' ' || upper[at - 1] == '(';
    at += key.size();
    if (!wordStart || at >= upper.size() || upper[at] != ' ') continue;
    size_t digits = at + 1;
    size_t end = digits;
    while (end < upper.size() && std::isdigit(static_cast<unsigned char>(upper[end]))) ++end;
    // Eighteen digits always fit a long long, so stoll cannot throw; a longer number counts as
    // none.
    if (end == digits || end - digits > 18) return -1;
    return std::stoll(upper.substr(digits, end - digits));
  }
  return -1;
}

// The command as a failure names it: what it asked, within bounds.
std::string Shortened(const std::string& command) {
  return command.size() > 80 ? command.substr(0, 80) + "..." : command;
}

}  // namespace

namespace {

// Works as Collect does, but writes into the ImapPrefetch itself, because the transfer outlives
// the call that started it and a local sink would be gone.
size_t CollectAhead(char* data, size_t size, size_t count, void* user) {
  auto* ahead = static_cast<ImapPrefetch*>(user);
  const size_t n = size * count;
  if (ahead->bytes.size() + n > ahead->limit) {
    ahead->over = true;
    return 0;
  }
  ahead->bytes.append(data, n);
  return n;
}

}  // namespace

// For folder INBOX and validity 17 the URL ends in "/INBOX;UIDVALIDITY=17", and libcurl then fails
// the transfer if the server reports another value on selecting. Without a folder the URL names
// the server alone, so nothing is selected.
std::string ImapUrl(const ServerSettings& settings, const std::string& folder,
                    std::uint32_t uidValidity, int implicitTlsPort) {
  const bool implicit = settings.port == implicitTlsPort;
  std::string url = ServerUrl(implicit ? "imaps" : "imap", settings) + "/";
  if (folder.empty()) return url;
  const std::string name = ModifiedUtf7(folder);
  url += EscapeSegment(name.empty() ? folder : name);
  if (uidValidity != 0) url += ";UIDVALIDITY=" + std::to_string(uidValidity);
  return url;
}

void ApplyImapConnection(CurlSession& session, const ServerSettings& settings,
                         int implicitTlsPort) {
  session.SetProgress(settings.progress);
  ApplyTls(session.easy(), settings, settings.port == implicitTlsPort);
  ApplyTimeouts(session.easy(), settings.timeoutSeconds);
}

// An empty result means the input was empty or not valid UTF-8; ImapMailboxName refuses both,
// while ImapUrl falls back to the name as given.
std::string ModifiedUtf7(const std::string& utf8) {
  // RFC 3501 5.1.3: printable ASCII stands for itself ("&" as "&-"); any
  // other run of characters is UTF-16 in modified base64 between "&" and "-".
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
  std::string out;
  std::vector<unsigned> run;  // UTF-16 units waiting for their base64
  // Joins each 16-bit unit to the bits left over, cuts them into sixes and pads the last group
  // with zeros on the right. U+00FC gives 000000, 001111 and 1100, padded to 110000: A, P, w, so
  // the output is "&APw-".
  auto flush = [&] {
    if (run.empty()) return;
    out += '&';
    unsigned bits = 0;
    int held = 0;
    for (unsigned unit : run) {
      bits = (bits << 16) | unit;
      held += 16;
      while (held >= 6) {
        held -= 6;
        out += kBase64[(bits >> held) & 0x3f];
      }
      // At most 4 bits are left here, so the next unit makes 20 at most and `bits` cannot
      // overflow.
      bits &= (1u << held) - 1;
    }
    if (held > 0) out += kBase64[(bits << (6 - held)) & 0x3f];
    out += '-';
    run.clear();
  };
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x20 && c < 0x7f) {
      // The waiting run has to be written before this character, or the two would change places.
      flush();
      out += c == '&' ? std::string("&-") : std::string(1, static_cast<char>(c));
      ++i;
      continue;
    }
    // One UTF-8 character.
    int length = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xe  ? 3
                 : (c >> 3) == 0x1e ? 4
                                    : 0;
    // A byte that cannot start a character, or a character cut off by the end of the name, makes
    // the whole name invalid; nothing is encoded in part.
    if (length == 0 || i + static_cast<size_t>(length) > utf8.size()) return "";
    // The mask keeps the payload bits of the first byte: 0x1f for two bytes, 0x0f for three, 0x07
    // for four.
    unsigned code = length == 1 ? c : c & (0x7f >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
      if ((next & 0xc0) != 0x80) return "";
      code = (code << 6) | (next & 0x3f);
    }
    // Values above U+10FFFF and single surrogates are not characters, so UTF-16 has no form for
    // them.
    if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return "";
    if (code >= 0x10000) {
      // A surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D give 0xD83D
      // and whose lower ten bits 0x200 give 0xDE00.
      code -= 0x10000;
      run.push_back(0xd800 | (code >> 10));
      run.push_back(0xdc00 | (code & 0x3ff));
    } else {
      run.push_back(code);
    }
    i += static_cast<size_t>(length);
  }
  flush();
  return out;
}

// Builds the quoted string that goes into a command. CR and LF are refused because a line break
// would end the command and turn the rest of the name into another one. The length 3 is given so
// that the zero byte counts among the characters searched for.
std::string ImapMailboxName(const std::string& name) {
  if (name.empty() || name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return "";
  const std::string encoded = ModifiedUtf7(name);
  if (encoded.empty()) return "";
  std::string quoted = "\"";
  for (char c : encoded) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

ImapOffers OffersFromCapabilities(const std::string& answer) {
  ImapOffers offers;
  for (const std::string& line : Lines(answer)) {
    if (!StartsWithNoCase(line, "* CAPABILITY ")) continue;
    // 13 is the length of "* CAPABILITY ". Whole words are compared, and several such lines add
    // up, as a flag once set stays set.
    std::istringstream words(Upper(line.substr(13)));
    std::string word;
    while (words >> word) {
      offers.move |= word == "MOVE";
      offers.uidplus |= word == "UIDPLUS";
      offers.idle |= word == "IDLE";
    }
  }
  return offers;
}

// A line such as "* 3 FETCH (UID 12 RFC822.SIZE 900 FLAGS (\Deleted))" becomes uid 12, size 900,
// deleted. Lines without a UID from 1 to 2^32-1 are skipped, and a missing size is -1. The result
// is in UID order, each UID once.
std::vector<ImapMessage> MessagesFromListing(const std::string& answer) {
  std::vector<ImapMessage> messages;
  for (const std::string& line : Lines(answer)) {
    const std::string upper = Upper(line);
    if (!upper.starts_with("* ") || upper.find(" FETCH (") == std::string::npos) continue;
    const long long uid = NumberAfter(upper, "UID");
    if (uid <= 0 || uid > 0xffffffffLL) continue;
    ImapMessage m;
    m.uid = static_cast<std::uint32_t>(uid);
    m.size = NumberAfter(upper, "RFC822.SIZE");
    const size_t flags = upper.find("FLAGS (");
    if (flags != std::string::npos) {
      const size_t end = upper.find(')', flags);
      // 7 is the length of "FLAGS (". The blanks added at both ends let a flag match as a whole
      // word even when it is first or last in the list.
      const std::string list = " " + upper.substr(flags + 7, end - flags - 7) + " ";
      m.deleted = list.find(" \\DELETED ") != std::string::npos;
    }
    messages.push_back(m);
  }
  // std::unique drops only neighbours that are equal, so the sort has to come first.
  std::sort(messages.begin(), messages.end(),
            [](const ImapMessage& a, const ImapMessage& b) { return a.uid < b.uid; });
  // A server may send a message's line twice (an unasked FETCH of its flags).
  messages.erase(
      std::unique(messages.begin(), messages.end(),
                  [](const ImapMessage& a, const ImapMessage& b) { return a.uid == b.uid; }),
      messages.end());
  return messages;
}

// `quoted` is a name as ImapMailboxName returns it. Names are compared with their case.
bool ListedFolder(const std::string& answer, const std::string& quoted) {
  // "* LIST (\HasNoChildren) "." Processed" or ... "INBOX.Processed": the
  // name last, quoted or an atom.
  const std::string bare = quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : quoted;
  for (const std::string& line : Lines(answer)) {
    if (!StartsWithNoCase(line, "* LIST ")) continue;
    if (Upper(line).find("\\NONEXISTENT") != std::string::npos) continue;
    // The opening quote is part of the comparison, so "Old Processed" does not pass for
    // "Processed"; the blank before the bare name does the same for atoms.
    if (line.size() >= quoted.size() && line.ends_with(quoted)) return true;
    if (line.size() > bare.size() && line.ends_with(" " + bare)) return true;
  }
  return false;
}

// Joins runs of successive UIDs into ranges: 3, 4, 5, 9 becomes "3:5,9". Runs are found only
// between neighbours, so unsorted input stays correct but makes longer sets. A single range longer
// than maxLength still goes out, as a set of its own.
std::vector<std::string> UidSets(const std::vector<std::uint32_t>& uids, size_t maxLength) {
  std::vector<std::string> sets;
  std::string set;
  for (size_t i = 0; i < uids.size();) {
    size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    std::string range = std::to_string(uids[i]);
    if (j > i) range += ":" + std::to_string(uids[j]);
    if (!set.empty() && set.size() + 1 + range.size() > maxLength) {
      sets.push_back(set);
      set.clear();
    }
    set += (set.empty() ? "" : ",") + range;
    i = j + 1;
  }
  if (!set.empty()) sets.push_back(set);
  return sets;
}

void NoteImapLine(CurlImapClient::Status& status, std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // The first line that is not empty is taken as the greeting and kept for the whole session;
  // FailureOf reads it when the login does not come about.
  if (status.greeting.empty()) status.greeting = line;
  if (line.starts_with("* ")) {
    const std::string upper = Upper(line);
    if (upper.starts_with("* OK [UIDVALIDITY ")) {
      const long long v = NumberAfter(upper, "[UIDVALIDITY");
      // A value out of range is stored as 0, which Open takes as no UIDVALIDITY given.
      status.uidValidity = v > 0 && v <= 0xffffffffLL ? static_cast<std::uint32_t>(v) : 0;
    } else if (upper.ends_with(" EXISTS")) {
      // 9 is the length of "* " plus that of " EXISTS": "* 172 EXISTS" has 12 characters, which
      // leaves the 3 digits of 172. The digit check below also turns away a line without a number.
      const std::string count = upper.substr(2, upper.size() - 9);
      if (!count.empty() && count.size() < 12 &&
          count.find_first_not_of("0123456789") == std::string::npos)
        status.exists = std::stol(count);
    } else if (upper.ends_with(" EXPUNGE") && status.exists > 0) {
      --status.exists;  // one message fewer, the later ones numbered down
    }
    return;
  }
  // A tagged answer: "A005 OK ...", "A005 NO ..."; "+ " asks for more.
  if (line.empty() || line[0] == '+') return;
  status.tagged = line;
  const std::string upper = Upper(line);
  // Only the word right after the tag counts, so "A005 OK NO more" is no refusal.
  const size_t word = upper.find(' ');
  if (word != std::string::npos &&
      (upper.compare(word, 4, " NO ") == 0 || upper.compare(word, 5, " BAD ") == 0))
    status.refusal = line;
}

CurlImapClient::CurlImapClient(int implicitTlsPort) : implicitTlsPort_(implicitTlsPort) {}
// The session goes first: a message prefetched into ahead_ may still be
// under way in it.
CurlImapClient::~CurlImapClient() { session_.reset(); }

void CurlImapClient::Configure(const ServerSettings& settings) { settings_ = settings; }

// The old session goes before status_ is cleared, because its header callback writes there and may
// still do so while the connection closes.
void CurlImapClient::NewSession() {
  session_.reset();
  status_ = Status{};
  broken_.clear();
  session_ = std::make_unique<CurlSession>();
  ApplyImapConnection(*session_, settings_, implicitTlsPort_);
  CURL* easy = session_->easy();
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, Line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &status_);
  KeepSessionConnection(easy, &status_);
}

// The folder name is checked before connecting, so one that cannot be sent costs no login. Any
// later failure drops the session, so no half-open one is left for other calls.
void CurlImapClient::Open(const std::string& folder) {
  const std::string mailbox = Mailbox(folder);
  try {
    std::string capabilities;
    // CAPABILITY once logged in: what the server offers before login (all
    // libcurl asks for) leaves out MOVE and UIDPLUS.
    CURLcode code = LoginWithToken(settings_, "IMAP", [&](const std::string& bearer) {
      // Each run of this function starts from a fresh session and an empty answer, so nothing of
      // an earlier attempt is mixed in.
      NewSession();
      ApplyLogin(session_->easy(), settings_, bearer);
      capabilities.clear();
      return Send("CAPABILITY", ImapUrl(settings_, "", 0, implicitTlsPort_), &capabilities,
                  kAnswerLimit);
    });
    Check(code, "login");
    offers_ = OffersFromCapabilities(capabilities);
    // From here FailureOf blames commands instead of the connection or login, and Check records
    // failures in broken_.
    status_.sessionUp = true;
    // A command on the folder's URL makes libcurl select it first.
    std::string ignored;
    // Cleared so that the value tested below can only come from this selection.
    status_.uidValidity = 0;
    Check(Send("NOOP", ImapUrl(settings_, folder, 0, implicitTlsPort_), &ignored, kAnswerLimit),
          "SELECT " + mailbox);
    // UIDs mean something only together with the folder's UIDVALIDITY, and with 0 ImapUrl would
    // leave the check out of later URLs.
    if (status_.uidValidity == 0)
      Fail({Step::Command, "SELECT " + mailbox, "", "", "the server gave no UIDVALIDITY"});
    folder_ = folder;
  } catch (...) {
    session_.reset();
    throw;
  }
}

void CurlImapClient::Greet() {
  // Without a user name libcurl stops before logging in; connect-only ends
  // the transfer there, once the greeting came (and TLS, as the settings ask).
  NewSession();
  curl_easy_setopt(session_->easy(), CURLOPT_URL,
                   ImapUrl(settings_, "", 0, implicitTlsPort_).c_str());
  curl_easy_setopt(session_->easy(), CURLOPT_CONNECT_ONLY, 1L);
  const CURLcode code = session_->Perform();
  try {
    // sessionUp is still false, so the error names the connection step that failed.
    Check(code, "greeting");
  } catch (...) {
    session_.reset();
    throw;
  }
  session_.reset();
}

// After a failure on a standing session, callers get that failure's text again instead of a new
// attempt on the connection.
void CurlImapClient::RequireSession() const {
  if (!session_) throw NetError("IMAP session is not open");
  if (!broken_.empty()) throw NetError(broken_);
}

ImapOffers CurlImapClient::Offers() {
  RequireSession();
  return offers_;
}

std::uint32_t CurlImapClient::UidValidity() {
  RequireSession();
  return status_.uidValidity;
}

std::string CurlImapClient::Mailbox(const std::string& name) const {
  std::string quoted = ImapMailboxName(name);
  if (quoted.empty())
    throw NetError("IMAP folder name \"" + name + "\" cannot be sent to the server");
  return quoted;
}

// Runs one transfer on the open handle. The tagged line and the refusal are cleared first, so that
// a failure is never explained with the answer to an earlier command.
CURLcode CurlImapClient::Send(const std::string& command, const std::string& url,
                              std::string* answer, size_t limit) {
  CURL* easy = session_->easy();
  Bounded sink{answer, limit};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Without a custom request libcurl fetches the message that the URL names, which Fetch relies
  // on.
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, command.empty() ? nullptr : command.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  status_.tagged.clear();
  status_.refusal.clear();
  CURLcode code = session_->Perform();
  // `sink` lives only in this call, so the handle must not keep its address for later transfers.
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DiscardBytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
  // libcurl itself reports just a write error here; the code set instead lets Check mark the
  // failure as permanent.
  if (sink.over) code = CURLE_FILESIZE_EXCEEDED;
  return code;
}

std::string CurlImapClient::Command(const std::string& command, const std::string& what) {
  // Settle comes before RequireSession because finishing a prefetch may fail and fill broken_, and
  // this command must then be refused.
  if (session_) Settle();
  RequireSession();
  std::string answer;
  const CURLcode code =
      Send(command, ImapUrl(settings_, folder_, status_.uidValidity, implicitTlsPort_), &answer,
           kAnswerLimit);
  Check(code, what.empty() ? Shortened(command) : what);
  return answer;
}

void CurlImapClient::Check(CURLcode code, const std::string& what) {
  if (code == CURLE_OK) return;
  const std::string text = FailureText(
      "IMAP", settings_.host + ":" + std::to_string(settings_.port), FailureOf(code, what));
  // Before the session is up nothing needs recording, since Open and Greet drop the session
  // themselves.
  if (status_.sessionUp) broken_ = text;
  // An answer above its limit (a message above the caller's) is refused
  // for itself alone; the session is over all the same.
  throw NetError(text,
                 code == CURLE_FILESIZE_EXCEEDED ? FailureKind::Permanent : FailureKind::Route);
}

// The steps before the session stands (connect, TLS, greeting, STARTTLS,
// login) from libcurl's result and the lines the server sent; after it, the
// command and the server's tagged answer.
Failure CurlImapClient::FailureOf(CURLcode code, const std::string& what) const {
  const int timeout = settings_.timeoutSeconds;
  const std::string& reply = status_.refusal;
  Failure f;
  if (status_.sessionUp) {
    // libcurl tries a new connection only when the old one is gone, so a connect error at this
    // point means the session was lost.
    if (code == CURLE_COULDNT_CONNECT)
      return {Step::Command, what, "", "", "the connection to the server was lost"};
    if (code == CURLE_FILESIZE_EXCEEDED)
      return {Step::Command, what, "", "", "the answer is larger than the service takes"};
    if (code == CURLE_REMOTE_FILE_NOT_FOUND && reply.empty())
      return {Step::Command, what, "", "", "no such message in the folder"};
    return {Step::Command, what, "", reply, CauseOf(code, timeout)};
  }
  // The steps are tested in the order they happen and the first match wins; the login is
  // considered only once a greeting has come that is not a BYE.
  if (ConnectionFailure(FactsOf(session_->easy(), code, timeout), &f)) return f;
  if (status_.greeting.empty())
    return {Step::Greeting, "", "", "",
            code == CURLE_OPERATION_TIMEDOUT ? CauseOf(code, timeout) : "the connection closed"};
  if (StartsWithNoCase(status_.greeting, "* BYE"))
    return {Step::Greeting, "", "", status_.greeting, ""};
  if (code == CURLE_USE_SSL_FAILED)
    return {Step::StartTls, "", "", reply, "the server does not offer STARTTLS"};
  if (code == CURLE_LOGIN_DENIED) return {Step::Login, "", "", reply, CauseOf(code, timeout)};
  return {Step::Command, what, "", reply, CauseOf(code, timeout)};
}

void CurlImapClient::Fail(const Failure& failure) const {
  throw NetError(
      FailureText("IMAP", settings_.host + ":" + std::to_string(settings_.port), failure));
}

std::vector<ImapMessage> CurlImapClient::List() {
  RequireSession();
  // By message number, a share at a time, up to the count the server last
  // gave (it tells of new messages between commands). A message expunged
  // meanwhile shifts the numbers: one passed over is listed next session.
  std::vector<ImapMessage> all;
  // With 250 messages this asks for 1:100, 101:200 and 201:250. The count is read again on each
  // round, as every answer may change it.
  for (long first = 1; first <= status_.exists; first += kMessagesPerCommand) {
    if (all.size() > kMostListed)
      Fail({Step::Command, "listing", "", "", "the folder holds too many messages"});
    const long last = std::min(status_.exists, first + kMessagesPerCommand - 1);
    const std::vector<ImapMessage> part = MessagesFromListing(Command(
        "FETCH " + std::to_string(first) + ":" + std::to_string(last) + " (UID RFC822.SIZE FLAGS)",
        "listing"));
    all.insert(all.end(), part.begin(), part.end());
  }
  // MessagesFromListing orders and thins out one share only; an unasked FETCH line may bring in a
  // message that belongs to another share.
  std::sort(all.begin(), all.end(),
            [](const ImapMessage& a, const ImapMessage& b) { return a.uid < b.uid; });
  all.erase(std::unique(all.begin(), all.end(),
                        [](const ImapMessage& a, const ImapMessage& b) { return a.uid == b.uid; }),
            all.end());
  return all;
}

// Returns while the transfer is still running. It never reports a failure itself: without a usable
// session it does nothing, and a failed transfer is thrown by the Fetch of the same UID. Only one
// message is held, so an earlier one not yet fetched is discarded.
void CurlImapClient::Prefetch(std::uint32_t uid, std::int64_t maxBytes) {
  if (!session_ || !broken_.empty()) return;
  Settle();
  ahead_.emplace();
  ahead_->uid = uid;
  // A limit of 0 or less becomes 0, which makes any message with content fail as too large.
  ahead_->limit = maxBytes > 0 ? static_cast<size_t>(maxBytes) : 0;
  CURL* easy = session_->easy();
  const std::string url = ImapUrl(settings_, folder_, status_.uidValidity, implicitTlsPort_) +
                          "/;UID=" + std::to_string(uid);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, CollectAhead);
  // The handle now points into ahead_, which must not be moved or reset until Settle has finished
  // the transfer.
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &*ahead_);
  status_.tagged.clear();
  status_.refusal.clear();
  session_->Start();
  ahead_->underWay = true;
}

void CurlImapClient::Settle() {
  if (!ahead_ || !ahead_->underWay) return;
  // Cleared first, so that Finish is called once per transfer even if Settle is called again.
  ahead_->underWay = false;
  CURLcode code = session_->Finish();
  CURL* easy = session_->easy();
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DiscardBytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
  if (ahead_->over) code = CURLE_FILESIZE_EXCEEDED;
  try {
    Check(code, "UID FETCH " + std::to_string(ahead_->uid));
  } catch (...) {
    // Kept instead of thrown, because the caller may be about some other command. Check has filled
    // broken_ by now, so RequireSession stops that command anyway.
    ahead_->failure = std::current_exception();
  }
}

// A prefetched message is handed over once and then forgotten. It was read under the limit given
// to Prefetch; maxBytes applies only when the message is fetched here.
std::string CurlImapClient::Fetch(std::uint32_t uid, std::int64_t maxBytes) {
  if (ahead_ && ahead_->uid == uid && session_) {
    Settle();
    ImapPrefetch done = std::move(*ahead_);
    ahead_.reset();
    if (done.failure) std::rethrow_exception(done.failure);
    return std::move(done.bytes);
  }
  // The transfer has to end before ahead_ is reset, as it writes into it.
  if (session_) Settle();
  ahead_.reset();  // another message than the one asked for: not wanted
  RequireSession();
  std::string bytes;
  const std::string url = ImapUrl(settings_, folder_, status_.uidValidity, implicitTlsPort_) +
                          "/;UID=" + std::to_string(uid);
  const size_t limit = maxBytes > 0 ? static_cast<size_t>(maxBytes) : 0;
  Check(Send("", url, &bytes, limit), "UID FETCH " + std::to_string(uid));
  return bytes;
}

bool CurlImapClient::FolderExists(const std::string& name) {
  const std::string mailbox = Mailbox(name);
  return ListedFolder(Command("LIST \"\" " + mailbox), mailbox);
}

void CurlImapClient::CreateFolder(const std::string& name) { Command("CREATE " + Mailbox(name)); }

// Sends one command per set of UIDs, at most 100 UIDs in each, and none for an empty list. If one
// fails, the sets before it have already been carried out on the server.
void CurlImapClient::ForEachSet(const std::vector<std::uint32_t>& uids, const std::string& before,
                                const std::string& after) {
  for (size_t i = 0; i < uids.size(); i += kMessagesPerCommand) {
    const size_t end = std::min(uids.size(), i + static_cast<size_t>(kMessagesPerCommand));
    const std::vector<std::uint32_t> share(uids.begin() + static_cast<std::ptrdiff_t>(i),
                                           uids.begin() + static_cast<std::ptrdiff_t>(end));
    for (const std::string& set : UidSets(share)) Command(before + set + after);
  }
}

void CurlImapClient::Move(const std::vector<std::uint32_t>& uids, const std::string& folder) {
  ForEachSet(uids, "UID MOVE ", " " + Mailbox(folder));
}

void CurlImapClient::Copy(const std::vector<std::uint32_t>& uids, const std::string& folder) {
  ForEachSet(uids, "UID COPY ", " " + Mailbox(folder));
}

void CurlImapClient::FlagDeleted(const std::vector<std::uint32_t>& uids) {
  // .SILENT asks the server not to send the changed flags back, which saves a line per message.
  ForEachSet(uids, "UID STORE ", " +FLAGS.SILENT (\\Deleted)");
}

// Removes only those of the given messages that carry \Deleted, so FlagDeleted has to come first;
// a plain EXPUNGE would take every flagged message in the folder. The command belongs to the
// UIDPLUS extension, which Offers reports.
void CurlImapClient::Expunge(const std::vector<std::uint32_t>& uids) {
  ForEachSet(uids, "UID EXPUNGE ", "");
}

void CurlImapClient::Close() {
  if (!session_) throw NetError("IMAP session is not open");
  // libcurl logs out as it closes the connection; a prefetch under way goes
  // with it.
  session_.reset();
  // Only after the session, since a running transfer still writes into ahead_.
  ahead_.reset();
}

}  // namespace net
