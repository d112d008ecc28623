#include "net/ftp_client.h"

#include <curl/curl.h>
#include <fnmatch.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>

#include "net/curl_session.h"

namespace net {
namespace {

// A download goes into the file it is given; what it cannot write ends the
// transfer, and the reason is kept for the error.
struct Download {
  platform::WritableFile& file;
  platform::Status failure;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  Download* download = static_cast<Download*>(user);
  download->failure = download->file.Append(std::string_view(data, size * count));
  return download->failure.ok() ? size * count : 0;
}

struct Upload {
  platform::ReadableFile& file;
  std::uint64_t offset = 0;
  platform::Status failure;
};

size_t ReadFromFile(char* data, size_t size, size_t count, void* user) {
  Upload* upload = static_cast<Upload*>(user);
  size_t got = 0;
  upload->failure = upload->file.Read(upload->offset, size * count, data, &got);
  if (!upload->failure.ok()) return CURL_READFUNC_ABORT;
  upload->offset += got;
  return got;
}

// Server replies ("550 No such file") arrive through the header callback.
size_t ReplyLine(char* data, size_t size, size_t count, void* user) {
  NoteReplyLine(*static_cast<CurlFtpClient::Replies*>(user), std::string(data, size * count));
  return size * count;
}

// A name goes into FTP commands as it stands: a line break in it would
// end the command and start another.
void RequireSingleLine(const std::string& name) {
  if (name.find_first_of("\r\n") != std::string::npos)
    throw NetError("FTP name holds a line break");
}

}  // namespace

void NoteReplyLine(CurlFtpClient::Replies& replies, std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.size() >= 3 && line[0] >= '1' && line[0] <= '5') {
    if (replies.first.empty()) replies.first = line;
    replies.last = line;
    if (line[0] >= '4') replies.refusal = line;
  }
}

std::vector<std::string> ListingLines(const std::string& text) {
  // The server ends the listing's last line with its own line end: a name
  // cannot change that one.
  const size_t last = text.rfind('\n');
  const std::string_view lineEnd =
      last != std::string::npos && last > 0 && text[last - 1] == '\r' ? "\r\n" : "\n";
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(lineEnd, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + lineEnd.size();
  }
  return lines;
}

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

std::vector<RemoteFile> FilesFromMlsd(const std::string& listing) {
  // "type=file;size=5407;modify=20260510090000; name": facts, one blank,
  // the name. Fact names and the type are not case-sensitive.
  std::vector<RemoteFile> files;
  for (const std::string& line : ListingLines(listing)) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    std::map<std::string, std::string> facts;
    for (const std::string& fact : Split(Lower(line.substr(0, blank)), ';')) {
      const size_t equals = fact.find('=');
      if (equals != std::string::npos) facts[fact.substr(0, equals)] = fact.substr(equals + 1);
    }
    if (facts["type"] != "file") continue;
    RemoteFile file{line.substr(blank + 1), -1, MlsdTime(facts["modify"])};
    const std::string& size = facts["size"];
    if (!size.empty() && size.size() <= 18 &&
        size.find_first_not_of("0123456789") == std::string::npos)
      file.size = std::stoll(size);
    files.push_back(std::move(file));
  }
  return files;
}

