/*
 * Moves files to and from an SFTP server through blocking libssh2 calls over one TCP connection.
 * Open connects, completes the SSH handshake, checks the host key, logs in and starts the SFTP
 * channel, in that order, and a failure at a step drops the session. Requests then go through
 * Live, which demands that channel, and build their path from `folder_`, which a folder change
 * replaces only once the server has confirmed the new one. Server and connection failures leave as
 * NetError or its subclass HostKeyRefused, with a reason that Failed reads from the session, so it
 * must still exist at that moment.
 */
#include "net/sftp_client.h"

#include <fcntl.h>
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <netdb.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "net/ftp_client.h"

namespace net {
namespace {

// A listing of more files than this is refused rather than held.
constexpr size_t kMaxListed = 200000;
// Reads of this size let libssh2 keep several requests in flight.
constexpr size_t kTransferChunk = size_t{256} * 1024;

// libssh2_init is not thread-safe, so call_once lets clients be constructed on several threads:
// the first one initializes the library while the others wait for it.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

std::string Base64(const unsigned char* bytes, size_t n) {
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // writes behind the text. A 32-byte digest gives 4 * 11 + 1 = 45, and the resize below drops the
  // NUL again, leaving 44.
  std::string text(4 * ((n + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(n));
  text.resize(static_cast<size_t>(length));
  return text;
}

std::string StripPadding(std::string text) {
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// Used only for the text of a refusal; a key type without a case here still gets a readable
// message.
const char* KeyTypeName(int type) {
  switch (type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
      return "ssh-rsa";
    case LIBSSH2_HOSTKEY_TYPE_DSS:
      return "ssh-dss";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
      return "ecdsa-sha2-nistp256";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
      return "ecdsa-sha2-nistp384";
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
      return "ecdsa-sha2-nistp521";
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
      return "ssh-ed25519";
    default:
      return "unknown type";
  }
}

// libssh2 numbers host key types and known_hosts key types differently, so the value from the
// handshake cannot be passed to the lookup as it is. A new key type needs a case here as well as
// in KeyTypeName.
int KnownHostKeyType(int type) {
  switch (type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
      return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS:
      return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
      return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default:
      return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
  }
}

// What an SFTP status code says, in the words of the protocol's draft.
std::string StatusText(unsigned long status) {
  // Codes that mean the same to a reader share a text. One without a case keeps its number, so 99
  // reads "status 99".
  switch (status) {
    case LIBSSH2_FX_EOF:
      return "end of file";
    case LIBSSH2_FX_NO_SUCH_FILE:
    case LIBSSH2_FX_NO_SUCH_PATH:
      return "no such file or folder";
    case LIBSSH2_FX_PERMISSION_DENIED:
      return "permission denied";
    case LIBSSH2_FX_FAILURE:
      return "the server failed";
    case LIBSSH2_FX_BAD_MESSAGE:
      return "bad message";
    case LIBSSH2_FX_NO_CONNECTION:
    case LIBSSH2_FX_CONNECTION_LOST:
      return "connection lost";
    case LIBSSH2_FX_OP_UNSUPPORTED:
      return "not supported by the server";
    case LIBSSH2_FX_FILE_ALREADY_EXISTS:
      return "the file exists";
    case LIBSSH2_FX_WRITE_PROTECT:
      return "write-protected";
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM:
    case LIBSSH2_FX_QUOTA_EXCEEDED:
      return "no space left on the server";
    case LIBSSH2_FX_NOT_A_DIRECTORY:
      return "not a folder";
    default:
      return "status " + std::to_string(status);
  }
}

// A connected TCP socket, or -1 and the reason; connecting waits no longer
// than `timeoutSeconds`.
int ConnectSocket(const std::string& host, int port, int timeoutSeconds, std::string* cause) {
  addrinfo hints{};
  // Both IPv4 and IPv6 addresses are asked for, and the loop below tries them in the order
  // getaddrinfo returns them until one connects.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (resolved != 0) {
    *cause = "name not found";
    return -1;
  }
  *cause = "connection failed";
  int fd = -1;
  for (addrinfo* a = found; a; a = a->ai_next) {
    // Non-blocking, so that connect returns at once with EINPROGRESS and poll sets the limit on
    // the wait instead of the kernel's own, often much longer one. CLOEXEC keeps the descriptor
    // out of programs the process starts.
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int error = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        // The socket turns writable when the attempt ends, whether it succeeded or not, so a
        // positive result from poll proves nothing yet. SO_ERROR then overwrites `error` with the
        // outcome: 0 when connected, ECONNREFUSED when refused. The wait starts anew for each
        // address.
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, timeoutSeconds * 1000);
        socklen_t length = sizeof error;
        if (ready == 0)
          error = ETIMEDOUT;
        else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
          error = errno;
      }
    }
    // Zero either because connect succeeded at once or because SO_ERROR reported no error. The
    // descriptor is put back into blocking mode before the caller gets it.
    if (error == 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      break;
    }
    *cause = error == ECONNREFUSED   ? "connection refused"
             : error == ETIMEDOUT    ? "no answer within " + std::to_string(timeoutSeconds) + " s"
             : error == EHOSTUNREACH ? "no route to the host"
                                     : std::strerror(error);
    ::close(fd);
    // Marks the closed descriptor as gone, so that -1 is returned when this was the last address.
    // `cause` then holds the reason of the last attempt that got as far as connecting.
    fd = -1;
  }
  ::freeaddrinfo(found);
  return fd;
}

}  // namespace

