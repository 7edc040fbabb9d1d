#include "download/fetch/file_download.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <clocale>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "download/zip/zip_extraction.h"
#include "platform/files/long_path.h"
#include "platform/files/origin_mark.h"
#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "platform/text/system_message.h"
#include "tests/support/binding_permissions.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_marks.h"
#include "tests/support/full_disk.h"
#include "tests/support/loopback_server.h"
#include "tests/support/recorded_syncs.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/user_proxy_settings.h"
#include "tests/support/wine.h"
#include "tests/support/zip_writer.h"

#ifdef _WIN32
#include <windows.h>
#define SECURITY_WIN32
#include <security.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#endif

namespace kalvora {
namespace {

namespace fs = std::filesystem;

// Bytes that a text-mode write or a decoding step would change.
std::string binary_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) % 256);
  return bytes;
}

// A program's bytes: "MZ", then binary_bytes, for a link whose name promises
// a program.
std::string program_bytes(std::size_t size) { return "MZ" + binary_bytes(size - 2); }

// An installer package's bytes: its compound-file signature, then binary_bytes.
std::string package_bytes(std::size_t size) {
  return "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + binary_bytes(size - 8);
}

std::string read_file(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Whether files go to a Windows volume, which takes names of up to 255
// UTF-16 units; under Wine they go to the Unix file system beneath.
bool running_on_windows() {
#ifdef _WIN32
  return !testing::running_under_wine();
#else
  return false;
#endif
}

#ifndef _WIN32
// A host whose first address takes no connection, as on a network that loses
// the packets of one of IPv4 and IPv6: "localhost" at a port where
// 127.0.0.1, which libcurl tries first, holds a listener whose queue is
// full, so that Linux drops each new connection, and ::1 answers one
// request with `body`. Throws std::runtime_error where it can't be set up.
class first_address_unanswered {
 public:
  explicit first_address_unanswered(std::string body) : body_(std::move(body)) {
    try {
      for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) open_both();
      if (port_ == 0) throw std::runtime_error("no port free on both 127.0.0.1 and ::1");
      // The listener's queue holds one connection; once it is made, every
      // later one waits unanswered.
      for (int filler = 0; filler < 2; ++filler) {
        const int connection = owned(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        const sockaddr_in address = ipv4_address(port_);
        static_cast<void>(connect(connection, reinterpret_cast<const sockaddr*>(&address),
                                  sizeof address));
        pollfd made{connection, POLLOUT, 0};
        static_cast<void>(poll(&made, 1, filler == 0 ? 5000 : 0));
      }
      server_ = std::thread([this] { answer_one(); });
    } catch (...) {
      for (const int descriptor : descriptors_) close(descriptor);
      throw;
    }
  }

  ~first_address_unanswered() {
    stopping_ = true;
    if (server_.joinable()) server_.join();
    for (const int descriptor : descriptors_) close(descriptor);
  }

  first_address_unanswered(const first_address_unanswered&) = delete;
  first_address_unanswered& operator=(const first_address_unanswered&) = delete;

  int port() const { return port_; }

 private:
  static sockaddr_in ipv4_address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  int owned(int descriptor) {
    if (descriptor < 0) throw std::runtime_error("no socket for the unanswered address");
    descriptors_.push_back(descriptor);
    return descriptor;
  }

  void open_both() {
    const int ipv6 = owned(socket(AF_INET6, SOCK_STREAM, 0));
    const int only_ipv6 = 1;
    setsockopt(ipv6, IPPROTO_IPV6, IPV6_V6ONLY, &only_ipv6, sizeof only_ipv6);
    sockaddr_in6 address6{};
    address6.sin6_family = AF_INET6;
    address6.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address6;
    if (bind(ipv6, reinterpret_cast<sockaddr*>(&address6), sizeof address6) != 0 ||
        listen(ipv6, 4) != 0 ||
        getsockname(ipv6, reinterpret_cast<sockaddr*>(&address6), &length) != 0)
      throw std::runtime_error("no listener on ::1");
    const int ipv4 = owned(socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in address4 = ipv4_address(ntohs(address6.sin6_port));
    if (bind(ipv4, reinterpret_cast<const sockaddr*>(&address4), sizeof address4) != 0 ||
        listen(ipv4, 0) != 0)
      return;
    answering_ = ipv6;
    port_ = ntohs(address6.sin6_port);
  }

  // Answers the first request on ::1, and then no more.
  void answer_one() {
    pollfd waiting{answering_, POLLIN, 0};
    while (!stopping_ && poll(&waiting, 1, 50) == 0) {
    }
    if (stopping_) return;
    const int client = accept(answering_, nullptr, nullptr);
    if (client < 0) return;
    std::string request;
    char bytes[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = read(client, bytes, sizeof bytes);
      if (got <= 0) break;
      request.append(bytes, static_cast<std::size_t>(got));
    }
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " +
                                 std::to_string(body_.size()) +
                                 "\r\nConnection: close\r\n\r\n" + body_;
    static_cast<void>(write(client, response.data(), response.size()));
    close(client);
  }

  std::string body_;
  std::vector<int> descriptors_;
  int answering_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread server_;
};
#endif

class file_download_test : public ::testing::Test {
 protected:
  // The system the test runs on, handed in here once as the program's entry
  // hands in its own; tests put their answers into it call by call.
  file_download_test() : system_(platform::real_system()) {}

  static void SetUpTestSuite() {
    // libcurl honours these itself; a proxy must not stand between the tests
    // and the server they started.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      qunsetenv(name);
    }
    server_ = std::make_unique<kalvora::testing::loopback_server>();
  }

  static void TearDownTestSuite() { server_.reset(); }

  // Downloads `url` into `folder` (the test's Downloads if empty) with the
  // fixture's session and returns the reported lines, each ended by a line
  // break.
  std::string download(const std::string& url, const progress_observer& observer = {},
                       const std::string& folder = {}) {
    return download_in(session_, url, observer, folder);
  }

  // The same with `session`, one that reads the user's proxy settings as
  // they stand.
  std::string download_in(download_session& session, const std::string& url,
                          const progress_observer& observer = {}, const std::string& folder = {}) {
    std::string lines;
    download_file(url, folder.empty() ? downloads() : folder,
                  [&lines](std::string_view line) { lines += std::string(line) + "\n"; },
                  session, observer);
    return lines;
  }

  // "127.0.0.1:PORT" (or "localhost:PORT"): the tests' server as a proxy
  // setting names it.
  static std::string server_as_proxy() {
    const std::string origin = server_->http_url("");
    return origin.substr(7, origin.size() - 8);
  }

  // The test's download folder as download_file is handed it.
  std::string downloads() const { return platform::utf8_from_path(folder_.path() / "Downloads"); }

  std::vector<std::string> saved_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path() / "Downloads")) {
      names.push_back(platform::utf8_from_path(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path saved(const std::string& name) const { return folder_.path() / "Downloads" / name; }

  // The requests made since this test began; the server serves the whole
  // suite when its tests run in one process.
  std::vector<kalvora::testing::logged_request> requests() const {
    auto all = server_->requests();
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(earlier_requests_));
    return all;
  }

  bool requested(const std::string& path) const {
    const auto requests = this->requests();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const auto& request) { return request.path == "/" + path; });
  }

  // The lines of a file saved in the test's Downloads. Wine's volumes keep
  // no named streams, as a FAT stick keeps none, so there every file is
  // saved unmarked and says so.
  std::string success_line(const std::string& filename) const {
    return "File '" + filename + "' downloaded successfully to '" + downloads() + "'\n" +
           kalvora::testing::unmarked_line_under_wine(filename, downloads());
  }

  kalvora::testing::temporary_folder folder_;
  std::size_t earlier_requests_ = server_->requests().size();
  platform::system_calls system_;
  download_session session_{
      system_, {.certificate_authority_file = server_->certificate_authority_file()}};
  static inline std::unique_ptr<kalvora::testing::loopback_server> server_;
};

