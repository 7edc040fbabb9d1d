#include "platform/text/size_text.h"

#include <gtest/gtest.h>

namespace kalvora {
namespace {

TEST(size_text, ShowsSizesAsFileManagersDo) {
  struct size_case {
    std::uint64_t bytes;
    const char* text;
  };
  const size_case cases[] = {
      {0, "0 bytes"},           {1, "1 byte"},           {999, "999 bytes"},
      {1000, "1.0 kB"},         {1249, "1.2 kB"},        {999949, "999.9 kB"},
      // Rounding up into the next unit shows it in that unit.
      {999950, "1.0 MB"},       {2100000000, "2.1 GB"},  {1500000000000, "1.5 TB"},
      {UINT64_MAX, "18446.7 PB"},
  };
  for (const size_case& c : cases) EXPECT_EQ(platform::size_text(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace kalvora
