// FTP on libcurl, passive mode, one control connection from Open to Close.
// The working folder is kept here as a path relative to the login folder;
// every request names it in full, so a reconnect lands in the same place.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/clients.h"
#include "net/failure_text.h"

namespace net {

class CurlSession;

class CurlFtpClient : public FtpClient {
 public:
  CurlFtpClient();
  ~CurlFtpClient() override;

  void Configure(const ServerSettings& settings) override;
  void Open() override;
  void ChangeToParentDir() override;
  void ChangeCurrentDir(const std::string& name) override;
  std::vector<RemoteFile> GetList(const std::string& mask) override;
  RemoteFile Look(const std::string& remote) override;
  void GetFile(const std::string& remote, platform::WritableFile& local) override;
  void Delete(const std::string& remote) override;
  void PutFile(platform::ReadableFile& local, const std::string& remote) override;
  void Close() override;

  // The reply lines the server sent in this session, as libcurl's header
  // callback sees them.
  struct Replies {
    std::string first;  // its greeting; empty: none came
    std::string last;
    // The last 4xx or 5xx of the request under way: the refusal that ended
    // it (the reply to a QUIT after it is a 2xx).
    std::string refusal;
  };

 private:
  std::string FolderUrl(const std::vector<std::string>& folder) const;
  std::string FileUrl(const std::string& name) const;
  // Runs the request set up on the handle, then puts the handle back to a
  // plain download so no option leaks into the next request.
  void Run(const std::string& what);
  // Visits a folder (the CWDs run), so a missing folder fails here.
  void Enter(const std::vector<std::string>& folder, const std::string& what);
  // The answer to a listing command (`command` null: NLST) of the folder.
  std::string Listing(const char* command);
  // The one place the client's error texts are built (see FailureText).
  Failure FailureOf(int code, const std::string& what) const;

  ServerSettings settings_;
  std::unique_ptr<CurlSession> session_;
  std::vector<std::string> folder_;  // segments below the login folder
  Replies replies_;
  bool loggedIn_ = false;
};

// The lines of a listing, split only on the listing's own line end: CR LF
// when its last line break is one, as RFC 959 asks, else LF. A name holding a
// bare CR or LF stays one name (for the intake to refuse) instead of adding
// a line.
std::vector<std::string> ListingLines(const std::string& listing);

// The files of an MLSD answer, with their sizes and times; folders and
// links left out.
std::vector<RemoteFile> FilesFromMlsd(const std::string& listing);

// An MLSD "modify" fact (YYYYMMDDHHMMSS in UTC, a fraction after it
// dropped) in seconds since 1970; -1 when it is no such time.
std::int64_t MlsdTime(const std::string& fact);

// The files of an NLST answer, by name, without sizes.
std::vector<RemoteFile> FilesFromNameList(const std::string& listing);

// What one reply line of the server (as libcurl's header callback hands it,
// line end and all) tells the session.
void NoteReplyLine(CurlFtpClient::Replies& replies, std::string line);

// True when `name` matches the shell pattern `mask`, ignoring case.
bool MaskMatches(const std::string& mask, const std::string& name);

}  // namespace net