// A FAT stick or a share keeps no marks of the internet: the download still
// takes its place, as a browser saves one there, and a line after the
// outcome's own says why it is unmarked.
TEST_F(file_download_test, AFileThatCantBeMarkedIsSavedWithALineThatSaysSo) {
  server_->serve("setup.exe", "MZ new");
  fs::create_directories(saved("").parent_path());
  std::ofstream(saved("setup.exe"), std::ios::binary) << "MZ old";
  std::string marked_as;
  system_.mark_file = [&marked_as](const fs::path&, const platform::origin_mark& mark) {
    marked_as = mark.url;
    return std::optional<std::string>("the volume keeps no named streams");
  };
  const std::string url = server_->http_url("setup.exe");
  EXPECT_EQ(download(url), "File 'setup.exe' downloaded successfully to '" + downloads() +
                               "'\nFile 'setup.exe' in '" + downloads() +
                               "' was saved without the mark of the internet: the volume keeps "
                               "no named streams\n");
  EXPECT_EQ(marked_as, url);
  EXPECT_EQ(read_file(saved("setup.exe")), "MZ new");
  EXPECT_EQ(saved_names(), std::vector<std::string>{"setup.exe"});
}

TEST_F(file_download_test, SavesTheServedBytesOverHttpAndHttps) {
  server_->serve("setup.exe", program_bytes(20000));
  server_->serve("empty.txt", "");
  const struct {
    std::string url;
    std::string name;
    std::string bytes;
  } cases[] = {
      {server_->http_url("setup.exe"), "setup.exe", program_bytes(20000)},
      {server_->https_url("setup.exe"), "setup.exe", program_bytes(20000)},
      {server_->http_url("empty.txt"), "empty.txt", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download(c.url), success_line(c.name)) << c.url;
    EXPECT_EQ(read_file(saved(c.name)), c.bytes) << c.url;
  }
  EXPECT_EQ(saved_names(), (std::vector<std::string>{"empty.txt", "setup.exe"}));
}

TEST_F(file_download_test, MakesItsOwnSessionAndTheFolderWithItsParents) {
  const std::string archive = testing::zip_archive({{.name = "tool.txt", .data = "tool"}});
  server_->serve("tool.zip", archive);
  const std::string folder = platform::utf8_from_path(folder_.path()) + "/a/b/Downloads";
  std::vector<std::string> lines;
  download_file(
      server_->http_url("tool.zip"), folder,
      [&lines](std::string_view line) { lines.emplace_back(line); }, system_);
  ASSERT_EQ(lines.size(), kalvora::testing::running_under_wine() ? 2u : 1u);
  EXPECT_EQ(lines[0], "File 'tool.zip' downloaded successfully to '" + folder + "'");
  EXPECT_EQ(read_file(folder_.path() / "a/b/Downloads/tool.zip"), archive);
}

TEST_F(file_download_test, ErrorStatusGivesTheFirstMessageAndNoFile) {
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {{"status/404/setup.exe", "404 Not Found"},
               {"status/500/setup.exe", "500 Internal Server Error"},
               {"status/403/setup.exe", "403 Forbidden"}};
  for (const auto& c : cases) {
    const std::string url = server_->http_url(c.path);
    EXPECT_EQ(download(url),
              "Error downloading file: the server answered " + c.reason + " for '" + url + "'\n");
    EXPECT_TRUE(saved_names().empty()) << c.path;
  }
}

// Each of these fails on the HTTP side: the first message, one line, and
// nothing saved, whatever the link points at.
TEST_F(file_download_test, RefusedLinksGiveTheFirstMessageAndSaveNothing) {
  server_->serve("secret.bin", "must not be fetched");
  const std::string secret = platform::utf8_from_path(fs::absolute(folder_.path() / "secret.bin").generic_u8string());
  std::ofstream(secret) << "local secret";
  // A file address's path starts with a slash, also before a drive letter.
  const std::string secret_address_path = secret.front() == '/' ? secret : "/" + secret;
  const std::string port = server_->http_url("").substr(17);  // "NNNNN/"
  std::string too_many_redirects;
  for (int hop = 0; hop < 11; ++hop) too_many_redirects += "redirect/http/";
  // Where libcurl words a reason differently on Windows (its Schannel, its
  // build without FTP), each wording it uses is listed.
  const struct {
    std::string url;
    std::vector<std::string> reasons;
  } cases[] = {
      {"", {"the link is empty"}},
      {"file://" + secret_address_path, {"the scheme 'file'"}},
      {"ftp://127.0.0.1:" + port + "secret.bin", {"the scheme 'ftp'"}},
      {"smb://127.0.0.1/share/secret.bin", {"the scheme 'smb'"}},
      {"127.0.0.1:" + port + "secret.bin", {"is not a usable address"}},
      {"localhost:" + port + "secret.bin", {"is not a usable address"}},
      {server_->http_url(too_many_redirects + "secret.bin"), {"it redirects more than 10 times"}},
      // libcurl's own message comes once, after the link.
      {server_->refused_url("secret.bin"),
       {"'" + server_->refused_url("secret.bin") + "' could not be fetched: Failed to connect to 127.0.0.1"}},
      {server_->untrusted_https_url("secret.bin"), {"certificate", "CERT_TRUST_IS_UNTRUSTED_ROOT"}},
      {server_->wrong_host_https_url("secret.bin"), {"certificate"}},
  };
  for (const auto& c : cases) {
    const std::string line = download(c.url);
    EXPECT_EQ(line.rfind("Error downloading file: ", 0), 0u) << c.url << ": " << line;
    EXPECT_TRUE(std::any_of(c.reasons.begin(), c.reasons.end(),
                            [&](const std::string& reason) { return line.find(reason) != std::string::npos; }))
        << c.url << ": " << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.url << ": " << line;
    if (!c.url.empty()) {
      EXPECT_NE(line.find("'" + c.url + "'"), std::string::npos) << line;
    }
    EXPECT_TRUE(saved_names().empty()) << c.url;
  }
  EXPECT_FALSE(requested("secret.bin")) << "a refused link reached the server";
}

