// A download site's link that leads to another host, a mirror or a CDN,
// which sends the client on again by a Location relative to itself.
#include "download/fetch/file_download.h"

#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "tests/support/file_contents.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <string>
#include <vector>

namespace kalvora {
namespace {

// The same server under another loopback name, "cdn.localhost", which
// libcurl takes for the loopback host without asking a name server and
// which the tests' certificate names too: Schannel, under Wine, matches a
// certificate by its DNS names alone.
std::string on_other_host(std::string url) {
  const std::size_t start = url.find("://") + 3;
  const std::size_t end = url.find(':', start);
  return url.replace(start, end - start, "cdn.localhost");
}

// "host:port" of `url`.
std::string authority_of(const std::string& url) {
  const std::size_t start = url.find("://") + 3;
  return url.substr(start, url.find('/', start) - start);
}

// A redirect from `path` (under /redirect/location/) on the server of
// `origin` to `location`.
std::string redirect(const std::string& origin, const std::string& path,
                     const std::string& location) {
  return origin + "redirect/location/" + path + "?" + testing::as_query(location);
}

// A relative Location is resolved against the address that sent it, not
// the link's first one: after the link led to another host, "/cdn/..." is
// that host's, and "../../cdn/..." climbs that address's folders. Taken
// against the link instead, the request goes to the link's host, whose
// path would lead elsewhere or to the same file on the wrong server.
TEST(RedirectChain, ARelativeLocationAfterAnotherHostIsThatHostsAddress) {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    qunsetenv(name);
  testing::loopback_server server;
  const std::string program = "MZ" + std::string(5000, 'p');
  server.serve("cdn/setup.exe", program);
  const std::string site = server.http_url("");
  const std::string cdn = on_other_host(site);
  const std::string secure_site = server.https_url("");
  const std::string secure_cdn = on_other_host(secure_site);
  struct chain_case {
    const char* what;
    std::string link;
    // The address that the last request must reach, by its host and port.
    std::string last_server;
    std::size_t requests;
  };
  const chain_case cases[] = {
      {"a path climbing the other host's folders",
       redirect(site, "site/downloads/setup.exe",
                redirect(cdn, "setup.exe", "../../cdn/setup.exe")),
       authority_of(cdn), 3},
      {"a path from the other host's root",
       redirect(site, "site/downloads/setup.exe", redirect(cdn, "setup.exe", "/cdn/setup.exe")),
       authority_of(cdn), 3},
      {"from https to another host, then a path from its root",
       redirect(secure_site, "setup.exe",
                redirect(secure_cdn, "setup.exe", "/cdn/setup.exe")),
       authority_of(secure_cdn), 3},
      {"two relative redirects on the other host",
       redirect(site, "site/downloads/setup.exe",
                redirect(cdn, "setup.exe",
                         "/redirect/location/next.exe?" +
                             testing::as_query("../../cdn/setup.exe"))),
       authority_of(cdn), 4},
  };
  platform::system_calls system = platform::real_system();
  download_session session(system,
                           {.certificate_authority_file = server.certificate_authority_file()});
  for (const chain_case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::temporary_folder folder;
    const std::string downloads = platform::utf8_from_path(folder.path() / "Downloads");
    const std::size_t before = server.requests().size();
    std::string lines;
    download_file(
        c.link, downloads,
        [&lines](std::string_view line) { lines += std::string(line) + "\n"; }, session);
    EXPECT_EQ(lines, "File 'setup.exe' downloaded successfully to '" + downloads + "'\n" +
                         testing::unmarked_line_under_wine("setup.exe", downloads));
    EXPECT_EQ(testing::read_bytes(folder.path() / "Downloads" / "setup.exe"), program);
    const std::vector<testing::logged_request> requests = server.requests();
    ASSERT_EQ(requests.size(), before + c.requests);
    EXPECT_EQ(requests.back().path, "/cdn/setup.exe");
    EXPECT_EQ(requests.back().headers.at("host"), c.last_server);
  }
}

}  // namespace
}  // namespace kalvora