std::int64_t MlsdTime(const std::string& fact) {
  const std::string digits = fact.substr(0, fact.find('.'));
  if (digits.size() != 14 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  const auto field = [&](size_t at, size_t n) { return std::stoi(digits.substr(at, n)); };
  std::tm t{};
  t.tm_year = field(0, 4) - 1900;
  t.tm_mon = field(4, 2) - 1;
  t.tm_mday = field(6, 2);
  t.tm_hour = field(8, 2);
  t.tm_min = field(10, 2);
  t.tm_sec = field(12, 2);
  if (t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 ||
      t.tm_sec > 60)
    return -1;
  return static_cast<std::int64_t>(::timegm(&t));
}

std::vector<RemoteFile> FilesFromNameList(const std::string& listing) {
  // A name a line, sizes not given; some servers put the folder before it.
  std::vector<RemoteFile> files;
  for (const std::string& line : ListingLines(listing))
    files.push_back({line.substr(line.find_last_of('/') + 1), -1, -1});
  return files;
}

bool MaskMatches(const std::string& mask, const std::string& name) {
  return fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

CurlFtpClient::CurlFtpClient() = default;
CurlFtpClient::~CurlFtpClient() = default;

void CurlFtpClient::Configure(const ServerSettings& settings) { settings_ = settings; }

std::string CurlFtpClient::FolderUrl(const std::vector<std::string>& folder) const {
  std::string url = ServerUrl("ftp", settings_) + "/";
  for (const std::string& segment : folder) url += EscapeSegment(segment) + "/";
  return url;
}

std::string CurlFtpClient::FileUrl(const std::string& name) const {
  return FolderUrl(folder_) + EscapeSegment(name);
}

void CurlFtpClient::Run(const std::string& what) {
  if (!session_) throw NetError("FTP connection is not open");
  replies_.last.clear();
  replies_.refusal.clear();
  CURLcode code = session_->Perform();
  CURL* easy = session_->easy();
  curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(easy, CURLOPT_DIRLISTONLY, 0L);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_POSTQUOTE, nullptr);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DiscardBytes);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, nullptr);
  curl_easy_setopt(easy, CURLOPT_READDATA, nullptr);
  if (code == CURLE_OK) return;
  throw NetError(FailureText("FTP", settings_.host + ":" + std::to_string(settings_.port),
                             FailureOf(code, what)));
}

// Before the login stands: connect, TLS, greeting, AUTH TLS, login; after
// it, the command and the server's 4xx or 5xx reply.
Failure CurlFtpClient::FailureOf(int result, const std::string& what) const {
  const CURLcode code = static_cast<CURLcode>(result);
  const int timeout = settings_.timeoutSeconds;
  const std::string& refusal = replies_.refusal;
  Failure f;
  if (loggedIn_) return {Step::Command, what, "", refusal, CauseOf(code, timeout)};
  if (ConnectionFailure(FactsOf(session_->easy(), code, timeout), &f)) return f;
  if (replies_.first.empty())
    return {Step::Greeting, "", "", "",
            code == CURLE_OPERATION_TIMEDOUT ? CauseOf(code, timeout) : "the connection closed"};
  if (replies_.first[0] >= '4') return {Step::Greeting, "", "", replies_.first, ""};
  if (code == CURLE_USE_SSL_FAILED)
    return {Step::StartTls, "", "", refusal, "the server does not offer AUTH TLS"};
  if (code == CURLE_LOGIN_DENIED) return {Step::Login, "", "", refusal, CauseOf(code, timeout)};
  return {Step::Command, what, "", refusal, CauseOf(code, timeout)};
}

void CurlFtpClient::Enter(const std::vector<std::string>& folder, const std::string& what) {
  if (!session_) throw NetError("FTP connection is not open");
  curl_easy_setopt(session_->easy(), CURLOPT_URL, FolderUrl(folder).c_str());
  curl_easy_setopt(session_->easy(), CURLOPT_NOBODY, 1L);
  Run(what);
  folder_ = folder;
}

void CurlFtpClient::Open() {
  session_.reset();
  folder_.clear();
  replies_ = {};
  loggedIn_ = false;
  session_ = std::make_unique<CurlSession>();
  session_->SetProgress(settings_.progress);
  CURL* easy = session_->easy();
  ApplyLogin(easy, settings_);
  ApplyTls(easy, settings_, false);
  ApplyTimeouts(easy, settings_.timeoutSeconds);
  // ".." from the login folder must reach the server as it stands.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  // One CWD of the whole relative path when the folder changes, not one per
  // segment; requests in the same folder send none.
  curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  // A download ends with the server's 226, whatever its size: no SIZE
  // command before each RETR (a round trip per file).
  curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  curl_easy_setopt(easy, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, ReplyLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &replies_);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DiscardBytes);
  try {
    Enter({}, "login");
  } catch (...) {
    session_.reset();
    throw;
  }
  loggedIn_ = true;
}

void CurlFtpClient::ChangeToParentDir() {
  std::vector<std::string> folder = folder_;
  folder.push_back("..");
  Enter(folder, "change to parent folder");
}

void CurlFtpClient::ChangeCurrentDir(const std::string& name) {
  RequireSingleLine(name);
  std::vector<std::string> folder = folder_;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (end > start) folder.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  Enter(folder, "change to folder " + name);
}