// What a link's final response comes to. Only a success with content saves a
// file, which takes the earlier one's place; an error status, a status that
// is neither success nor error (no content, not modified, a redirect that
// leads nowhere), a redirect to another scheme and a body cut short all give
// the first message and leave the earlier file as it was.
TEST_F(file_download_test, StatusAndRedirectOutcomes) {
  server_->serve("setup.exe", program_bytes(100000));
  const std::string earlier = "the copy of an earlier run";
  const std::string secret = platform::utf8_from_path(fs::absolute(folder_.path() / "secret.exe").generic_u8string());
  std::ofstream(secret) << "local secret";
  const std::string secret_address_path = secret.front() == '/' ? secret : "/" + secret;
  const auto link = [](const std::string& path) { return server_->http_url(path); };
  const auto no_file = [&](const std::string& path, const std::string& status) {
    return "Error downloading file: the server answered " + status + " for '" + link(path) +
           "', which brings no file\n";
  };
  const auto refused_redirect = [&](const std::string& path, const std::string& target) {
    return "Error downloading file: '" + link(path) + "' could not be fetched: it redirects to '" +
           target + "', and only http and https addresses are fetched\n";
  };
  const std::string chain = "redirect/http/redirect/https/status/404/setup.exe";
  const struct {
    const char* name;
    std::string path;
    // The whole line, or else these parts of it.
    std::string line;
    std::vector<std::string> line_parts;
    std::optional<std::string> saved;
  } cases[] = {
      {"200 OK", "setup.exe", success_line("setup.exe"), {}, program_bytes(100000)},
      {"redirects ending in 200", "redirect/http/redirect/https/setup.exe",
       success_line("setup.exe"), {}, program_bytes(100000)},
      {"204 No Content", "status/204/setup.exe", no_file("status/204/setup.exe", "204 No Content"),
       {}, std::nullopt},
      {"304 Not Modified", "status/304/setup.exe",
       no_file("status/304/setup.exe", "304 Not Modified"), {}, std::nullopt},
      {"302 without Location", "status/302/setup.exe",
       no_file("status/302/setup.exe", "302 Found"), {}, std::nullopt},
      {"redirects ending in 404", chain,
       "Error downloading file: the server answered 404 Not Found for '" + link(chain) +
           "' (redirected to '" + server_->https_url("status/404/setup.exe") + "')\n",
       {}, std::nullopt},
      {"body shorter than announced on a clean end", "short/setup.exe",
       "Error downloading file: '" + link("short/setup.exe") +
           "' ended after 50000 of the 100000 bytes the server announced\n",
       {}, std::nullopt},
      // libcurl's own default would follow the one to FTP.
      {"redirect to FTP", "redirect/ftp/setup.exe",
       refused_redirect("redirect/ftp/setup.exe",
                        "ftp" + server_->refused_url("setup.exe").substr(4)),
       {}, std::nullopt},
      {"redirect to no usable address", "redirect/location/setup.exe?http%3A%2F%2F%5Bbad", "",
       {"' could not be fetched: it redirects to 'http://[bad', which is not a usable address: "},
       std::nullopt},
      // libcurl writes a drive's file address in a form of its own.
      {"redirect to a local file", "redirect/file" + secret_address_path, "",
       {"' could not be fetched: it redirects to 'file://",
        secret_address_path.substr(secret_address_path.find_first_not_of('/')) +
            "', and only http and https addresses are fetched\n"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(folder_.path() / "Downloads");
    std::ofstream(saved("setup.exe"), std::ios::binary) << earlier;
    const std::string line = download(link(c.path));
    if (c.line_parts.empty()) {
      EXPECT_EQ(line, c.line);
    } else {
      EXPECT_EQ(line.rfind("Error downloading file: '" + link(c.path) + "' could not be fetched: ", 0), 0u) << line;
      for (const std::string& part : c.line_parts)
        EXPECT_NE(line.find(part), std::string::npos) << part << " not in " << line;
      EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    }
    EXPECT_TRUE(read_file(saved("setup.exe")) == c.saved.value_or(earlier))
        << (c.saved ? "the served file was not saved" : "the earlier file was replaced");
    EXPECT_EQ(saved_names(), std::vector<std::string>{"setup.exe"});
  }
}

TEST_F(file_download_test, FollowsRedirectsAndNamesTheFileAfterTheLink) {
  server_->serve("real/setup.exe", program_bytes(3000));
  server_->serve("real/set up.exe", program_bytes(3000));
  server_->serve("real/b\xc3\xbc" "cher.exe", program_bytes(3000));
  std::string ten_redirects;
  for (int hop = 0; hop < 10; ++hop) ten_redirects += "redirect/http/";
  const std::string links[] = {
      server_->http_url("redirect/http/real/setup.exe"),
      server_->http_url("redirect/https/real/setup.exe"),
      server_->http_url(ten_redirects + "real/setup.exe"),
      // The redirect's own short body announces its length; the final
      // response's body has none, in chunks or up to the connection's end.
      server_->http_url("redirect/http/chunked/real/setup.exe"),
      server_->http_url("redirect/http/unsized/real/setup.exe"),
      server_->http_url("unsized/real/setup.exe"),
      // Relative to the address that answered, with a blank that browsers
      // take as "%20".
      server_->http_url("redirect/location/setup.exe?..%2F..%2Freal%2Fset%20up.exe"),
      // A letter beyond ASCII, in UTF-8 as servers send it, goes out
      // percent-encoded, as browsers send it.
      server_->http_url("redirect/location/setup.exe?..%2F..%2Freal%2Fb%C3%BCcher.exe"),
  };
  for (const auto& url : links) {
    EXPECT_EQ(download(url), success_line("setup.exe")) << url;
    EXPECT_EQ(read_file(saved("setup.exe")), program_bytes(3000)) << url;
  }
}

// A link's user name and password go on with a redirect to the same scheme,
// host and port, as libcurl sent them when it followed redirects itself,
// and never to another host. The server answers 401 to a request without
// credentials and logs what each request carried.
TEST_F(file_download_test, ALinksSignInFollowsARedirectOnlyToTheSameServer) {
  server_->serve("real/setup.exe", program_bytes(3000));
  const std::string origin = server_->http_url("");
  const std::string host_and_port = origin.substr(7, origin.size() - 8);
  const std::string port = host_and_port.substr(host_and_port.rfind(':'));
  const std::string other_host =
      (host_and_port.rfind("127.0.0.1", 0) == 0 ? "localhost" : "127.0.0.1") + port;
  const std::string signed_in = "http://user:pass%40word@" + host_and_port + "/";
  // "user:pass@word" in Basic.
  const std::string expected = "Basic dXNlcjpwYXNzQHdvcmQ=";
  struct sign_in_case {
    const char* name;
    std::string path;
    bool kept;
  };
  const sign_in_case cases[] = {
      {"an absolute redirect to the same server", "redirect/http/basic_auth/real/setup.exe", true},
      {"a relative redirect", "redirect/location/setup.exe?%2Fbasic_auth%2Freal%2Fsetup.exe", true},
      {"a redirect to another host",
       "redirect/location/setup.exe?http%3A%2F%2F" + other_host +
           "%2Fbasic_auth%2Freal%2Fsetup.exe",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = requests().size();
    const std::string lines = download(signed_in + c.path);
    if (c.kept) {
      EXPECT_EQ(lines, success_line("setup.exe"));
    } else {
      EXPECT_NE(lines.find("401"), std::string::npos) << lines;
    }
    const auto all = requests();
    ASSERT_EQ(all.size(), before + 2);
    const auto& redirected = all.back();
    EXPECT_EQ(redirected.path, "/basic_auth/real/setup.exe");
    const auto sent = redirected.headers.find("authorization");
    if (c.kept) {
      ASSERT_NE(sent, redirected.headers.end()) << "the sign-in was dropped";
      EXPECT_EQ(sent->second, expected);
    } else {
      EXPECT_EQ(sent, redirected.headers.end()) << "the sign-in went to another host";
    }
  }
}

// Neither the transfer coding nor the content coding may change the bytes;
// no Accept-Encoding is sent, so the server's gzip body is saved as it came.
TEST_F(file_download_test, WritesChunkedAndGzipBodiesAsServed) {
  const std::string gzip_body(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xf3\x4e\xcc\x29\xcb\x2f\x4a\x54\x48\xaf"
      "\xca\x2c\x50\x48\xca\x4f\xa9\xe4\x02\x00\x55\xee\xda\xf8\x12\x00\x00\x00",
      38);
  server_->serve("notes.txt.gz", gzip_body);
  server_->serve("data.bin", binary_bytes(30000));
  EXPECT_EQ(download(server_->http_url("gzip/notes.txt.gz")), success_line("notes.txt.gz"));
  EXPECT_EQ(read_file(saved("notes.txt.gz")), gzip_body);
  EXPECT_EQ(download(server_->http_url("chunked/data.bin")), success_line("data.bin"));
  EXPECT_EQ(read_file(saved("data.bin")), binary_bytes(30000));
  for (const auto& request : requests()) {
    EXPECT_EQ(request.headers.count("accept-encoding"), 0u) << request.path;
  }
}

// A transfer and the file that an earlier run saved under the same name: a
// complete transfer replaces it, from wherever the bytes came; however a
// transfer breaks off, the earlier file stays byte for byte as it was. No
// temporary file is left either way.
struct replacement_case {
  const char* name;
  std::string path;
  progress_observer observer;
  std::optional<std::uint64_t> write_limit;
  // Empty for the success line, else a part of the failure's line.
  std::string reason;
  // Where the bytes that take the earlier file's place finally came from;
  // empty where the earlier file stays.
  std::string source;
};

std::vector<replacement_case> replacement_cases() {
  const auto abandon_at_once = [](const transfer_progress&) { return false; };
  return {
      {"complete transfer", "big.msi", {}, {}, "", "big.msi"},
      {"same last part in another folder", "other/big.msi", {}, {}, "", "other/big.msi"},
      {"complete transfer behind a redirect", "redirect/http/other/big.msi", {}, {}, "",
       "other/big.msi"},
      {"connection closed half-way", "broken/big.msi", {}, {}, "could not be fetched: ", ""},
      {"connection reset half-way", "reset/big.msi", {}, {}, "could not be fetched: ", ""},
      {"abandoned by the observer", "big.msi", abandon_at_once, {}, "was abandoned after ", ""},
      {"disk full", "big.msi", {}, 30000, "No space left on device", ""},
  };
}

TEST_F(file_download_test, TransferReplacesTheEarlierFileOnlyWhenComplete) {
  const std::map<std::string, std::string> served = {
      {"big.msi", package_bytes(100000)},
      {"other/big.msi", package_bytes(8) + "the other folder's shorter version"}};
  for (const auto& [path, bytes] : served) server_->serve(path, bytes);
  const std::string earlier = "the complete copy of an earlier run";
  for (const replacement_case& c : replacement_cases()) {
    SCOPED_TRACE(c.name);
    fs::create_directories(folder_.path() / "Downloads");
    std::ofstream(saved("big.msi"), std::ios::binary) << earlier;
    const platform::file_writer write = system_.write_file;
    if (c.write_limit) testing::fill_disk_after(system_, *c.write_limit);
    const std::string url = server_->http_url(c.path);
    const std::string line = download(url, c.observer);
    system_.write_file = write;
    if (c.reason.empty()) {
      EXPECT_EQ(line, success_line("big.msi"));
    } else {
      EXPECT_NE(line.find(c.reason), std::string::npos) << line;
      EXPECT_NE(line.find("'" + url + "'"), std::string::npos) << line;
      EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    }
    EXPECT_TRUE(read_file(saved("big.msi")) == (c.source.empty() ? earlier : served.at(c.source)))
        << (c.source.empty() ? "the earlier file was replaced" : "the served file was not saved");
    EXPECT_EQ(saved_names(), std::vector<std::string>{"big.msi"});
  }
}

// A download over an earlier file takes its place only once its bytes are on
// the disk, or a power cut right after the move could leave the earlier
// file's name on an empty one; a first download loses nothing and skips the
// wait. A sync that fails is the second message, with the earlier file kept.
TEST_F(file_download_test, AnEarlierFileIsReplacedOnlyOnceTheNewBytesAreOnTheDisk) {
  server_->serve("setup.exe", "MZ new");
  const std::string url = server_->http_url("setup.exe");
  const std::error_code dying_disk = std::make_error_code(std::errc::io_error);
  const struct {
    const char* name;
    std::optional<std::string> earlier;
    std::optional<std::error_code> sync_failure;
    std::vector<testing::recorded_sync> syncs;
    std::string line;
    std::string kept;
  } cases[] = {
      {"first download", std::nullopt, std::nullopt, {}, success_line("setup.exe"), "MZ new"},
      {"over an earlier file", "MZ old", std::nullopt, {{"MZ new", "MZ old"}},
       success_line("setup.exe"), "MZ new"},
      {"sync fails", "MZ old", dying_disk, {{"MZ new", "MZ old"}},
       "An unexpected error occurred: cannot write the file '" + downloads() +
           platform::path_separator + "setup.exe' for '" + url +
           "': " + platform::error_text(dying_disk) + "\n",
       "MZ old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_.path() / "Downloads");
    if (c.earlier) {
      fs::create_directories(folder_.path() / "Downloads");
      testing::write_bytes(saved("setup.exe"), *c.earlier);
    }
    std::vector<testing::recorded_sync> syncs;
    system_ = testing::recording_syncs(platform::real_system(), saved("setup.exe"), syncs,
                                       c.sync_failure);
    EXPECT_EQ(download(url), c.line);
    system_ = platform::real_system();
    EXPECT_EQ(syncs, c.syncs);
    EXPECT_EQ(read_file(saved("setup.exe")), c.kept);
    EXPECT_EQ(saved_names(), std::vector<std::string>{"setup.exe"});
  }
}

// The file in place carries the mark of the address its bytes came from, the
// last one of any redirects: a complete transfer brings its own, a broken one
// leaves the earlier file's, and bytes already in place take the link's.
TEST_F(file_download_test, TheFileInPlaceCarriesTheMarkOfItsBytes) {
  if (const auto reason = testing::marks_unsupported_in(folder_.path())) GTEST_SKIP() << *reason;
  server_->serve("big.msi", package_bytes(100000));
  server_->serve("other/big.msi", package_bytes(8) + "the other folder's shorter version");
  const std::string earlier_url = "http://earlier.invalid/big.msi";
  for (const replacement_case& c : replacement_cases()) {
    SCOPED_TRACE(c.name);
    fs::create_directories(folder_.path() / "Downloads");
    std::ofstream(saved("big.msi"), std::ios::binary) << "the complete copy of an earlier run";
    testing::write_file_mark(saved("big.msi"), 3, earlier_url);
    const platform::file_writer write = system_.write_file;
    if (c.write_limit) testing::fill_disk_after(system_, *c.write_limit);
    download(server_->http_url(c.path), c.observer);
    system_.write_file = write;
    EXPECT_EQ(testing::read_file_mark(saved("big.msi")),
              testing::internet_mark(c.source.empty() ? earlier_url
                                                      : server_->http_url(c.source)));
  }
  // The same bytes stand in place already, fetched from elsewhere before:
  // the file stays as it is, and its mark names the link it came from now.
  std::ofstream(saved("big.msi"), std::ios::binary) << package_bytes(100000);
  testing::write_file_mark(saved("big.msi"), 3, earlier_url);
  download(server_->http_url("big.msi"));
  EXPECT_EQ(testing::read_file_mark(saved("big.msi")),
            testing::internet_mark(server_->http_url("big.msi")));
}

// The GET is made and answered, but the name is refused before any file
// exists: the second message, nothing saved.
TEST_F(file_download_test, NamesWindowsRefusesAreNotSaved) {
  server_->serve("folder/index.html", "index");
  server_->serve("setup.exe", "MZ program");
  const std::string paths[] = {"folder/", "folder/?version=2",
                               // Served by a route: no file of that name can exist on Windows.
                               "status/200/aux.exe"};
  for (const std::string& path : paths) {
    const std::string line = download(server_->http_url(path));
    EXPECT_EQ(line.rfind("An unexpected error occurred: cannot save '" + server_->http_url(path) +
                             "' as '",
                         0),
              0u)
        << line;
    EXPECT_TRUE(requested(path)) << path;
    EXPECT_TRUE(saved_names().empty()) << path;
  }
}

// Signed links and links to a file's raw form carry a query; package
// indexes put a checksum in the fragment. The name is the path's last part.
TEST_F(file_download_test, QueryAndFragmentAreNotPartOfTheName) {
  server_->serve("setup.exe", "MZ program");
  const std::string links[] = {
      server_->http_url("setup.exe?raw=true"),
      server_->http_url("setup.exe#fragment"),
      server_->http_url("setup.exe?token=a/b\\c.zip#part/two"),
      server_->https_url("setup.exe?"),
  };
  for (const std::string& url : links) {
    EXPECT_EQ(download(url), success_line("setup.exe")) << url;
    EXPECT_EQ(read_file(saved("setup.exe")), "MZ program") << url;
    EXPECT_EQ(saved_names(), std::vector<std::string>{"setup.exe"}) << url;
  }
}

TEST_F(file_download_test, LargeBodyPassesInChunksOfAtMost8192Bytes) {
  constexpr std::size_t size = 4 << 20;
  server_->serve("large.bin", binary_bytes(size));
  std::uint64_t last = 0;
  std::uint64_t largest_chunk = 0;
  std::optional<std::uint64_t> total;
  EXPECT_EQ(download(server_->http_url("large.bin"),
                     [&](const transfer_progress& progress) {
                       largest_chunk = std::max(largest_chunk, progress.received - last);
                       last = progress.received;
                       total = progress.total;
                       return true;
                     }),
            success_line("large.bin"));
  EXPECT_LE(largest_chunk, 8192u);
  EXPECT_EQ(last, size);
  EXPECT_EQ(total, std::optional<std::uint64_t>(size));
  EXPECT_EQ(read_file(saved("large.bin")), binary_bytes(size));
}

// The file is written in blocks while chunks of any size arrive: a small
// first piece, waiting to be joined by more, must still come first.
TEST_F(file_download_test, BodyWhoseFirstPieceComesAloneIsSavedInOrder) {
  const std::string body = binary_bytes(3 << 20);
  server_->serve("lagging.bin", body);
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"HTTP", server_->http_url("lagging/lagging.bin")},
      {"HTTPS", server_->https_url("lagging/lagging.bin")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(download(c.url), success_line("lagging.bin"));
    EXPECT_TRUE(read_file(saved("lagging.bin")) == body) << "the file differs from the body";
  }
}

// A host whose first address takes no connection, as on a network that loses
// one of IPv4's and IPv6's packets: libcurl tries the next address once its
// own timer says so (a fifth of a second on), which the transfer's wait
// keeps. A wait that left libcurl's timer out would sit until the stall
// limit gave the link up.
TEST_F(file_download_test, AHostWhoseFirstAddressDoesNotAnswerIsReachedAtItsNext) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses a connection to a full listener, where Linux drops it, so "
                  "no address of the tests' can be made to go unanswered";
#else
  std::unique_ptr<first_address_unanswered> host;
  try {
    host = std::make_unique<first_address_unanswered>("MZ reached");
  } catch (const std::runtime_error& error) {
    GTEST_SKIP() << "no unanswered address here: " << error.what();
  }
  download_session session(system_, {.certificate_authority_file = {},
                                     .stall_limit = std::chrono::seconds(20)});
  EXPECT_EQ(download_in(session, "http://localhost:" + std::to_string(host->port()) +
                                     "/setup.exe"),
            success_line("setup.exe"));
  EXPECT_EQ(read_file(saved("setup.exe")), "MZ reached");
#endif
}

TEST_F(file_download_test, ConsecutiveDownloadsReuseTheConnection) {
  server_->serve("one.exe", "MZ 1");
  server_->serve("two.exe", "MZ 2");
  download(server_->http_url("one.exe"));
  download(server_->http_url("two.exe"));
  const auto requests = this->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].client_port, requests[1].client_port);
}