// The 32-byte digest becomes 44 base64 characters, the last of them one '=', so the result is
// "SHA256:" and 43 characters. SameFingerprint relies on `shown` having this unpadded form.
std::string Sha256Fingerprint(std::string_view keyBlob) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(keyBlob.data()), keyBlob.size(), digest);
  return "SHA256:" + StripPadding(Base64(digest, sizeof digest));
}

// Brings `configured` into the form of Sha256Fingerprint and then compares exactly. Blanks at the
// end go first, because padding in front of them would otherwise not be at the end: "abc= "
// becomes "abc=", then "SHA256:abc=", then "SHA256:abc". An empty `shown` matches nothing.
bool SameFingerprint(const std::string& configured, const std::string& shown) {
  std::string wanted = configured;
  while (!wanted.empty() && (wanted.back() == ' ' || wanted.back() == '\t')) wanted.pop_back();
  if (wanted.rfind("SHA256:", 0) != 0) wanted = "SHA256:" + wanted;
  return !shown.empty() && StripPadding(wanted) == shown;
}

// The length 2 is given because the string constructor would otherwise stop at the NUL and search
// for '/' alone. "." and ".." are refused since they name folders, not files.
bool UsableSftpName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// Owns the socket and both libssh2 handles. Members are filled in one after the other while
// connecting, so the destructor has to cope with a session that got only part of the way.
struct Libssh2SftpClient::Session {
  int fd = -1;
  LIBSSH2_SESSION* ssh = nullptr;
  LIBSSH2_SFTP* sftp = nullptr;
  int timeoutSeconds = 60;

  ~Session() {
    // The order matters: shutting down SFTP needs the SSH session, and both that and the
    // disconnect message still write to the socket. libssh2 does not close a socket it was handed,
    // so it is closed here, last.
    if (sftp) libssh2_sftp_shutdown(sftp);
    if (ssh) {
      libssh2_session_disconnect(ssh, "closed");
      libssh2_session_free(ssh);
    }
    if (fd >= 0) ::close(fd);
  }

  // The session's own error: a time-out, a lost connection, libssh2's text.
  std::string Error() const {
    char* message = nullptr;
    int length = 0;
    // The final 0 asks for no copy: `message` points into memory the session owns, so it must not
    // be freed here and is copied into the returned string. Callers that drop the session must
    // take this text first.
    const int code = libssh2_session_last_error(ssh, &message, &length, 0);
    if (code == LIBSSH2_ERROR_TIMEOUT)
      return "no answer within " + std::to_string(timeoutSeconds) + " s";
    if (code == LIBSSH2_ERROR_SOCKET_DISCONNECT || code == LIBSSH2_ERROR_SOCKET_RECV ||
        code == LIBSSH2_ERROR_SOCKET_SEND)
      return "the connection closed";
    // This code only says that the server answered an SFTP request with an error status; the
    // status itself is kept by the SFTP channel.
    if (code == LIBSSH2_ERROR_SFTP_PROTOCOL && sftp)
      return StatusText(libssh2_sftp_last_error(sftp));
    return length > 0 ? std::string(message, static_cast<size_t>(length))
                      : "error " + std::to_string(code);
  }
};

