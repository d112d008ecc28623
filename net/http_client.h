// HTTPS requests on libcurl, one connection per request.
#pragma once

#include <string>

#include "net/clients.h"

namespace net {

class CurlHttpClient : public HttpClient {
 public:
  void Configure(const std::string& caFile, int timeoutSeconds) override;
  // Only https URLs are used: the form body carries secrets. Certificates
  // are verified; redirects are not followed.
  HttpOutcome Post(const std::string& url, const std::string& formBody,
                   std::string* answer) override;

 private:
  std::string caFile_;
  int timeoutSeconds_ = 60;
};

}  // namespace net