// The file side of a download that the server answered well: each outcome
// has its line, an earlier file of the name stays as it was, and no
// temporary file is left behind.
TEST_F(file_download_test, FileSideOutcomes) {
  // 130 two-byte letters: 134 UTF-16 units, which Windows takes, but 264
  // bytes in UTF-8, more than the 255 that Linux file systems take.
  std::string long_name;
  for (int letter = 0; letter < 130; ++letter) long_name += "\u00e9";
  long_name += ".bin";
  const bool windows_file_system = running_on_windows();
  const auto file_path = [&](const std::string& name) {
    return downloads() + platform::path_separator + name;
  };
  const auto failure = [&](const std::string& what, const std::string& name) {
    return "An unexpected error occurred: " + what + " '" + file_path(name) + "' for '" +
           server_->http_url("status/200/" + name) + "': ";
  };
  // The earlier entry of the name: a file, a folder, or none at all.
  enum class earlier_entry { file, folder, none };
  const struct {
    const char* name;
    std::string file_name;
    earlier_entry earlier;
    bool read_only_folder;
    // Empty for the success line, else the start of the line.
    std::string line_start;
  } cases[] = {
      {"target name is an existing folder", "setup.bin", earlier_entry::folder,
       false, failure("cannot put the download in place as", "setup.bin")},
#ifndef _WIN32
      // Windows lets new files into a read-only folder all the same.
      {"read-only Downloads", "setup.bin", earlier_entry::file, true,
       failure("cannot create the file", "setup.bin")},
#endif
      {"name over 255 bytes in UTF-8", long_name, earlier_entry::none,
       false,
       windows_file_system ? "" : failure("cannot put the download in place as", long_name)},
  };
#ifndef _WIN32
  {
    const testing::binding_permissions permissions;
    if (permissions.unavailable()) GTEST_SKIP() << *permissions.unavailable();
  }
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = folder_.path() / "Downloads";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path target = folder / platform::path_from_utf8(c.file_name);
    if (c.earlier == earlier_entry::file) {
      testing::write_bytes(target, "the copy of an earlier run");
    } else if (c.earlier == earlier_entry::folder) {
      fs::create_directory(target);
      testing::write_bytes(target / "inside.txt", "kept");
    }
    const std::vector<std::string> before = testing::folder_entries(folder);
    std::string line;
    if (c.read_only_folder) {
      fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      const testing::binding_permissions permissions;
      line = download(server_->http_url("status/200/" + c.file_name));
    } else {
      line = download(server_->http_url("status/200/" + c.file_name));
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    if (c.line_start.empty()) {
      EXPECT_EQ(line, success_line(c.file_name));
      EXPECT_EQ(testing::read_bytes(target), "status 200\n");
      EXPECT_EQ(saved_names(), std::vector<std::string>{c.file_name});
      continue;
    }
    EXPECT_EQ(line.rfind(c.line_start, 0), 0u) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(testing::folder_entries(folder), before);
    if (c.earlier == earlier_entry::file) {
      EXPECT_EQ(testing::read_bytes(target), "the copy of an earlier run");
    } else if (c.earlier == earlier_entry::folder) {
      EXPECT_EQ(testing::read_bytes(target / "inside.txt"), "kept");
    }
  }
}

