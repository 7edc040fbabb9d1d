// A link's password is hidden where libcurl would send it, and only there;
// a text that libcurl refuses still hides what reads as one.
#include "platform/network/link_sign_in.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/network/link_address.h"

namespace kalvora::platform {
namespace {

TEST(link_sign_in, HidesThePasswordThatLibcurlWouldSendAndNothingElse) {
  struct sign_in_case {
    const char* name;
    std::string link;
    std::string shown;
    // What libcurl reads as the password, for a link that it reads.
    std::string password;
  };
  const sign_in_case cases[] = {
      {"a password", "https://user:s3cret@example.com/setup.exe",
       "https://user:***@example.com/setup.exe", "s3cret"},
      {"no sign-in", "https://example.com/setup.exe", "https://example.com/setup.exe", ""},
      {"a user alone", "https://user@example.com/setup.exe", "https://user@example.com/setup.exe",
       ""},
      {"an empty password", "https://user:@example.com/x", "https://user:@example.com/x", ""},
      {"a password without a user", "https://:pw@example.com/x", "https://:***@example.com/x",
       "pw"},
      {"a port after the host", "http://user:pw@example.com:8080/x",
       "http://user:***@example.com:8080/x", "pw"},
      {"a port and an @ in the path", "http://example.com:8080/a@b", "http://example.com:8080/a@b",
       ""},
      {"an @ in the path", "https://example.com/a:b@c/x.exe", "https://example.com/a:b@c/x.exe", ""},
      {"an @ in the query", "https://example.com/x.exe?from=a:b@c",
       "https://example.com/x.exe?from=a:b@c", ""},
      {"an @ in the fragment", "https://example.com/x.exe#a:b@c",
       "https://example.com/x.exe#a:b@c", ""},
      {"an @ in a file address's path", "file:///home/a:b@c/x.exe", "file:///home/a:b@c/x.exe",
       ""},
      {"a percent-encoded @", "http://user:pass%40word@example.com/",
       "http://user:***@example.com/", "pass%40word"},
      {"a colon in the password", "http://user:pa:ss@example.com/", "http://user:***@example.com/",
       "pa:ss"},
      // libcurl ends an authority at "/", "?" and "#" only.
      {"a backslash in the password", "https://user:p\\w@files.example/x",
       "https://user:***@files.example/x", "p\\w"},
      {"a backslash before the @", "http://intranet\\@public.example/x",
       "http://intranet\\@public.example/x", ""},
      {"an IPv6 host", "http://u:p@[2001:db8::1]:8080/x", "http://u:***@[2001:db8::1]:8080/x", "p"},
      {"capitals", "HTTPS://User:PW@Host/x", "HTTPS://User:***@Host/x", "PW"},
      {"one slash", "http:/user:pw@example.com/x", "http:/user:***@example.com/x", "pw"},
      {"three slashes", "http:///user:pw@example.com/x", "http:///user:***@example.com/x", "pw"},
      // What libcurl refuses, as a person reads it.
      {"a second @", "https://a:b@c@files.example/x", "https://a:***@files.example/x", ""},
      {"a slash in the password", "http://user:pa/ss@example.com/x",
       "http://user:***@example.com/x", ""},
      {"a blank in the password", "http://user:p w@example.com/x", "http://user:***@example.com/x",
       ""},
      {"a line break in the password", "http://user:p\nw@example.com/x",
       "http://user:***@example.com/x", ""},
      {"no scheme", "user:pw@example.com/setup.exe", "user:***@example.com/setup.exe", ""},
      {"backslashes for slashes", "http:\\\\user:pw@example.com\\x",
       "http:\\\\user:***@example.com\\x", ""},
      {"an @ in a refused link's path", "http://example.com/a:b@c d",
       "http://example.com/a:b@c d", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_password_hidden(c.link), c.shown) << c.name;
    // The hidden part is exactly what libcurl would send as the password.
    if (const std::optional<link_address> address = read_address(c.link).address) {
      EXPECT_EQ(address->password.value_or(""), c.password) << c.name;
    }
  }
}

}  // namespace
}  // namespace kalvora::platform