Libssh2SftpClient::Libssh2SftpClient() { InitLibrary(); }
Libssh2SftpClient::~Libssh2SftpClient() = default;

void Libssh2SftpClient::Configure(const ServerSettings& settings) { settings_ = settings; }

void Libssh2SftpClient::Fail(const std::string& what) const {
  throw NetError("SFTP server " + settings_.host + ":" + std::to_string(settings_.port) + ": " +
                 what);
}

void Libssh2SftpClient::Failed(const std::string& what) const {
  Fail(what + " failed (" + (session_ ? session_->Error() : "not connected") + ")");
}

// Guards each request against a client that was never opened, was closed, or whose Open failed.
// `what` names the request in the error text.
Libssh2SftpClient::Session& Libssh2SftpClient::Live(const std::string& what) const {
  if (!session_ || !session_->sftp) Fail(what + " failed (the connection is not open)");
  return *session_;
}

void Libssh2SftpClient::Open() {
  // Drops an earlier session and its working folder, so opening again starts from the login
  // folder.
  Close();
  // No trust on first use: a key that nobody compared with the server's
  // own would let any machine in the way take the password.
  if (settings_.hostKey.empty() && settings_.knownHosts.empty())
    Fail(
        "neither [FTP] HostKey nor [FTP] KnownHosts is set, so no host key is trusted and no "
        "connection is made (--check-config shows the key the server offers)");
  Connect();
  // Connect cleans up after itself, while the steps from here on leave `session_` set when they
  // throw. Resetting it keeps a half-opened session, perhaps with a refused host key, from being
  // used later.
  try {
    CheckHostKey();
    LogIn();
    // Comes after the login because a server accepts channels only from an authenticated user. A
    // non-null `sftp` is what Live takes as proof that Open completed.
    session_->sftp = libssh2_sftp_init(session_->ssh);
    if (!session_->sftp) Fail("SFTP refused (" + session_->Error() + ")");
  } catch (...) {
    session_.reset();
    throw;
  }
}

std::string Libssh2SftpClient::ShownHostKey() {
  // An open connection is given up along with its working folder; the client is left closed and
  // needs Open before another request.
  Close();
  Connect();
  size_t length = 0;
  int type = 0;
  const char* key = libssh2_session_hostkey(session_->ssh, &length, &type);
  // The key blob belongs to the session, so the fingerprint is computed before the reset frees it.
  std::string shown = key ? Sha256Fingerprint(std::string_view(key, length)) : "";
  session_.reset();
  if (shown.empty()) Fail("the server showed no host key");
  return shown;
}

void Libssh2SftpClient::Connect() {
  auto session = std::make_unique<Session>();
  // Zero or less falls back to 60 s; otherwise poll could wait without end on a negative value,
  // and libssh2 takes 0 as no time limit.
  session->timeoutSeconds = settings_.timeoutSeconds > 0 ? settings_.timeoutSeconds : 60;
  std::string cause;
  session->fd = ConnectSocket(settings_.host, settings_.port, session->timeoutSeconds, &cause);
  if (session->fd < 0) Fail("cannot connect (" + cause + ")");
  session->ssh = libssh2_session_init();
  if (!session->ssh) Fail("cannot start an SSH session (out of memory)");
  // Until here the local pointer owns everything, so a failure above closes the socket on its own
  // and leaves `session_` null.
  session_ = std::move(session);
  libssh2_session_set_blocking(session_->ssh, 1);
  libssh2_session_set_timeout(session_->ssh, session_->timeoutSeconds * 1000L);
  if (libssh2_session_handshake(session_->ssh, session_->fd) != 0) {
    // The error text is copied out before the reset, as it lives in the session being destroyed.
    const std::string error = session_->Error();
    session_.reset();
    Fail("SSH handshake failed (" + error + ")");
  }
}