TEST_F(file_download_test, FileSideFailuresGiveTheSecondMessage) {
  server_->serve("setup.exe", program_bytes(1 << 20));
  std::ofstream(folder_.path() / "blocker") << "a file where a folder should be";
  const std::string blocked = platform::utf8_from_path(folder_.path()) + "/blocker/Downloads";
  const std::string line = download(server_->http_url("setup.exe"), {}, blocked);
  EXPECT_EQ(line.rfind("An unexpected error occurred: cannot create the folder '" + blocked +
                           "' for '" + server_->http_url("setup.exe") + "': ",
                       0),
            0u)
      << line;
  EXPECT_FALSE(requested("setup.exe"));
  // A full disk: the first write that fails stops the transfer at once,
  // long before the body's end (bytes reach the disk 64 KiB at a time).
  const platform::file_writer write = system_.write_file;
  testing::fill_disk_after(system_, 8192);
  std::uint64_t received = 0;
  EXPECT_EQ(download(server_->http_url("setup.exe"),
                     [&](const transfer_progress& progress) {
                       received = progress.received;
                       return true;
                     }),
            "An unexpected error occurred: cannot write the file '" + downloads() +
                platform::path_separator + "setup.exe' for '" + server_->http_url("setup.exe") +
                "': No space left on device\n");
  system_.write_file = write;
  EXPECT_LT(received, 256u << 10);
  EXPECT_TRUE(saved_names().empty());
}

