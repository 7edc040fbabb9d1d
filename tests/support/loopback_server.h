// An HTTP and HTTPS server on 127.0.0.1, started by a test for itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QProcess;

namespace kalvora::testing {

// `text` with every byte but the unreserved ones percent-encoded, for the
// query of the routes that take an address there as their Location.
std::string as_query(std::string_view text);

// One request as the server received it; header names are in lower case.
struct logged_request {
  std::string method;
  std::string path;
  int client_port = 0;
  std::map<std::string, std::string> headers;
};

// Runs tests/support/loopback_server.py on free ports with certificates made
// afresh by the openssl command: a test certificate authority, a server
// certificate for 127.0.0.1 and localhost signed by it, one signed by it for
// another host name, and a self-signed one. The path routes (status codes,
// redirects, chunked, gzip, broken transfers) are listed in the script.
// Stopped and removed by the destructor. Throws std::runtime_error when it
// can't start. Where the tests run under Wine, the one server that CTest
// started for the run (loopback_fixture.py) stands in, emptied for each test.
class loopback_server {
 public:
  loopback_server();
  ~loopback_server();
  loopback_server(const loopback_server&) = delete;
  loopback_server& operator=(const loopback_server&) = delete;

  // Addresses of `path` (without its leading "/") on the plain port, on the
  // HTTPS port with the trusted certificate, on one whose certificate names
  // another host, and on one whose certificate no authority signed.
  std::string http_url(std::string_view path) const;
  std::string https_url(std::string_view path) const;
  std::string wrong_host_https_url(std::string_view path) const;
  std::string untrusted_https_url(std::string_view path) const;

  // An address on a port that the server holds without listening, so a
  // connection there is refused.
  std::string refused_url(std::string_view path) const;

  // The test certificate authority, for a download session's options.
  const std::filesystem::path& certificate_authority_file() const {
    return certificate_authority_file_;
  }

  // Serves `bytes` at `path` (without its leading "/"); folders are made.
  void serve(std::string_view path, std::string_view bytes) const;

  // Lets the held route (see the script) send the rest of `path`.
  void release(std::string_view path) const;

  // Every request received so far, oldest first.
  std::vector<logged_request> requests() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path root_;
  std::filesystem::path log_file_;
  std::filesystem::path certificate_authority_file_;
  int http_port_ = 0;
  int https_port_ = 0;
  int wrong_host_port_ = 0;
  int untrusted_port_ = 0;
  int refused_port_ = 0;
  // Where this server's requests begin in a log shared with earlier tests.
  std::uintmax_t log_start_ = 0;
  std::unique_ptr<QProcess> process_;
};

}  // namespace kalvora::testing