std::string CurlFtpClient::Listing(const char* command) {
  if (!session_) throw NetError("FTP connection is not open");
  CURL* easy = session_->easy();
  std::string listing;
  curl_easy_setopt(easy, CURLOPT_URL, FolderUrl(folder_).c_str());
  if (command)
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, command);
  else
    curl_easy_setopt(easy, CURLOPT_DIRLISTONLY, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendToString);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &listing);
  Run(command ? command : "list");
  return listing;
}

std::vector<RemoteFile> CurlFtpClient::GetList(const std::string& mask) {
  // MLSD names each file with its size in a form made for programs; a
  // server without it (a 5xx to the command) is listed by bare names.
  std::vector<RemoteFile> files;
  try {
    files = FilesFromMlsd(Listing("MLSD"));
  } catch (const NetError&) {
    if (replies_.refusal.empty() || replies_.refusal[0] != '5') throw;
    files = FilesFromNameList(Listing(nullptr));
  }
  // Servers differ in how they treat a pattern, so the mask is matched
  // here, on the bare names.
  std::vector<RemoteFile> matching;
  for (RemoteFile& file : files) {
    if (file.name.empty() || file.name == "." || file.name == "..") continue;
    if (MaskMatches(mask, file.name)) matching.push_back(std::move(file));
  }
  return matching;
}

RemoteFile CurlFtpClient::Look(const std::string& remote) {
  RequireSingleLine(remote);
  if (!session_) throw NetError("FTP connection is not open");
  // A request without a body on a file: MDTM and SIZE, nothing sent back.
  CURL* easy = session_->easy();
  curl_easy_setopt(easy, CURLOPT_URL, FileUrl(remote).c_str());
  curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy, CURLOPT_FILETIME, 1L);
  curl_off_t modified = -1, size = -1;
  try {
    Run("look at " + remote);
  } catch (...) {
    curl_easy_setopt(easy, CURLOPT_FILETIME, 0L);
    throw;
  }
  curl_easy_getinfo(easy, CURLINFO_FILETIME_T, &modified);
  curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
  curl_easy_setopt(easy, CURLOPT_FILETIME, 0L);
  return {remote, size, modified};
}

void CurlFtpClient::GetFile(const std::string& remote, platform::WritableFile& local) {
  RequireSingleLine(remote);
  if (!session_) throw NetError("FTP connection is not open");
  Download download{local, {}};
  CURL* easy = session_->easy();
  curl_easy_setopt(easy, CURLOPT_URL, FileUrl(remote).c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &download);
  try {
    Run("download of " + remote);
  } catch (const NetError&) {
    if (!download.failure.ok())
      throw NetError("cannot write " + local.path() + ": " + download.failure.reason());
    throw;
  }
}

void CurlFtpClient::Delete(const std::string& remote) {
  RequireSingleLine(remote);
  if (!session_) throw NetError("FTP connection is not open");
  // POSTQUOTE runs after the CWDs into the folder (QUOTE would run before).
  curl_slist* commands = curl_slist_append(nullptr, ("DELE " + remote).c_str());
  CURL* easy = session_->easy();
  curl_easy_setopt(easy, CURLOPT_URL, FolderUrl(folder_).c_str());
  curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTQUOTE, commands);
  try {
    Run("delete of " + remote);
  } catch (...) {
    curl_slist_free_all(commands);
    throw;
  }
  curl_slist_free_all(commands);
}

void CurlFtpClient::PutFile(platform::ReadableFile& local, const std::string& remote) {
  RequireSingleLine(remote);
  if (!session_) throw NetError("FTP connection is not open");
  Upload upload{local, 0, {}};
  CURL* easy = session_->easy();
  curl_easy_setopt(easy, CURLOPT_URL, FileUrl(remote).c_str());
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, ReadFromFile);
  curl_easy_setopt(easy, CURLOPT_READDATA, &upload);
  curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(local.size()));
  try {
    Run("upload of " + remote);
  } catch (const NetError&) {
    if (!upload.failure.ok())
      throw NetError("cannot read " + local.path() + ": " + upload.failure.reason());
    throw;
  }
}

void CurlFtpClient::Close() {
  // Dropping the session sends QUIT on a connection that is still up.
  session_.reset();
  folder_.clear();
}

}  // namespace net