// Windows takes a path of MAX_PATH (260) characters or more only in its
// extended form, unless the machine has the long-path setting, which is off
// by default; a start folder that deep must still download and unpack. The
// folder member and the member in the archive's own place are the ones that
// ask what stands at a path, which Windows' msvcrt can't answer there.
TEST_F(file_download_test, DownloadsAndUnpacksUnderAFolderDeeperThanMaxPath) {
  fs::path start = folder_.path();
  for (int level = 0; level < 5; ++level) start /= std::string(60, 'd');
  ASSERT_GE(start.native().size(), 300u);
  server_->serve("deep/tool.zip",
                 kalvora::testing::zip_archive({{.name = "docs/", .data = ""},
                                                {.name = "docs/readme.txt", .data = "read me"},
                                                {.name = "tool.zip", .data = "not the archive"}}));
  const std::string folder = platform::utf8_from_path(start / "Downloads");
  std::vector<std::string> lines;
  const auto report = [&lines](std::string_view line) { lines.emplace_back(line); };
  download_file(server_->http_url("deep/tool.zip"), folder, report, session_, {});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "File 'tool.zip' downloaded successfully to '" + folder + "'");
  lines.clear();
  const fs::path archive = start / "Downloads" / "tool.zip";
  const extraction_summary summary =
      extract_zip(archive, start / "Downloads", /*pinned=*/{}, report, {}, platform::real_system());
  EXPECT_EQ(summary.extracted, 2u);
  EXPECT_EQ(lines, std::vector<std::string>{"Error extracting 'tool.zip' from '" +
                                            platform::utf8_from_path(archive) +
                                            "': it would replace the archive itself"});
  EXPECT_EQ(read_file(platform::long_path(start / "Downloads" / "docs" / "readme.txt")), "read me");
}