void Libssh2SftpClient::CheckHostKey() {
  size_t length = 0;
  int type = 0;
  const char* key = libssh2_session_hostkey(session_->ssh, &length, &type);
  if (!key) Fail("the server showed no host key");
  const std::string shown = Sha256Fingerprint(std::string_view(key, length));
  const std::string named = shown + " (" + KeyTypeName(type) + ")";
  // One match is enough. With both settings present, a HostKey that fits returns without reading
  // KnownHosts, and one that does not fit still lets the KnownHosts entry decide.
  if (!settings_.hostKey.empty() && SameFingerprint(settings_.hostKey, shown)) return;
  std::string refusal;
  if (!settings_.knownHosts.empty()) {
    LIBSSH2_KNOWNHOSTS* hosts = libssh2_knownhost_init(session_->ssh);
    if (!hosts) Fail("cannot read [FTP] KnownHosts (out of memory)");
    const int read = libssh2_knownhost_readfile(hosts, settings_.knownHosts.c_str(),
                                                LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    int check = LIBSSH2_KNOWNHOST_CHECK_FAILURE;
    // A negative result is an error, otherwise it counts the entries read. An empty file gives 0,
    // so the lookup still runs and ends in "holds no key for this host".
    if (read >= 0) {
      libssh2_knownhost* found = nullptr;
      // The key is passed as the raw blob with its length, since it is binary and may hold zero
      // bytes. The type mask says so, along with a plain host name and the kind of key.
      check = libssh2_knownhost_checkp(
          hosts, settings_.host.c_str(), settings_.port, key, length,
          LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | KnownHostKeyType(type),
          &found);
    }
    // Freed before the result is looked at, since each branch below either returns or goes on to
    // throw. `found` points into this list and is not used afterwards.
    libssh2_knownhost_free(hosts);
    if (read < 0) {
      refusal = "[FTP] KnownHosts " + settings_.knownHosts + " cannot be read";
    } else if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH) {
      return;
    } else if (check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) {
      refusal = "[FTP] KnownHosts " + settings_.knownHosts + " holds another key for this host";
    } else {
      refusal = "[FTP] KnownHosts " + settings_.knownHosts + " holds no key for this host";
    }
  }
  // Puts the HostKey mismatch first and, when KnownHosts was consulted too, its reason behind a
  // semicolon.
  if (!settings_.hostKey.empty())
    refusal = "[FTP] HostKey is " + settings_.hostKey + (refusal.empty() ? "" : "; " + refusal);
  throw HostKeyRefused("SFTP server " + settings_.host + ":" + std::to_string(settings_.port) +
                           ": host key " + named + " refused: " + refusal +
                           "; nothing was sent to it",
                       shown);
}

void Libssh2SftpClient::LogIn() {
  LIBSSH2_SESSION* ssh = session_->ssh;
  const std::string& user = settings_.username;
  const auto userLength = static_cast<unsigned int>(user.size());
  // A key file decides the method: the password then serves as the key's passphrase, and password
  // login is not tried even if the key is refused. An empty password is passed as null, meaning no
  // passphrase. The null before the file name leaves the public key to be derived from the private
  // one.
  if (!settings_.privateKeyFile.empty()) {
    const char* passphrase = settings_.password.empty() ? nullptr : settings_.password.c_str();
    if (libssh2_userauth_publickey_fromfile_ex(ssh, user.c_str(), userLength, nullptr,
                                               settings_.privateKeyFile.c_str(), passphrase) != 0)
      Fail("login with the key " + settings_.privateKeyFile + " refused (" + session_->Error() +
           ")");
    return;
  }
  if (libssh2_userauth_password_ex(ssh, user.c_str(), userLength, settings_.password.c_str(),
                                   static_cast<unsigned int>(settings_.password.size()),
                                   nullptr) != 0)
    Fail("login refused (" + session_->Error() + ")");
}

std::string Libssh2SftpClient::PathOf(const std::vector<std::string>& folder) const {
  // Relative to the login folder, as the server resolves it.
  std::string path = ".";
  // Segments are joined unchanged, ".." included: {"in", "..", "out"} gives "./in/../out". An
  // empty list gives ".", the login folder itself.
  for (const std::string& segment : folder) path += "/" + segment;
  return path;
}

