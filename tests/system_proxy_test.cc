// The proxy that the user's settings name for a link: the settings as
// Windows keeps them.
#include "platform/system_proxy.h"
#include "tests/support/user_proxy_settings.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#endif

namespace kalvora::platform {
namespace {

#ifdef _WIN32
// The settings a user makes in Windows' proxy dialog, read back through
// WinHTTP: the loopback server of the tests named as the proxy, as the test
// of a fetch through it does.
TEST(system_proxy, ReadsTheFixedProxyOfTheUsersSettings) {
  testing::user_proxy_settings guard;
  ASSERT_TRUE(guard.set(testing::connection_settings("127.0.0.1:3128", "<-loopback>;*.example.org")));
  system_proxy settings;
  EXPECT_EQ(settings.for_link("http://127.0.0.1:8000/setup.exe"), "http://127.0.0.1:3128");
  EXPECT_EQ(settings.for_link("https://files.example.org/setup.exe"), "");
  ASSERT_TRUE(guard.set(testing::connection_settings("", "")));
  system_proxy direct;
  EXPECT_EQ(direct.for_link("http://127.0.0.1:8000/setup.exe"), "");
}

// Automatic configuration is given up only when there is no script (none
// found on the network, none at its address); an answer that fails for one
// address sends that address by the fixed settings and asks again for the
// next. Wine finds no script, so the answers are put in at the call.
TEST(system_proxy, AutomaticConfigurationFailsPerAddressUnlessThereIsNoScript) {
  struct failure_case {
    const char* name;
    unsigned long error;
    bool asked_again;
  };
  const failure_case cases[] = {
      {"no script found on the network", ERROR_WINHTTP_AUTODETECTION_FAILED, false},
      {"no script at its address", ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT, false},
      {"the script's result", ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT, true},
      {"an address it can't take", ERROR_WINHTTP_UNRECOGNIZED_SCHEME, true},
      {"an invalid address", ERROR_WINHTTP_INVALID_URL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    system_proxy settings({"fixed:3128", ""}, [&](const std::string& url) {
      asked.push_back(url);
      if (url.find("first") != std::string::npos) return automatic_proxy_answer{c.error, {}};
      return automatic_proxy_answer{0, {"script:8080", ""}};
    });
    EXPECT_EQ(settings.for_link("http://first.example/setup.exe"), "http://fixed:3128");
    EXPECT_EQ(settings.for_link("http://second.example/setup.exe"),
              c.asked_again ? "http://script:8080" : "http://fixed:3128");
    EXPECT_EQ(asked.size(), c.asked_again ? 2u : 1u);
  }
  system_proxy direct({"fixed:3128", ""},
                      [](const std::string&) { return automatic_proxy_answer{}; });
  EXPECT_EQ(direct.for_link("http://example.org/setup.exe"), "") << "the script's DIRECT";
}
#else
// libcurl reads the proxy variables itself here; the system names none.
TEST(system_proxy, LeavesTheProxyToLibcurlOutsideWindows) {
  system_proxy settings;
  EXPECT_EQ(settings.for_link("http://example.org/setup.exe"), std::nullopt);
}
#endif

}  // namespace
}  // namespace kalvora::platform