// A host name in another script goes out in its ASCII form; "*.localhost"
// names the loopback host without asking a name server.
TEST_F(file_download_test, FetchesFromAnInternationalisedHostName) {
  if ((curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_IDN) == 0)
    GTEST_SKIP() << "this libcurl was built without internationalised host names";
#ifndef _WIN32
  // libidn2 reads the host in the locale's encoding, as the program's own
  // (Qt's, taken from the environment) is; a test process runs in "C".
  const std::string locale = std::setlocale(LC_CTYPE, nullptr);
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no UTF-8 locale here";
  struct restore {
    const std::string& locale;
    ~restore() { std::setlocale(LC_CTYPE, locale.c_str()); }
  } restore_locale{locale};
#endif
  server_->serve("idn/setup.exe", "MZ idn");
  const std::string loopback = server_->http_url("idn/setup.exe");
  const std::string url = "http://b\xc3\xbc" "cher.localhost" + loopback.substr(loopback.find(':', 5));
  EXPECT_EQ(download(url), success_line("setup.exe"));
  EXPECT_EQ(read_file(saved("setup.exe")), "MZ idn");
}

#ifdef _WIN32
// The proxy that the user's Internet Settings name carries the link. The
// tests' server answers a request in a proxy's absolute form too, and logs
// the whole address it was asked for, which only a proxy is sent. A
// NO_PROXY=* that a developer tool left in the environment changes nothing:
// the system's settings alone choose the route.
TEST_F(file_download_test, FetchesThroughTheProxyOfTheUsersSettings) {
  server_->serve("proxied/setup.exe", "MZ proxied");
  kalvora::testing::user_proxy_settings settings;
  ASSERT_TRUE(settings.set(kalvora::testing::connection_settings(server_as_proxy(), "")));
  ASSERT_TRUE(qputenv("NO_PROXY", QByteArray("*")));
  const std::unique_ptr<const char, void (*)(const char*)> no_proxy_removed(
      "NO_PROXY", [](const char* name) { qunsetenv(name); });
  download_session through_proxy(system_, {});
  const std::string url = "http://example.invalid/proxied/setup.exe";
  EXPECT_EQ(download_in(through_proxy, url), success_line("setup.exe"));
  const auto requests = this->requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [&](const auto& request) { return request.path == url; }))
      << "the proxy was not asked for " << url;
  EXPECT_EQ(read_file(saved("setup.exe")), "MZ proxied");
}

// A link is judged for the host that the connection goes to: "intranet" is
// bypassed, and a "\" in the link's user information ends no authority for
// libcurl, so the link goes to example.invalid, and through the proxy.
TEST_F(file_download_test, ALinkIsJudgedForTheHostItConnectsTo) {
  server_->serve("proxied/setup.exe", "MZ proxied");
  kalvora::testing::user_proxy_settings settings;
  ASSERT_TRUE(settings.set(kalvora::testing::connection_settings(server_as_proxy(), "intranet")));
  download_session through_proxy(system_, {});
  EXPECT_EQ(download_in(through_proxy, "http://intranet\\@example.invalid/proxied/setup.exe"),
            success_line("setup.exe"));
  const auto requests = this->requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& request) {
    return request.path == "http://example.invalid/proxied/setup.exe";
  })) << "the proxy was not asked for the link";
  EXPECT_EQ(read_file(saved("setup.exe")), "MZ proxied");
}

// A proxy list whose first server refuses the connection: the request goes
// through the next, as browsers go down a script's answer
// ("PROXY 127.0.0.1:1; PROXY ..."). The list is put in as the user's fixed
// settings, read by the same rule as a script's answer, since Wine's
// network serves no script.
TEST_F(file_download_test, GoesThroughTheNextProxyWhenOneCantBeReached) {
  server_->serve("failover/setup.exe", "MZ failover");
  kalvora::testing::user_proxy_settings settings;
  ASSERT_TRUE(settings.set(
      kalvora::testing::connection_settings("127.0.0.1:1;" + server_as_proxy(), "")));
  download_session through_proxy(system_, {});
  const std::string url = "http://example.invalid/failover/setup.exe";
  EXPECT_EQ(download_in(through_proxy, url), success_line("setup.exe"));
  const auto requests = this->requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [&](const auto& request) { return request.path == url; }))
      << "the second proxy was not asked for " << url;
  EXPECT_EQ(read_file(saved("setup.exe")), "MZ failover");
}

