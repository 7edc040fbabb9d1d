// Where a symbolic link leads: a file kept elsewhere (a list in a synced
// folder) is rewritten where it lives, so that the link stays a link.
#pragma once

#include <filesystem>
#include <system_error>

namespace kalvora::platform {

// Where following `path`'s links ended.
struct link_end {
  // The file that the last link names, or `path` itself when it is no
  // link; empty where the system doesn't tell the target of a link that
  // leads to nothing (Windows).
  std::filesystem::path path;
  // Whether `path` is a symbolic link (on Windows a link of any kind: a
  // name-surrogate reparse point).
  bool through_link = false;
  // Whether something stands at the end: false for a link whose target, or
  // its target's target, is not there, and for a `path` that names nothing.
  bool found = false;
};

// Follows `path` while it is a symbolic link, a link's relative target
// counting from the link's own folder, through any chain of links. The
// folders on the way are not resolved: a file written beside the end is on
// the end's file system either way. Sets `error` for a chain of more than
// 40 links (a loop among them) and for a question the system can't answer.
link_end follow_links(const std::filesystem::path& path, std::error_code& error);

}  // namespace kalvora::platform
