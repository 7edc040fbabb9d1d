#include "download/fetch/curl_checked.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace kalvora {
namespace {

// An option that libcurl refuses ends the link with a line that names the
// option, not with a transfer that quietly runs without it.
TEST(set_option, RefusedOptionThrowsNamingIt) {
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 &curl_easy_cleanup);
  ASSERT_TRUE(curl);
  const struct {
    const char* name;
    CURLoption option;
    const char* value;
  } cases[] = {
      {"CURLOPT_PROTOCOLS_STR", CURLOPT_PROTOCOLS_STR, "http,no-such-protocol"},
      {"CURLOPT_REDIR_PROTOCOLS_STR", CURLOPT_REDIR_PROTOCOLS_STR, "no-such-protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      set_option(curl.get(), c.option, c.value);
      ADD_FAILURE() << "libcurl took the option";
    } catch (const std::runtime_error& error) {
      const std::string expected = std::string("libcurl refused the option ") + c.name + ": ";
      EXPECT_EQ(std::string(error.what()).rfind(expected, 0), 0u) << error.what();
    }
  }
  EXPECT_NO_THROW(set_option(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https"));
}

}  // namespace
}  // namespace kalvora