// Each address of a redirect chain takes the route that the user's settings
// give it, not the route of the link as typed. The tests' server is the
// proxy and logs each request in the form it came: "/PATH" straight from
// the client, "http://host/PATH" through the proxy, and "localhost:PORT"
// for the tunnel of an https address through it. kalvora.invalid has no
// address but the proxy's; "<-loopback>" sends loopback hosts to the proxy
// too, so that an https one can show which of the two proxies it took.
TEST_F(file_download_test, EachAddressOfARedirectTakesItsOwnRoute) {
  const std::string proxy = server_as_proxy();
  const std::string https_origin = server_->https_url("");
  // The https redirect names its host "localhost", the name that Schannel
  // matches the certificate by; the links name 127.0.0.1, which the bypass
  // list can name apart from it.
  const std::string https_port = https_origin.substr(https_origin.rfind(':'));
  const std::string tunnel = "localhost" + https_port.substr(0, https_port.size() - 1);
  const std::string http_port = proxy.substr(proxy.rfind(':'));
  const std::string refused_origin = server_->refused_url("");
  const std::string refused = refused_origin.substr(7, refused_origin.size() - 8);
  struct route_case {
    const char* name;
    std::string servers;
    std::string bypass;
    std::string link;
    // The requests that the chain came to, in order, as the server logged
    // them.
    std::vector<std::string> logged;
  };
  const route_case cases[] = {
      {"from a bypassed host to a proxied one", proxy, "",
       server_->http_url("redirect/elsewhere/routes/bypassed.exe"),
       {"/redirect/elsewhere/routes/bypassed.exe", "http://kalvora.invalid/routes/bypassed.exe"}},
      {"from a proxied host to a bypassed one", proxy, "",
       "http://kalvora.invalid/redirect/http/routes/proxied.exe",
       {"http://kalvora.invalid/redirect/http/routes/proxied.exe", "/routes/proxied.exe"}},
      // The http proxy refuses every connection: only the https one works.
      {"from http to https through the https proxy", "http=" + refused + ";https=" + proxy,
       "127.0.0.1;<-loopback>", "http://127.0.0.1" + http_port + "/redirect/https_by_name/routes/secure.exe",
       {"/redirect/https_by_name/routes/secure.exe", tunnel, "/routes/secure.exe"}},
  };
  kalvora::testing::user_proxy_settings settings;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = file_name_from_link(c.link);
    server_->serve("routes/" + name, "MZ " + name);
    ASSERT_TRUE(settings.set(kalvora::testing::connection_settings(c.servers, c.bypass)));
    const std::size_t before = requests().size();
    download_session routed(system_, {});
    EXPECT_EQ(download_in(routed, c.link), success_line(name));
    EXPECT_EQ(read_file(saved(name)), "MZ " + name);
    // Other test processes share the server; this chain's own requests name
    // its file.
    std::vector<std::string> logged;
    const auto all = requests();
    for (auto request = all.begin() + static_cast<std::ptrdiff_t>(before); request != all.end();
         ++request) {
      if (request->path.find(name) != std::string::npos || request->path == tunnel)
        logged.push_back(request->path);
    }
    EXPECT_EQ(logged, c.logged);
  }
}

// A running installer's file can be renamed, not removed: the download
// takes its place, and its old copy stays under Kalvora's own name until a
// later run. One line after the outcome's says so. Wine removes a running
// program's file, so the refusal is put in at the call, for a user whom
// Windows lets ask for no removal at restart.
TEST_F(file_download_test, AnOldCopyThatCantGoIsSaidOnce) {
  server_->serve("running/setup.exe", "MZ new");
  fs::create_directories(saved("").parent_path());
  std::ofstream(saved("setup.exe"), std::ios::binary) << "MZ old";
  const platform::file_calls real;
  system_.files.remove = [&real](const std::wstring& path) {
    return path.ends_with(L".old") ? ERROR_ACCESS_DENIED + 0ul : real.remove(path);
  };
  system_.files.may_remove_at_restart = [] { return false; };
  const std::string lines = download(server_->http_url("running/setup.exe"));
  const std::string said = success_line("setup.exe") + "The old copy of 'setup.exe' in '" +
                           downloads() + "' is still in use and stays as '.kalvora-";
  EXPECT_EQ(lines.rfind(said, 0), 0u) << lines;
  const std::string end = ".old' until a later run removes it\n";
  EXPECT_TRUE(lines.ends_with(end)) << lines;
  EXPECT_EQ(lines.find("The old copy", said.size()), std::string::npos) << lines;
  EXPECT_EQ(read_file(saved("setup.exe")), "MZ new");
  EXPECT_EQ(saved_names().size(), 2u);
}

// Whether the system offers NTLM to programs through SSPI. Wine's NTLM is
// Samba's ntlm_auth (Debian's winbind package); without it Wine offers none.
bool system_offers_ntlm() {
  PSecPkgInfoW package = nullptr;
  if (QuerySecurityPackageInfoW(const_cast<wchar_t*>(L"NTLM"), &package) != SEC_E_OK) return false;
  FreeContextBuffer(package);
  return true;
}

// A company's proxy answers 407 until the request says who the user is; the
// proxy of the user's settings gets the logged-on user's sign-in, through
// SSPI, on the request after the 407. The tests' server asks for NTLM as
// such a proxy and serves the file once a request carries an answer.
TEST_F(file_download_test, SignsInToTheUsersProxyAsTheLoggedOnUser) {
  if (!system_offers_ntlm())
    GTEST_SKIP() << "this system offers no NTLM through SSPI (under Wine it needs Samba's "
                    "ntlm_auth, from Debian's winbind package)";
  server_->serve("signed/setup.exe", "MZ signed");
  kalvora::testing::user_proxy_settings settings;
  ASSERT_TRUE(settings.set(kalvora::testing::connection_settings(server_as_proxy(), "")));
  download_session through_proxy(system_, {});
  const std::string url = "http://example.invalid/proxy_auth/signed/setup.exe";
  EXPECT_EQ(download_in(through_proxy, url), success_line("setup.exe"));
  const auto requests = this->requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers.count("proxy-authorization"), 0u)
      << "credentials sent before the proxy asked for them";
  const auto answer = requests[1].headers.find("proxy-authorization");
  ASSERT_NE(answer, requests[1].headers.end()) << "no sign-in after the proxy's 407";
  EXPECT_EQ(answer->second.rfind("NTLM ", 0), 0u) << answer->second;
  EXPECT_EQ(read_file(saved("setup.exe")), "MZ signed");
}
#endif

}  // namespace
}  // namespace kalvora
