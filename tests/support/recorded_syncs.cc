#include "tests/support/recorded_syncs.h"

#include "tests/support/file_contents.h"

namespace kalvora::testing {

platform::system_calls recording_syncs(platform::system_calls system,
                                       const std::filesystem::path& target,
                                       std::vector<recorded_sync>& syncs,
                                       std::optional<std::error_code> failure) {
  platform::file_syncer real = system.sync_file;
  system.sync_file = [real, target, &syncs, failure](int descriptor,
                                                     const std::filesystem::path& file) {
    // The staged file has no buffer of its own and is flushed before its
    // sync, so its name reads what its descriptor wrote.
    syncs.push_back({read_bytes(file).value_or("(unreadable)"), read_bytes(target)});
    if (failure) return *failure;
    return real(descriptor, file);
  };
  return system;
}

void PrintTo(const recorded_sync& sync, std::ostream* out) {
  *out << "synced '" << sync.synced << "' over "
       << (sync.replaced ? "'" + *sync.replaced + "'" : std::string("nothing"));
}

}  // namespace kalvora::testing