std::string Libssh2SftpClient::FileOf(const std::string& name) const {
  // Refuses names that would reach outside the working folder before they are sent.
  if (!UsableSftpName(name)) Fail("the name \"" + name + "\" is no file name");
  return PathOf(folder_) + "/" + name;
}

void Libssh2SftpClient::Enter(const std::vector<std::string>& folder, const std::string& what) {
  Session& s = Live(what);
  const std::string path = PathOf(folder);
  LIBSSH2_SFTP_ATTRIBUTES attributes{};
  // SFTP has no working folder of its own, so a change is only a check followed by remembering the
  // path. STAT follows links, so a link to a folder can be entered.
  if (libssh2_sftp_stat_ex(s.sftp, path.c_str(), static_cast<unsigned int>(path.size()),
                           LIBSSH2_SFTP_STAT, &attributes) != 0)
    Failed(what);
  // Servers may leave the permissions out; the type is then unknown and the folder is accepted.
  if ((attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) &&
      !LIBSSH2_SFTP_S_ISDIR(attributes.permissions))
    Fail(what + " failed (not a folder)");
  // Last, so that a failed change leaves the client in the folder it was in.
  folder_ = folder;
}

void Libssh2SftpClient::ChangeToParentDir() {
  std::vector<std::string> folder = folder_;
  // Appended rather than removing the last segment, so the server resolves it. This also works
  // from the login folder, where there is no segment to remove.
  folder.push_back("..");
  Enter(folder, "change to parent folder");
}

void Libssh2SftpClient::ChangeCurrentDir(const std::string& name) {
  std::vector<std::string> folder = folder_;
  size_t start = 0;
  // Splits at '/' and skips empty segments: "a//b/" adds "a" and "b". A leading '/' is dropped as
  // well, so the name stays relative to the current folder. After the last segment `start` is size
  // + 1, which ends the loop.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (end > start) folder.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  Enter(folder, "change to folder " + name);
}

