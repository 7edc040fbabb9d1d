// Windows' rules for the server lists and bypass lists.
#include "platform/network/proxy_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalvora::platform {
namespace {

// Each row gives one link and one pair of settings, and compares the answer as text. Several rows
// differ from a neighbour in one point, so a rule is held from both sides: "*.example.org" takes
// files.example.org past the proxy, but not example.org itself, which has no dot before it.
TEST(proxy_for, FollowsTheServerAndBypassListsAsWindowsReadsThem) {
  struct proxy_case {
    const char* name;
    const char* url;
    // The server list comes first and the bypass list second, so {"", ""} stands for no proxy at
    // all.
    proxy_settings settings;
    const char* expected;
  };
  static const proxy_case cases[] = {
      {"no proxy", "http://example.org/setup.exe", {"", ""}, ""},
      {"one proxy for all", "https://example.org/setup.exe", {"proxy:8080", ""},
       "http://proxy:8080"},
      {"per scheme: http", "http://example.org/a", {"http=web:80;https=secure:8443", ""},
       "http://web:80"},
      {"per scheme: https", "HTTPS://example.org/a", {"http=web:80;https=secure:8443", ""},
       "http://secure:8443"},
      {"per scheme, none for this one", "https://example.org/a", {"http=web:80", ""}, ""},
      {"SOCKS for the rest", "https://example.org/a", {"http=web:80 socks=gate:1080", ""},
       "socks4://gate:1080"},
      {"server with its own scheme", "http://example.org/a", {"https://proxy:443", ""},
       "https://proxy:443"},
      {"ftp only", "http://example.org/a", {"ftp=files:21", ""}, ""},
      {"not a web link", "ftp://example.org/a", {"proxy:8080", ""}, ""},
      {"bypassed by wildcard", "https://files.example.org/a", {"proxy:8080", "*.example.org"}, ""},
      {"wildcard needs the dot", "https://example.org/a", {"proxy:8080", "*.example.org"},
       "http://proxy:8080"},
      {"bypass by address prefix", "http://10.1.2.3/a", {"proxy:8080", "10.*"}, ""},
      {"bypass ignores letter case", "http://Files.Example.ORG/a", {"proxy:8080", "FILES.example.org"},
       ""},
      {"bypass with port, other port", "http://example.org:8081/a", {"proxy:8080", "example.org:8080"},
       "http://proxy:8080"},
      {"bypass with port, same port", "http://example.org:8080/a", {"proxy:8080", "example.org:8080"},
       ""},
      {"bypass with default port", "https://example.org/a", {"proxy:8080", "example.org:443"}, ""},
      {"bypass with scheme", "http://example.org/a", {"proxy:8080", "https://example.org"},
       "http://proxy:8080"},
      {"<local>: plain host name", "http://intranet/a", {"proxy:8080", "<local>"}, ""},
      {"<local>: dotted name", "http://intranet.corp/a", {"proxy:8080", "<local>"},
       "http://proxy:8080"},
      {"list with blanks and commas", "http://b.example/a", {"proxy:8080", " a.example , b.example ;"},
       ""},
      {"user name is no host", "http://me@example.org/a", {"proxy:8080", "me"}, "http://proxy:8080"},
      {"loopback: localhost", "http://localhost:8000/a", {"proxy:8080", ""}, ""},
      {"loopback: subdomain", "http://files.localhost:8000/a", {"proxy:8080", ""}, ""},
      {"loopback: 127/8", "http://127.0.0.2/a", {"proxy:8080", ""}, ""},
      {"loopback: IPv6", "http://[::1]:8000/a", {"proxy:8080", ""}, ""},
      {"loopback through the proxy when asked", "http://127.0.0.1:8000/a",
       {"proxy:8080", "<-loopback>"}, "http://proxy:8080"},
      {"127 as a name is no loopback", "http://127.example/a", {"proxy:8080", ""},
       "http://proxy:8080"},
  };
  // A failed EXPECT doesn't end the loop, so one run names each broken row.
  for (const auto& c : cases) EXPECT_EQ(proxy_for(c.url, c.settings), c.expected) << c.name;
}

// A script's answer may name several servers, to be tried in turn as
// browsers do; each scheme keeps its own servers in their order.
TEST(proxies_for, KeepsEveryServerForTheLinksSchemeInOrder) {
  struct list_case {
    const char* name;
    const char* url;
    proxy_settings settings;
    // The order counts, as it is the order of the tries; an empty list means a direct connection.
    std::vector<std::string> expected;
  };
  // Servers named for the link's scheme shut out the rest: from "any:8080;http=web:80" an http
  // link gets web:80 alone, with any:8080 not even kept as a second try. SOCKS servers step in
  // when the link's scheme has none, so the https link gets g1 and then g2.
  const list_case cases[] = {
      {"a script's two servers", "http://example.org/a", {"p1:8080;p2:8080", ""},
       {"http://p1:8080", "http://p2:8080"}},
      {"per scheme, in order", "https://example.org/a",
       {"https=s1:8443;http=web:80;https=s2:8443", ""}, {"http://s1:8443", "http://s2:8443"}},
      {"per scheme before any scheme", "http://example.org/a", {"any:8080;http=web:80", ""},
       {"http://web:80"}},
      {"SOCKS servers for the rest", "https://example.org/a",
       {"http=web:80;socks=g1:1080;socks=g2:1080", ""}, {"socks4://g1:1080", "socks4://g2:1080"}},
      {"bypassed", "http://files.example.org/a", {"p1:8080;p2:8080", "*.example.org"}, {}},
      {"none", "http://example.org/a", {"", ""}, {}},
  };
  // Vectors are equal only with the same length and order, so an extra or a swapped server fails
  // the row as a missing one does.
  for (const auto& c : cases) EXPECT_EQ(proxies_for(c.url, c.settings), c.expected) << c.name;
}

// A proxy script runs on the network's terms: it never sees the link's
// credentials or its pin, nor what follows the host of an https link.
TEST(script_question, AsksAboutTheLinkAsBrowsersDo) {
  struct question_case {
    const char* name;
    const char* url;
    const char* expected;
  };
  // An http link loses its user info and fragment but keeps its path and query, while an https
  // link is cut down to scheme, host and port, so "?token=secret" is gone. Either way a path is
  // left, at least "/". An @ ends the user info only before the first slash of the path, so
  // "/a@b/" stays whole.
  const question_case cases[] = {
      {"http as it is", "http://files.example/dl/setup.exe?v=2",
       "http://files.example/dl/setup.exe?v=2"},
      {"http without user info or fragment",
       "http://user:pw@files.example:8080/setup.exe#sha256=00",
       "http://files.example:8080/setup.exe"},
      {"http without a path", "http://files.example", "http://files.example/"},
      {"https cut after the host", "https://user:pw@files.example/dl/setup.exe?token=secret#x",
       "https://files.example/"},
      {"https keeps its port", "https://files.example:8443/setup.exe",
       "https://files.example:8443/"},
      {"an IPv6 host", "https://[2001:db8::1]:8443/a", "https://[2001:db8::1]:8443/"},
      {"an @ in the path is no user info", "http://files.example/a@b/setup.exe",
       "http://files.example/a@b/setup.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(script_question(c.url), c.expected) << c.name;
}

}  // namespace
}  // namespace kalvora::platform
