// A proxy list whose first server can't be reached, as a company's proxy
// script names a retired proxy before the one that serves: the request goes
// through the next, each once, whatever kept the first from answering.
#include "download/fetch/file_download.h"

#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "tests/support/file_contents.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/user_proxy_settings.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kalvora {
namespace {

#ifdef _WIN32
// The list is put in as the user's fixed settings, read by the same rule as
// a script's answer, since Wine's network serves no script. The tests'
// server, named as the last proxy, logs the whole address it was asked for.
TEST(ProxyFailover, GoesThroughTheNextProxyWhateverKeptTheFirstFromAnswering) {
  testing::loopback_server server;
  server.serve("failover/setup.exe", "MZ failover");
  const std::string origin = server.http_url("");
  const std::string proxy = origin.substr(7, origin.size() - 8);
  const std::string refused_origin = server.refused_url("");
  const std::string refused = refused_origin.substr(7, refused_origin.size() - 8);
  struct failover_case {
    const char* what;
    std::string servers;
  };
  const failover_case cases[] = {
      {"a name that no longer has an address", "kalvora-retired-proxy.invalid:8080;" + proxy},
      {"a port that refuses the connection", refused + ";" + proxy},
      {"both, one after the other", "kalvora-retired-proxy.invalid:8080;" + refused + ";" + proxy},
  };
  platform::system_calls system = platform::real_system();
  testing::user_proxy_settings settings;
  for (const failover_case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(settings.set(testing::connection_settings(c.servers, "")));
    testing::temporary_folder folder;
    const std::string downloads = platform::utf8_from_path(folder.path() / "Downloads");
    const std::string url = "http://example.invalid/failover/setup.exe";
    const std::size_t before = server.requests().size();
    std::string lines;
    download_session session(system, {});
    download_file(
        url, downloads, [&lines](std::string_view line) { lines += std::string(line) + "\n"; },
        session);
    EXPECT_EQ(lines, "File 'setup.exe' downloaded successfully to '" + downloads + "'\n" +
                         testing::unmarked_line_under_wine("setup.exe", downloads));
    EXPECT_EQ(testing::read_bytes(folder.path() / "Downloads" / "setup.exe"), "MZ failover");
    const std::vector<testing::logged_request> requests = server.requests();
    EXPECT_EQ(std::count_if(requests.begin() + static_cast<std::ptrdiff_t>(before),
                            requests.end(), [&url](const auto& request) { return request.path == url; }),
              1)
        << "the proxy that serves was not asked once for " << url;
  }
}
#endif

}  // namespace
}  // namespace kalvora
