// The FTP intake row's peer: libcurl downloading a list of URLs over one
// connection and nothing else. The curl tool of Debian 12 (7.88) stalls a
// second after most passive transfers on a reused FTP connection, a libcurl
// fault the service's clients work around by polling; this peer uses the
// same session code, so the row compares the service with the transfers
// alone rather than with that stall.
//
//   karrowin_libcurl_fetch URL_LIST CA_FILE OUT_DIR
//
// The login comes from FETCH_USER and FETCH_PASSWORD, to keep it off the
// command line. Each URL's last segment names its file in OUT_DIR.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "net/curl_session.h"

namespace {

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(user)) * size;
}

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s URL_LIST CA_FILE OUT_DIR\n", argv[0]);
    return 2;
  }
  net::CurlSession session;
  CURL* easy = session.easy();
  curl_easy_setopt(easy, CURLOPT_USERNAME, Env("FETCH_USER"));
  curl_easy_setopt(easy, CURLOPT_PASSWORD, Env("FETCH_PASSWORD"));
  curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  net::ApplyVerifiedTls(easy, argv[2]);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteToFile);
  std::ifstream list(argv[1]);
  const std::string outDir = argv[3];
  for (std::string url; std::getline(list, url);) {
    if (url.empty()) continue;
    const std::string path = outDir + "/" + url.substr(url.find_last_of('/') + 1);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
      std::perror(path.c_str());
      return 1;
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, out);
    CURLcode code = session.Perform();
    std::fclose(out);
    if (code != CURLE_OK) {
      std::fprintf(stderr, "%s: %s\n", url.c_str(), session.ErrorText(code).c_str());
      return 1;
    }
  }
  return 0;
}
