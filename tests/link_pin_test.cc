#include "download/fetch/link_pin.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvora {
namespace {

TEST(LinkPin, ReadsTheSha256Fragment) {
  const std::string digest(64, 'a');
  const std::string mixed_case = "0123456789ABCDEFabcdef" + std::string(42, 'F');
  const std::string mixed_case_lower = "0123456789abcdefabcdef" + std::string(42, 'f');
  const struct {
    const char* name;
    std::string link;
    bool present;
    std::string sha256;
  } cases[] = {
      {"no fragment", "https://example.org/setup.exe", false, ""},
      {"other fragment", "https://example.org/setup.exe#v2", false, ""},
      {"other algorithm", "https://example.org/setup.exe#md5=" + std::string(32, 'a'), false, ""},
      {"prefix in other case", "https://example.org/setup.exe#SHA256=" + digest, false, ""},
      {"pin", "https://example.org/setup.exe#sha256=" + digest, true, digest},
      {"pin after a query", "https://example.org/get?id=1#sha256=" + digest, true, digest},
      {"either case", "https://example.org/setup.exe#sha256=" + mixed_case, true, mixed_case_lower},
      {"one digit short", "https://example.org/setup.exe#sha256=" + digest.substr(1), true, ""},
      {"one digit more", "https://example.org/setup.exe#sha256=" + digest + "a", true, ""},
      {"not hexadecimal", "https://example.org/setup.exe#sha256=" + std::string(64, 'g'), true, ""},
      {"empty pin", "https://example.org/setup.exe#sha256=", true, ""},
      {"something after it", "https://example.org/setup.exe#sha256=" + digest + "&x=1", true, ""},
  };
  for (const auto& c : cases) {
    const link_pin pin = pin_of(c.link);
    EXPECT_EQ(pin.present, c.present) << c.name;
    EXPECT_EQ(pin.sha256, c.sha256) << c.name;
  }
}

}  // namespace
}  // namespace kalvora
