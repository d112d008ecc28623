// HTTPS requests on libcurl, one connection per request.
#pragma once

#include <curl/curl.h>

#include <string>

#include "net/clients.h"

namespace net {

class CurlSession;

class CurlHttpClient : public HttpClient {
 public:
  void Configure(const std::string& caFile, int timeoutSeconds) override;
  // Only https URLs are used: the form body carries secrets. Certificates
  // are verified; redirects are not followed.
  HttpOutcome Post(const std::string& url, const std::string& formBody,
                   std::string* answer) override;
  HttpAnswer PostForm(const std::string& url, const std::string& formBody) override;
  void Reach(const std::string& url) override;

 private:
  CURLcode Perform(CurlSession& session, const std::string& url, const std::string& formBody,
                   HttpAnswer& answer) const;

  std::string caFile_;
  int timeoutSeconds_ = 60;
};

}  // namespace net
