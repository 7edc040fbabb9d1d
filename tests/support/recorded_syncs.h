// Syncs to the disk as a test sees them: when each came, relative to the
// replace that must wait for it, and one that fails as a dying disk's does.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/system_calls.h"

namespace kalvora::testing {

// One sync: the bytes of the file synced, and what the file that it is to
// replace held at that moment (nothing when there was none).
struct recorded_sync {
  std::string synced;
  std::optional<std::string> replaced;
  bool operator==(const recorded_sync&) const = default;
};

// Returns `system` with its sync recorded into `syncs`, the file it is to
// replace being `target` (a test replaces one file at a time). With
// `failure`, the sync fails with it and does nothing else; else the real sync
// runs after the record. `syncs` must outlive the returned value.
platform::system_calls recording_syncs(platform::system_calls system,
                                       const std::filesystem::path& target,
                                       std::vector<recorded_sync>& syncs,
                                       std::optional<std::error_code> failure = std::nullopt);

// Every sync and every file put in a place (a rename; on Windows a replace
// or a move to a name), by the path synced and the path placed, in order.
struct recorded_placements {
  std::vector<std::filesystem::path> synced;
  std::vector<std::filesystem::path> placed;
};

// Returns `system` with its syncs and placings recorded into `record`
// before the real calls run. `record` must outlive the returned value.
platform::system_calls recording_placements(platform::system_calls system,
                                            recorded_placements& record);

// For GoogleTest's messages.
void PrintTo(const recorded_sync& sync, std::ostream* out);

}  // namespace kalvora::testing
