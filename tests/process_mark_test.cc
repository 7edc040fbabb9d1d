// Processes told apart by their id and start, so that a leftover named
// after its owner is swept only once the owner has ended.
#include "platform/process/process_mark.h"

#include <gtest/gtest.h>

namespace kalvora::platform {
namespace {

// This process runs; an id far beyond any the system hands out does not,
// nor does this process's id with another start: a later process that
// was given the id of one that ended.
TEST(process_running, TellsARunningProcessFromNoneAndFromALaterOneWithItsId) {
  const process_mark self = this_process();
  ASSERT_NE(self.started, 0u) << "this process's start can't be read";
  EXPECT_TRUE(process_running(self));
  EXPECT_TRUE(process_running({self.id, 0})) << "a name that gives no start";
  EXPECT_FALSE(process_running({self.id, self.started + 1}));
  EXPECT_FALSE(process_running({0x7FFFFFF0ul, 0}));
}

}  // namespace
}  // namespace kalvora::platform
