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
#else
// libcurl reads the proxy variables itself here; the system names none.
TEST(system_proxy, LeavesTheProxyToLibcurlOutsideWindows) {
  system_proxy settings;
  EXPECT_EQ(settings.for_link("http://example.org/setup.exe"), std::nullopt);
}
#endif

}  // namespace
}  // namespace kalvora::platform
