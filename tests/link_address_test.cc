// A link's address read once, as the connection reads it: the host that the
// proxy rules judge, the address that the mark keeps and the host that
// libcurl connects to are the same, whatever "\" and "@" the link holds.
#include "platform/network/link_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/network/proxy_rules.h"

namespace kalvora::platform {
namespace {

TEST(link_address, ProxyRulesAndMarkTakeTheHostTheConnectionTakes) {
  // "intranet" and "me" are bypassed: judged for them, a link would go
  // direct, past the proxy, to the host that libcurl really connects to.
  const proxy_settings settings{"proxy:8080", "intranet;me"};
  struct address_case {
    const char* name;
    const char* url;
    std::optional<std::string> host;  // nothing: refused as libcurl refuses it
    std::string marked;
    std::string proxy;
  };
  const address_case cases[] = {
      {"a backslash ends no authority", "http://intranet\\@public.example/x", "public.example",
       "http://public.example/x", "http://proxy:8080"},
      {"a password holding a backslash", "https://user:p\\w@files.example/x", "files.example",
       "https://files.example/x", "http://proxy:8080"},
      {"user info ends at the first @", "https://me:pw@files.example/a@b", "files.example",
       "https://files.example/a@b", "http://proxy:8080"},
      {"a second @ makes no host", "https://a:b@c@files.example/x", std::nullopt, "", ""},
      {"a backslash before the host's @", "https://files.example\\me@home/", "home",
       "https://home/", "http://proxy:8080"},
      {"no user info: the link unchanged", "HTTP://Intranet/x#me@home", "Intranet",
       "HTTP://Intranet/x#me@home", ""},
      {"an IPv6 host", "http://u@[2001:db8::1]:8080/x", "[2001:db8::1]",
       "http://[2001:db8::1]:8080/x", "http://proxy:8080"},
  };
  for (const auto& c : cases) {
    const std::optional<link_address> address = read_link_address(c.url);
    ASSERT_EQ(address.has_value(), c.host.has_value()) << c.name;
    if (!address) continue;
    EXPECT_EQ(address->host, *c.host) << c.name;
    EXPECT_EQ(address->without_user_info, c.marked) << c.name;
    EXPECT_EQ(proxy_for(c.url, settings), c.proxy) << c.name;
  }
}

// A link's sign-in goes on with a redirect only to the server that libcurl
// will connect to next, however the Location spells its host.
TEST(link_address, ARedirectKeepsTheSignInOnlyOnTheLinksOwnServer) {
  const char* const link = "https://me:pw@files.example/dl/x.exe";
  struct redirect_case {
    const char* name;
    const char* location;
    std::string target;  // empty: refused
  };
  const redirect_case cases[] = {
      {"a relative path", "/real/x.exe", "https://me:pw@files.example/real/x.exe"},
      {"the same server, its port written", "https://FILES.example:443/real/x.exe",
       "https://me:pw@FILES.example:443/real/x.exe"},
      {"its own user", "https://you@files.example/real/x.exe",
       "https://you@files.example/real/x.exe"},
      {"another port", "https://files.example:8443/x.exe", "https://files.example:8443/x.exe"},
      {"another scheme", "http://files.example/x.exe", "http://files.example/x.exe"},
      {"another scheme on the same port", "http://files.example:443/x.exe",
       "http://files.example:443/x.exe"},
      // "files.example\" is the user name there, not the host.
      {"another host behind a backslash", "https://files.example\\@other.example/x.exe",
       "https://files.example\\@other.example/x.exe"},
      {"a blank, encoded", "real x.exe", "https://me:pw@files.example/dl/real%20x.exe"},
      {"no address", "http://[bad", ""},
  };
  for (const auto& c : cases) {
    const redirect_reading target = read_redirect(link, link, c.location);
    EXPECT_EQ(target.url, c.target) << c.name;
    EXPECT_EQ(target.refusal.empty(), !c.target.empty()) << c.name;
  }
}

}  // namespace
}  // namespace kalvora::platform
