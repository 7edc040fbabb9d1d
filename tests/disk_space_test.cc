// The room left on a volume as the system tells it to an ordinary user,
// which is what a download or an unpacking may still fill.
#include "platform/files/disk_space.h"

#include "tests/support/temporary_folder.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/statvfs.h>
#endif

namespace kalvora {
namespace {

// Below this the user's figure and the whole volume's can't be told apart
// from what other programs write meanwhile.
constexpr std::uint64_t least_difference = 64ull << 20;

struct free_figures {
  // As the system tells the user: df's "Available", or Windows' free
  // clusters for the calling user.
  std::optional<std::uint64_t> user;
  // Every free block, the superuser's reserve included.
  std::uint64_t whole = 0;
};

#ifdef _WIN32
free_figures figures_for(const std::filesystem::path& folder) {
  std::wstring name = folder.native();
  if (name.back() != L'\\') name += L'\\';
  free_figures figures;
  ULARGE_INTEGER whole{};
  if (GetDiskFreeSpaceExW(name.c_str(), nullptr, nullptr, &whole)) figures.whole = whole.QuadPart;
  // The old call counts clusters, the ones the user may still fill.
  const std::wstring root = name.substr(0, 3);
  DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
  if (GetDiskFreeSpaceW(root.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                        &clusters))
    figures.user = std::uint64_t{free_clusters} * sectors_per_cluster * bytes_per_sector;
  return figures;
}
#else
free_figures figures_for(const std::filesystem::path& folder) {
  free_figures figures;
  struct statvfs volume {};
  if (statvfs(folder.c_str(), &volume) == 0)
    figures.whole = std::uint64_t{volume.f_bfree} * volume.f_frsize;
  const std::string command = "df -B1 --output=avail '" + folder.string() + "' 2>/dev/null";
  const std::unique_ptr<FILE, int (*)(FILE*)> output(popen(command.c_str(), "r"), pclose);
  char heading[64];
  unsigned long long available = 0;
  if (output && std::fscanf(output.get(), "%63s %llu", heading, &available) == 2)
    figures.user = available;
  return figures;
}
#endif

std::uint64_t apart(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// The room is the user's, not the whole volume's: on a volume that keeps
// blocks for the superuser (ext4's 5 % by default) a write past the user's
// room fails half-way all the same, so the check before it must count
// them out.
TEST(DiskSpace, IsTheRoomTheSystemTellsTheUser) {
  testing::temporary_folder folder;
  const free_figures before = figures_for(folder.path());
  const std::optional<std::uint64_t> free = platform::free_space_for_user(folder.path());
  const free_figures after = figures_for(folder.path());
  ASSERT_TRUE(free) << "no room was read for " << folder.path();
  if (!before.user || !after.user)
#ifdef _WIN32
    GTEST_SKIP() << "the system tells no cluster counts for " << folder.path();
#else
    GTEST_SKIP() << "df tells no room for " << folder.path();
#endif
  const std::uint64_t difference = apart(before.whole, *before.user);
  if (difference == 0 && testing::running_under_wine())
    GTEST_SKIP() << "Wine tells the user's room and the whole volume's free space as one figure";
  if (difference < least_difference)
    GTEST_SKIP() << "this volume keeps no room from the user (" << difference
                 << " bytes between the user's room and the whole volume's), so the two can't "
                    "be told apart here";
  EXPECT_LT(std::min(apart(*free, *before.user), apart(*free, *after.user)), difference / 2)
      << *free << " bytes, where the user has " << *before.user << " and the whole volume "
      << before.whole;
}

}  // namespace
}  // namespace kalvora