std::vector<RemoteFile> Libssh2SftpClient::GetList(const std::string& mask) {
  Session& s = Live("list");
  const std::string path = PathOf(folder_);
  LIBSSH2_SFTP_HANDLE* dir = libssh2_sftp_open_ex(
      s.sftp, path.c_str(), static_cast<unsigned int>(path.size()), 0, 0, LIBSSH2_SFTP_OPENDIR);
  if (!dir) Failed("list");
  std::vector<RemoteFile> files;
  size_t listed = 0;
  std::string name(4096, '\0');
  for (;;) {
    LIBSSH2_SFTP_ATTRIBUTES a{};
    const int length = libssh2_sftp_readdir_ex(dir, name.data(), name.size(), nullptr, 0, &a);
    if (length == 0) break;
    if (length < 0) {
      libssh2_sftp_close_handle(dir);
      Failed("list");
    }
    // Counts entries as the server sends them, before any filter, so folders and names outside the
    // mask use up the limit too. Entry 200001 fails the listing instead of cutting it short.
    if (++listed > kMaxListed) {
      libssh2_sftp_close_handle(dir);
      Fail("list failed (more than " + std::to_string(kMaxListed) + " entries)");
    }
    // Cut to the returned length because the buffer is reused and still holds the tail of longer
    // names. The two -1 stand for a size and time the server did not give.
    RemoteFile file{name.substr(0, static_cast<size_t>(length)), -1, -1};
    // Folders, links and devices are left out, as MLSD's are.
    if ((a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && !LIBSSH2_SFTP_S_ISREG(a.permissions)) continue;
    if (file.name.empty() || file.name == "." || file.name == "..") continue;
    if (!MaskMatches(mask, file.name)) continue;
    if (a.flags & LIBSSH2_SFTP_ATTR_SIZE) file.size = static_cast<std::int64_t>(a.filesize);
    if (a.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) file.modified = static_cast<std::int64_t>(a.mtime);
    files.push_back(std::move(file));
  }
  libssh2_sftp_close_handle(dir);
  return files;
}

RemoteFile Libssh2SftpClient::Look(const std::string& remote) {
  Session& s = Live("look at " + remote);
  const std::string path = FileOf(remote);
  LIBSSH2_SFTP_ATTRIBUTES a{};
  // STAT follows links, so a link that GetList leaves out is described here by the file it points
  // to.
  if (libssh2_sftp_stat_ex(s.sftp, path.c_str(), static_cast<unsigned int>(path.size()),
                           LIBSSH2_SFTP_STAT, &a) != 0)
    Failed("look at " + remote);
  RemoteFile file{remote, -1, -1};
  if (a.flags & LIBSSH2_SFTP_ATTR_SIZE) file.size = static_cast<std::int64_t>(a.filesize);
  if (a.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) file.modified = static_cast<std::int64_t>(a.mtime);
  return file;
}

void Libssh2SftpClient::GetFile(const std::string& remote, platform::WritableFile& local) {
  const std::string what = "download of " + remote;
  Session& s = Live(what);
  const std::string path = FileOf(remote);
  LIBSSH2_SFTP_HANDLE* file =
      libssh2_sftp_open_ex(s.sftp, path.c_str(), static_cast<unsigned int>(path.size()),
                           LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE);
  if (!file) Failed(what);
  std::string buffer(kTransferChunk, '\0');
  std::int64_t moved = 0;
  for (;;) {
    // May return fewer bytes than asked for without being at the end; only 0 means end of file.
    const ssize_t got = libssh2_sftp_read(file, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      libssh2_sftp_close_handle(file);
      Failed(what);
    }
    const platform::Status written =
        local.Append(std::string_view(buffer.data(), static_cast<size_t>(got)));
    if (!written.ok()) {
      libssh2_sftp_close_handle(file);
      // Thrown directly, not through Failed, because the fault is local and the server's status
      // would mislead.
      throw NetError("cannot write " + local.path() + ": " + written.reason());
    }
    moved += got;
    if (settings_.progress) settings_.progress("transfer", moved);
  }
  if (libssh2_sftp_close_handle(file) != 0) Failed(what);
}

void Libssh2SftpClient::Delete(const std::string& remote) {
  const std::string what = "delete of " + remote;
  Session& s = Live(what);
  const std::string path = FileOf(remote);
  if (libssh2_sftp_unlink_ex(s.sftp, path.c_str(), static_cast<unsigned int>(path.size())) != 0)
    Failed(what);
}

void Libssh2SftpClient::PutFile(platform::ReadableFile& local, const std::string& remote) {
  const std::string what = "upload of " + remote;
  Session& s = Live(what);
  const std::string path = FileOf(remote);
  // Creates the file or empties an existing one, so a shorter upload leaves no old tail. A new
  // file asks for mode 0644, which the server may restrict.
  LIBSSH2_SFTP_HANDLE* file = libssh2_sftp_open_ex(
      s.sftp, path.c_str(), static_cast<unsigned int>(path.size()),
      LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC,
      LIBSSH2_SFTP_S_IRUSR | LIBSSH2_SFTP_S_IWUSR | LIBSSH2_SFTP_S_IRGRP | LIBSSH2_SFTP_S_IROTH,
      LIBSSH2_SFTP_OPENFILE);
  if (!file) Failed(what);
  std::string buffer(kTransferChunk, '\0');
  std::uint64_t offset = 0;
  for (;;) {
    size_t got = 0;
    const platform::Status read = local.Read(offset, buffer.size(), buffer.data(), &got);
    if (!read.ok()) {
      libssh2_sftp_close_handle(file);
      throw NetError("cannot read " + local.path() + ": " + read.reason());
    }
    if (got == 0) break;
    // A write may take only part of the chunk: if 30000 of 262144 bytes are taken, the next call
    // starts at byte 30000 with 232144 left.
    for (size_t sent = 0; sent < got;) {
      const ssize_t n = libssh2_sftp_write(file, buffer.data() + sent, got - sent);
      if (n < 0) {
        libssh2_sftp_close_handle(file);
        Failed(what);
      }
      sent += static_cast<size_t>(n);
    }
    offset += got;
    if (settings_.progress) settings_.progress("transfer", static_cast<std::int64_t>(offset));
  }
  // Checked because a server may report a failed write only on close; without it a truncated
  // upload could pass for a complete one.
  if (libssh2_sftp_close_handle(file) != 0) Failed(what);
}

void Libssh2SftpClient::Close() {
  // Does nothing on a client that is already closed, so it can be called at any time.
  session_.reset();
  folder_.clear();
}

}  // namespace net
